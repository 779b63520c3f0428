#pragma once

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QStringList>
#include <unistd.h>

namespace nimo::test {

// The processes this process started and has not yet reaped.
inline QStringList childProcesses()
{
    QStringList found;
    for (const QString& pid : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
        QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
        if (!stat.open(QIODevice::ReadOnly))
            continue;
        const QByteArray line = stat.readAll();
        const QList<QByteArray> fields = line.mid(line.lastIndexOf(')') + 2).split(' ');
        if (fields.size() > 1 && fields[1].toLongLong() == getpid())
            found.append(pid);
    }
    return found;
}

// Whether a child started with the argument has loaded a library whose file name holds `library`.
inline bool childLoads(const QByteArray& argument, const QByteArray& library)
{
    for (const QString& child : childProcesses()) {
        QFile commandLine(QStringLiteral("/proc/%1/cmdline").arg(child));
        if (!commandLine.open(QIODevice::ReadOnly) || !commandLine.readAll().split('\0').contains(argument))
            continue;
        QFile maps(QStringLiteral("/proc/%1/maps").arg(child));
        if (maps.open(QIODevice::ReadOnly) && maps.readAll().contains(library))
            return true;
    }
    return false;
}

} // namespace nimo::test
