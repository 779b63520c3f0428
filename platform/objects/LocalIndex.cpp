#include "platform/objects/LocalIndex.h"

#include <QDir>
#include <QFile>
#include <algorithm>
#include <cstring>
#include <map>
#include <mutex>
#include <new>
#include <tuple>
#include <sqlite3.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

namespace platform::LocalIndex {

namespace {

// Whether the path names a folder of this user's alone, not through a link.
bool privateFolder(const QString& path)
{
    struct stat status {};
    return ::lstat(QFile::encodeName(path).constData(), &status) == 0 && S_ISDIR(status.st_mode) &&
           status.st_uid == ::geteuid() && (status.st_mode & (S_IRWXG | S_IRWXO)) == 0;
}

// The folder of this user's alone that holds the indexes, made when missing; not usable when
// there can be none (a folder of that name made by another user first, most often). The same for
// every program of the user on this machine, whatever its environment names (a program started
// from another session, or by a test): two indexes of one file would let two programs write its
// log over each other. The runtime folder the system keeps for the user where there is one, else
// a folder in /tmp. Looked up at each use, as the system's folder comes and goes with the user's
// sessions.
struct Folder {
    QString path;
    bool usable = false;
};

Folder chosenFolder()
{
    const QString system = QStringLiteral("/run/user/%1").arg(::geteuid());
    const QString chosen = privateFolder(system) ? system + QStringLiteral("/nimo-index")
                                                 : QStringLiteral("/tmp/nimo-index-%1").arg(::geteuid());
    ::mkdir(QFile::encodeName(chosen).constData(), 0700);
    return Folder{chosen, privateFolder(chosen)};
}

QString indexFolder()
{
    const Folder folder = chosenFolder();
    return folder.usable ? folder.path : QString();
}

// What tells the file at a path from every other while it exists: its number, and where the file
// system keeps it, when it was made (a freed number goes to the next new file).
struct Identity {
    quint64 device = 0;
    quint64 inode = 0;
    qint64 born = 0;
    qint64 bornNanoseconds = 0;
};

bool identify(const char* path, Identity& identity)
{
    struct statx status {};
    if (::statx(AT_FDCWD, path, 0, STATX_INO | STATX_BTIME, &status) != 0)
        return false;
    identity.device = makedev(status.stx_dev_major, status.stx_dev_minor);
    identity.inode = status.stx_ino;
    if (status.stx_mask & STATX_BTIME) {
        identity.born = status.stx_btime.tv_sec;
        identity.bornNanoseconds = status.stx_btime.tv_nsec;
    }
    return true;
}

// The name of the stand-in whose index the engine keeps for the database file so identified: the
// engine names the index after it, with "-shm".
QString standInFor(const Identity& identity)
{
    const QString folder = indexFolder();
    return folder.isEmpty() ? QString()
                            : folder + QStringLiteral("/%1-%2-%3.%4")
                                           .arg(identity.device, 0, 16)
                                           .arg(identity.inode, 0, 16)
                                           .arg(identity.born, 0, 16)
                                           .arg(identity.bornNanoseconds, 0, 16);
}

auto key(const Identity& identity)
{
    return std::make_tuple(identity.device, identity.inode, identity.born, identity.bornNanoseconds);
}

// The stand-in each database file of the process has while a connection uses its index: every
// connection of the process to one file must share one index, as the engine shares it among the
// connections that open one stand-in. So the first names it in the runtime folder of the moment,
// and the others open that same file, also when the runtime folder changed or went meanwhile (a
// session that ends while the process lives on): through a descriptor kept for them, as a new
// file in its place would hold another index.
struct Use {
    QString name;
    int kept = -1;
    int connections = 0;
};
std::mutex usesGuard;
std::map<decltype(key(Identity{})), Use> uses;

// A stand-in whose name went is opened again through the descriptor kept for it. The engine
// opens files without following links, which such a path is: the open below follows it for
// these paths alone.
const char kKeptPrefix[] = "/proc/self/fd/";

QString keptPath(int descriptor)
{
    return QString::fromLatin1(kKeptPrefix) + QString::number(descriptor);
}

bool isKeptPath(const char* path)
{
    if (!path || std::strncmp(path, kKeptPrefix, sizeof kKeptPrefix - 1) != 0)
        return false;
    bool number = false;
    const int descriptor = QByteArray(path + sizeof kKeptPrefix - 1).toInt(&number);
    const std::lock_guard<std::mutex> hold(usesGuard);
    return number &&
           std::any_of(uses.begin(), uses.end(), [&](const auto& use) { return use.second.kept == descriptor; });
}

using OpenCall = int (*)(const char*, int, int);
OpenCall engineOpen = nullptr;

int openFollowingKept(const char* path, int flags, int mode)
{
    return engineOpen(path, isKeptPath(path) ? flags & ~O_NOFOLLOW : flags, mode);
}

bool sameFile(const QString& path, int descriptor)
{
    struct stat named {}, kept {};
    return ::stat(QFile::encodeName(path).constData(), &named) == 0 && ::fstat(descriptor, &kept) == 0 &&
           named.st_dev == kept.st_dev && named.st_ino == kept.st_ino;
}

// The path through which a connection opens the stand-in of the database file so identified;
// empty when it has none.
QString claimStandIn(const Identity& identity)
{
    const std::lock_guard<std::mutex> hold(usesGuard);
    Use& use = uses[key(identity)];
    if (use.connections == 0) {
        use.name = standInFor(identity);
        use.kept = use.name.isEmpty() ? -1
                                      : ::open(QFile::encodeName(use.name).constData(),
                                               O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
        if (use.kept < 0) {
            uses.erase(key(identity));
            return {};
        }
    }
    ++use.connections;
    return sameFile(use.name, use.kept) ? use.name : keptPath(use.kept);
}

void releaseStandIn(const Identity& identity)
{
    const std::lock_guard<std::mutex> hold(usesGuard);
    const auto found = uses.find(key(identity));
    if (found == uses.end() || --found->second.connections > 0)
        return;
    ::close(found->second.kept);
    uses.erase(found);
}

QString standInInUse(const Identity& identity)
{
    const std::lock_guard<std::mutex> hold(usesGuard);
    const auto found = uses.find(key(identity));
    return found == uses.end() ? QString() : found->second.name;
}

sqlite3_vfs* base = nullptr;
sqlite3_vfs layer{};
sqlite3_io_methods methods{};

// A database file opened through the layer: the file itself, and the stand-in (an empty file in
// the index folder, opened on first use of the index) through which the engine's own code keeps
// the index, its locks and the sharing of both among the connections of the process.
struct File {
    sqlite3_file base;
    sqlite3_file* real;
    sqlite3_file* standIn;
    sqlite3_filename standInName;
    Identity identity;
    bool identified; // which file it is, is known
};

File* of(sqlite3_file* file)
{
    return reinterpret_cast<File*>(file);
}
sqlite3_file* real(sqlite3_file* file)
{
    return of(file)->real;
}

int openStandIn(File& file)
{
    if (file.standIn)
        return SQLITE_OK;
    const QByteArray name = QFile::encodeName(file.identified ? claimStandIn(file.identity) : QString());
    if (name.isEmpty())
        return SQLITE_IOERR_SHMOPEN;
    file.standInName = sqlite3_create_filename(name.constData(), (name + "-journal").constData(),
                                               (name + "-wal").constData(), 0, nullptr);
    file.standIn = static_cast<sqlite3_file*>(sqlite3_malloc(base->szOsFile));
    if (!file.standInName || !file.standIn) {
        sqlite3_free(file.standIn);
        sqlite3_free_filename(file.standInName);
        file.standIn = nullptr;
        file.standInName = nullptr;
        releaseStandIn(file.identity);
        return SQLITE_IOERR_NOMEM;
    }
    std::memset(file.standIn, 0, size_t(base->szOsFile));
    int flags = 0;
    const int rc = base->xOpen(base, file.standInName, file.standIn,
                               SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_MAIN_DB, &flags);
    if (rc == SQLITE_OK)
        return SQLITE_OK;
    if (file.standIn->pMethods)
        file.standIn->pMethods->xClose(file.standIn);
    sqlite3_free(file.standIn);
    sqlite3_free_filename(file.standInName);
    file.standIn = nullptr;
    file.standInName = nullptr;
    releaseStandIn(file.identity);
    return SQLITE_IOERR_SHMOPEN;
}

int close(sqlite3_file* file)
{
    File& f = *of(file);
    if (f.standIn) {
        f.standIn->pMethods->xClose(f.standIn);
        sqlite3_free(f.standIn);
        sqlite3_free_filename(f.standInName);
        f.standIn = nullptr;
        releaseStandIn(f.identity);
    }
    const int rc = f.real->pMethods->xClose(f.real);
    f.base.pMethods = nullptr;
    return rc;
}

int read(sqlite3_file* file, void* data, int amount, sqlite3_int64 offset)
{
    return real(file)->pMethods->xRead(real(file), data, amount, offset);
}
int write(sqlite3_file* file, const void* data, int amount, sqlite3_int64 offset)
{
    return real(file)->pMethods->xWrite(real(file), data, amount, offset);
}
int truncate(sqlite3_file* file, sqlite3_int64 size)
{
    return real(file)->pMethods->xTruncate(real(file), size);
}
int sync(sqlite3_file* file, int flags)
{
    return real(file)->pMethods->xSync(real(file), flags);
}
int fileSize(sqlite3_file* file, sqlite3_int64* size)
{
    return real(file)->pMethods->xFileSize(real(file), size);
}
int lock(sqlite3_file* file, int level)
{
    return real(file)->pMethods->xLock(real(file), level);
}
int unlock(sqlite3_file* file, int level)
{
    return real(file)->pMethods->xUnlock(real(file), level);
}
int checkReserved(sqlite3_file* file, int* out)
{
    return real(file)->pMethods->xCheckReservedLock(real(file), out);
}
int control(sqlite3_file* file, int op, void* arg)
{
    // Readers of the index that hold no lock on the database file are the index's to tell.
    if (op == SQLITE_FCNTL_EXTERNAL_READER) {
        File& f = *of(file);
        if (!f.standIn) {
            *static_cast<int*>(arg) = 0;
            return SQLITE_OK;
        }
        return f.standIn->pMethods->xFileControl(f.standIn, op, arg);
    }
    return real(file)->pMethods->xFileControl(real(file), op, arg);
}
int sectorSize(sqlite3_file* file)
{
    return real(file)->pMethods->xSectorSize(real(file));
}
int device(sqlite3_file* file)
{
    return real(file)->pMethods->xDeviceCharacteristics(real(file));
}
int shmMap(sqlite3_file* file, int region, int size, int extend, void volatile** out)
{
    File& f = *of(file);
    *out = nullptr;
    if (const int rc = openStandIn(f); rc != SQLITE_OK)
        return rc;
    return f.standIn->pMethods->xShmMap(f.standIn, region, size, extend, out);
}
int shmLock(sqlite3_file* file, int offset, int n, int flags)
{
    File& f = *of(file);
    if (const int rc = openStandIn(f); rc != SQLITE_OK)
        return rc == SQLITE_IOERR_SHMOPEN ? SQLITE_IOERR_SHMLOCK : rc;
    return f.standIn->pMethods->xShmLock(f.standIn, offset, n, flags);
}
void shmBarrier(sqlite3_file* file)
{
    File& f = *of(file);
    if (f.standIn)
        f.standIn->pMethods->xShmBarrier(f.standIn);
    else
        __sync_synchronize();
}
int shmUnmap(sqlite3_file* file, int deleteFlag)
{
    File& f = *of(file);
    return f.standIn ? f.standIn->pMethods->xShmUnmap(f.standIn, deleteFlag) : SQLITE_OK;
}
int fetch(sqlite3_file* file, sqlite3_int64 offset, int amount, void** out)
{
    return real(file)->pMethods->xFetch(real(file), offset, amount, out);
}
int unfetch(sqlite3_file* file, sqlite3_int64 offset, void* page)
{
    return real(file)->pMethods->xUnfetch(real(file), offset, page);
}

// Which file the path names, once it is the one just opened (which may have been replaced
// meanwhile): the index is shared by whoever opens that file, wherever it is mounted.
bool identifyOpened(File& file, const char* path)
{
    if (!identify(path, file.identity))
        return false;
    int moved = 1;
    return file.real->pMethods->xFileControl(file.real, SQLITE_FCNTL_HAS_MOVED, &moved) == SQLITE_OK && !moved;
}

int open(sqlite3_vfs*, sqlite3_filename name, sqlite3_file* file, int flags, int* outFlags)
{
    // Files without an index (logs, journals, temporary files) are the engine's own.
    if (!name || !(flags & SQLITE_OPEN_MAIN_DB))
        return base->xOpen(base, name, file, flags, outFlags);
    File& f = *new (file) File{};
    f.real = reinterpret_cast<sqlite3_file*>(&f + 1);
    const int rc = base->xOpen(base, name, f.real, flags, outFlags);
    if (rc != SQLITE_OK || !f.real->pMethods)
        return rc;
    // Unidentified, it has no index: a log on it cannot be read, which says why.
    f.identified = identifyOpened(f, name);
    f.base.pMethods = &methods;
    return SQLITE_OK;
}

void registerLayer()
{
    base = sqlite3_vfs_find(nullptr);
    if (!base)
        return;
    layer = *base;
    layer.zName = "nimo-local-index";
    layer.szOsFile = int(sizeof(File)) + base->szOsFile;
    layer.xOpen = &open;
    engineOpen = reinterpret_cast<OpenCall>(base->xGetSystemCall(base, "open"));
    if (engineOpen)
        base->xSetSystemCall(base, "open", reinterpret_cast<sqlite3_syscall_ptr>(&openFollowingKept));
    methods = {3,        &close,     &read,     &write,    &truncate,   &sync,  &fileSize, &lock,
               &unlock,  &checkReserved, &control, &sectorSize, &device, &shmMap, &shmLock,
               &shmBarrier, &shmUnmap, &fetch, &unfetch};
    sqlite3_vfs_register(&layer, 1);
}

// Before any connection of a process that loads the library.
[[maybe_unused]] const bool installedOnLoad = (install(), true);

} // namespace

void install()
{
    static std::once_flag once;
    std::call_once(once, registerLayer);
}

QString problem()
{
    const Folder folder = chosenFolder();
    return folder.usable
               ? QString()
               : QStringLiteral("the folder %1 for the index of its log belongs to another user or cannot be made")
                     .arg(folder.path);
}

QString fileFor(const QString& databasePath)
{
    Identity identity;
    if (identify(QFile::encodeName(databasePath).constData(), identity)) {
        QString standIn = standInInUse(identity);
        if (standIn.isEmpty())
            standIn = standInFor(identity);
        if (!standIn.isEmpty() && QFile::exists(standIn + QStringLiteral("-shm")))
            return standIn + QStringLiteral("-shm");
    }
    const QString beside = databasePath + QStringLiteral("-shm");
    return QFile::exists(beside) ? beside : QString();
}

bool dropEarlierIndex(const QString& databasePath)
{
    const QByteArray beside = QFile::encodeName(databasePath + QStringLiteral("-shm"));
    const int index = ::open(beside.constData(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (index < 0)
        return true;
    // Every connection holds a shared lock on this byte of the index while it uses it.
    struct flock lock {};
    lock.l_type = F_WRLCK;
    lock.l_whence = SEEK_SET;
    lock.l_start = 128;
    lock.l_len = 1;
    const bool used = ::fcntl(index, F_GETLK, &lock) != 0 || lock.l_type != F_UNLCK;
    ::close(index);
    if (used)
        return false;
    ::unlink(beside.constData());
    return true;
}

} // namespace platform::LocalIndex
