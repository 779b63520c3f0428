/*
 * Makes folders with fresh random names, writes single files into them and deletes what ended
 * programs left behind. Both public makers end in one private routine; for a held folder it also
 * takes an exclusive lock on a sibling file and keeps the descriptor in the folder object. The
 * sweep tries for the same lock, and a folder whose lock it gets counts as abandoned. An unheld
 * folder has no lock to show, so a parent that is swept should contain held folders only.
 */
#include "app/files/TemporaryFolder.h"

#include "platform/log/Categories.h"

#include <QDir>
#include <QFileInfo>
#include <QSaveFile>
#include <QUuid>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace nimo {

QString TemporaryFolder::temporaryPath()
{
    return QDir::tempPath();
}

namespace {

QString lockOf(const QString& folder)
{
    return folder + QStringLiteral(".lock");
}

// The lock file of a folder, opened and locked for this process alone; -1 when another holds it
// or it cannot be had.
int takeLock(const QString& folder)
{
    // O_CLOEXEC matters for the lock's life: a started program that inherited the descriptor would
    // keep the flock after this process has ended. O_NOFOLLOW refuses a symbolic link under the
    // lock's name.
    const int file =
        ::open(QFile::encodeName(lockOf(folder)).constData(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (file < 0)
        return -1;
    if (::flock(file, LOCK_EX | LOCK_NB) != 0) {
        ::close(file);
        return -1;
    }
    return file;
}

void dropLock(const QString& folder, int file)
{
    // The name goes while the lock is still held; after a close another process could lock the
    // file and then lose its name.
    QFile::remove(lockOf(folder));
    ::close(file);
}

} // namespace

platform::Result<std::shared_ptr<TemporaryFolder>> TemporaryFolder::make(const QString& parent)
{
    return make(parent, false);
}

platform::Result<std::shared_ptr<TemporaryFolder>> TemporaryFolder::makeHeld(const QString& parent)
{
    return make(parent, true);
}

platform::Result<std::shared_ptr<TemporaryFolder>> TemporaryFolder::make(const QString& parent, bool held)
{
    // Only a taken name or a lock that cannot be had is worth another UUID; a folder that cannot
    // be made ends the tries at once.
    for (int attempt = 0; attempt < 4; ++attempt) {
        const QString path = parent + QLatin1Char('/') + QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
        if (QFileInfo::exists(path))
            continue;
        // The lock is taken before the folder is made: no other program ever sees the folder unheld.
        if (held && !QDir().mkpath(parent))
            break;
        const int lock = held ? takeLock(path) : -1;
        if (held && lock < 0)
            continue;
        if (!QDir().mkpath(path)) {
            if (held)
                dropLock(path, lock);
            break;
        }
        return std::shared_ptr<TemporaryFolder>(new TemporaryFolder(path, lock));
    }
    return platform::Error{QStringLiteral("No folder could be made in “%1”.").arg(parent)};
}

void TemporaryFolder::removeAbandoned(const QString& parent)
{
    const QDir folders(parent);
    for (const QFileInfo& folder : folders.entryInfoList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden)) {
        if (folder.isSymLink() || folder.ownerId() != ::getuid())
            continue;
        const QString path = folder.filePath();
        const int lock = takeLock(path);
        if (lock < 0)
            continue; // its owner is at work in it
        if (!QDir(path).removeRecursively())
            qCWarning(lcApp) << "What an earlier program left in" << path << "could not be removed";
        dropLock(path, lock);
    }
}

TemporaryFolder::~TemporaryFolder()
{
    if (!QDir(path_).removeRecursively())
        qCWarning(lcApp) << "The temporary folder" << path_ << "could not be removed";
    if (lock_ >= 0)
        dropLock(path_, lock_);
}

platform::Result<TemporaryFile> TemporaryFile::write(const QString& name, const QByteArray& bytes)
{
    auto folder = TemporaryFolder::make();
    if (!folder)
        return folder.error();
    const QString path = (*folder)->file(name);
    // QSaveFile puts the file at its path only on commit, so a failed write leaves no partial file
    // there.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit())
        return platform::Error{QStringLiteral("“%1” could not be written: %2").arg(path, file.errorString())};
    return TemporaryFile{*folder, path};
}

} // namespace nimo
