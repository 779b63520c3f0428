#include "app/shell/RuntimeFolder.h"

#include "platform/log/Categories.h"

#include <QDir>
#include <QFile>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace nimo {

namespace {

constexpr int folderFlags = O_RDONLY | O_DIRECTORY | O_CLOEXEC;

// Why the open folder is not the user's alone; empty when it is.
QString notOwn(int folder)
{
    struct stat status { };
    if (::fstat(folder, &status) != 0)
        return qt_error_string(errno);
    if (status.st_uid != ::geteuid())
        return QStringLiteral("it belongs to another user");
    if (status.st_mode & (S_IRWXG | S_IRWXO))
        return QStringLiteral("other users may use it");
    return {};
}

// Why the entry of the parent folder (the current folder when none) could not be opened as a
// folder without following a link: a link to a folder fails as a file would.
QString openError(int error, int parent, const QByteArray& entry)
{
    struct stat status { };
    if ((error == ELOOP || error == ENOTDIR) &&
        ::fstatat(parent, entry.constData(), &status, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(status.st_mode))
        return QStringLiteral("it is a symbolic link");
    if (error == ENOTDIR)
        return QStringLiteral("it is not a folder");
    return qt_error_string(error);
}

// The temporary folder: TMPDIR when it is an absolute path to a folder; a relative one would
// name another folder from every working folder.
QString temporaryFolder()
{
    const QString given = qEnvironmentVariable("TMPDIR");
    if (QDir::isAbsolutePath(given)) {
        struct stat status { };
        if (::stat(QFile::encodeName(given).constData(), &status) == 0 && S_ISDIR(status.st_mode))
            return QDir::cleanPath(given);
    }
    return QStringLiteral("/tmp");
}

} // namespace

RuntimeFolder::RuntimeFolder()
{
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (QDir::isAbsolutePath(runtime)) {
        if (const QString problem = openRuntimeFolder(QDir::cleanPath(runtime)); !problem.isEmpty())
            qCWarning(lcApp).noquote() << "the runtime folder" << runtime << "is not used:" << problem;
    } else if (!runtime.isEmpty())
        qCWarning(lcApp).noquote() << "the runtime folder" << runtime << "is not an absolute path; it is not used";
    if (!isOpen())
        openOwnFolder(temporaryFolder());
}

RuntimeFolder::RuntimeFolder(OwnIn where)
{
    openOwnFolder(where.temporary);
}

std::unique_ptr<RuntimeFolder> RuntimeFolder::usersOwn()
{
    return std::unique_ptr<RuntimeFolder>(new RuntimeFolder(OwnIn{QStringLiteral("/tmp")}));
}

RuntimeFolder::RuntimeFolder(const QString& path) : path_(path)
{
    if (!QDir::isAbsolutePath(path))
        problem_ = QStringLiteral("it is not an absolute path");
    else
        problem_ = openRuntimeFolder(QDir::cleanPath(path));
}

RuntimeFolder::~RuntimeFolder()
{
    if (descriptor_ >= 0)
        ::close(descriptor_);
}

QString RuntimeFolder::openRuntimeFolder(const QString& runtime)
{
    const QByteArray path = QFile::encodeName(runtime);
    const int folder = ::open(path.constData(), folderFlags | O_NOFOLLOW);
    const QString problem = folder < 0 ? openError(errno, AT_FDCWD, path) : notOwn(folder);
    if (problem.isEmpty()) {
        descriptor_ = folder;
        path_ = runtime;
    } else if (folder >= 0) {
        ::close(folder);
    }
    return problem;
}

void RuntimeFolder::openOwnFolder(const QString& temporary)
{
    const QString name = QStringLiteral("nimo-%1").arg(::geteuid());
    path_ = temporary + QLatin1Char('/') + name;
    const int parent = ::open(QFile::encodeName(temporary).constData(), folderFlags);
    if (parent < 0) {
        problem_ = qt_error_string(errno);
        return;
    }
    // Made for the user alone; one that is there already is used only when it is the user's alone.
    const QByteArray entry = QFile::encodeName(name);
    ::mkdirat(parent, entry.constData(), S_IRWXU);
    const int folder = ::openat(parent, entry.constData(), folderFlags | O_NOFOLLOW);
    if (folder < 0) {
        const int error = errno;
        problem_ = openError(error, parent, entry);
        shared_ = error == ELOOP || error == ENOTDIR;
        ::close(parent);
        return;
    }
    ::close(parent);
    problem_ = notOwn(folder);
    if (!problem_.isEmpty()) {
        shared_ = true;
        ::close(folder);
        return;
    }
    descriptor_ = folder;
}

QString RuntimeFolder::entryPath(const QString& name) const
{
    // Without /proc (a program confined without it) the folder is reached by its path: it is the
    // user's alone, which nobody else can put another folder in place of.
    const QString opened = QStringLiteral("/proc/self/fd/%1").arg(descriptor_);
    if (::access(QFile::encodeName(opened).constData(), F_OK) != 0)
        return path_ + QLatin1Char('/') + name;
    return opened + QLatin1Char('/') + name;
}

void RuntimeFolder::remove(const QString& name) const
{
    ::unlinkat(descriptor_, QFile::encodeName(name).constData(), 0);
}

} // namespace nimo
