/*
 * Sends each line to standard error and to syslog, info and errors differing only in the syslog
 * priority.
 */
#include "platform/log/Log.h"

#include <QCoreApplication>
#include <cstdio>
#include <mutex>
#include <syslog.h>

namespace platform {

namespace {

void write(int priority, const QString& line)
{
    static std::once_flag opened;
    static QByteArray ident;
    std::call_once(opened, [] {
        const QString name = QCoreApplication::applicationName();
        // openlog keeps this pointer instead of copying the name, so the bytes must live as long
        // as the process.
        ident = (name.isEmpty() ? QStringLiteral("nimo") : name).toUtf8();
        openlog(ident.constData(), LOG_PID, LOG_USER);
    });
    const QByteArray text = line.toUtf8();
    std::fprintf(stderr, "%s\n", text.constData());
    syslog(priority, "%s", text.constData());
}

} // namespace

void Log::info(const QString& line)
{
    write(LOG_INFO, line);
}
void Log::error(const QString& line)
{
    write(LOG_ERR, line);
}

} // namespace platform
