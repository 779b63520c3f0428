#define FUSE_USE_VERSION 31

#include "tests/support/FlakyFolder.h"

#include <QDir>
#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <fuse.h>
#include <fuse_lowlevel.h>
#include <map>
#include <mutex>
#include <optional>
#include <poll.h>
#include <set>
#include <string>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <thread>
#include <tuple>
#include <unistd.h>

namespace nimo::test {

namespace {

enum class State { passing, stalled, dropped };

// A stall ends by itself after this, so that a test whose own thread waits on the folder fails
// rather than hangs.
constexpr auto longestStall = std::chrono::seconds(60);
// How often the serving thread looks whether it should end.
constexpr int endPollMs = 100;

int result(long done)
{
    return done < 0 ? -errno : int(done);
}

void forgetServerLocks();

} // namespace

struct FlakyFolder::Impl {
    std::string backing;
    std::string mountPoint;
    fuse* fs = nullptr;
    bool mounted = false;
    QString problem;
    std::thread server;
    std::atomic<bool> ending{false};

    mutable std::mutex mutex;
    std::condition_variable changed;
    State state = State::passing;
    int waiting = 0;
    // Files open through the folder (their descriptors in the backing folder, with the path they
    // were opened by), and those of them that were open when it dropped; every path a file was
    // opened by.
    std::map<uint64_t, std::string> open;
    std::set<uint64_t> stale;
    std::set<std::string> opened;
    // How often the folder was mounted again: each time its files are numbered anew.
    std::atomic<uint64_t> mounts{0};
    // The process behind each owner of locks through this mount, as its locks tell it.
    std::map<uint64_t, pid_t> lockers;

    static Impl& self() { return *static_cast<Impl*>(fuse_get_context()->private_data); }
    // A file's number as this mount gives it: the backing folder's numbers are far below the step.
    ino_t number(ino_t backing) const { return backing + ino_t(mounts) * (ino_t(1) << 40); }
    std::string real(const char* path) const { return backing + path; }

    // Whether a request is answered: it waits while the folder stalls, and fails while it is
    // dropped or when it is about a file that was open when it dropped.
    int gate(const fuse_file_info* file = nullptr)
    {
        std::unique_lock lock(mutex);
        const auto until = std::chrono::steady_clock::now() + longestStall;
        const bool waits = state == State::stalled;
        waiting += waits;
        while (state == State::stalled)
            if (changed.wait_until(lock, until) == std::cv_status::timeout)
                state = State::passing;
        waiting -= waits;
        if (state == State::dropped)
            return -ENOTCONN;
        if (file && stale.count(file->fh))
            return -EIO;
        return 0;
    }

    int served(int descriptor, const char* path, fuse_file_info* file)
    {
        if (descriptor < 0)
            return -errno;
        file->fh = uint64_t(descriptor);
        std::lock_guard lock(mutex);
        open.insert({file->fh, path});
        opened.insert(path);
        return 0;
    }

    void set(State next)
    {
        std::set<std::string> cached;
        {
            std::lock_guard lock(mutex);
            if (next == State::dropped && state != State::dropped) {
                forgetServerLocks();
                for (const auto& [file, path] : open)
                    stale.insert(file);
                // Closed files too: their files may change on the server meanwhile.
                cached = opened;
            }
            state = next;
            changed.notify_all();
        }
        // What the system kept of the files in memory is not read again without the server, as
        // a network mount's is not: except the pages mapped into memory (a store's shared
        // index), which only this process writes and which a program keeps using mapped.
        for (const std::string& path : cached)
            if (mounted && (path.size() < 4 || path.compare(path.size() - 4, 4, "-shm") != 0))
                fuse_invalidate_path(fs, path.c_str());
    }

    void serve()
    {
        fuse_session* session = fuse_get_session(fs);
        const int device = fuse_session_fd(session);
        fuse_buf buffer{};
        while (!ending && !fuse_session_exited(session)) {
            pollfd ready{device, POLLIN, 0};
            if (::poll(&ready, 1, endPollMs) <= 0)
                continue;
            const int received = fuse_session_receive_buf(session, &buffer);
            if (received == -EINTR || received == -EAGAIN)
                continue;
            if (received <= 0)
                break;
            fuse_session_process_buf(session, &buffer);
        }
        std::free(buffer.mem);
    }
};

namespace {

using Impl = FlakyFolder::Impl;

void* init(fuse_conn_info* connection, fuse_config* config)
{
    config->use_ino = 1;
    config->hard_remove = 1;
    // Operations on an open file get no path: a file may be removed while it is open.
    config->nullpath_ok = 1;
    config->entry_timeout = config->attr_timeout = config->negative_timeout = 0;
    // The pages of a mapped file (the store's shared memory) stay as this process wrote them:
    // nothing but this process reaches the backing folder.
    config->kernel_cache = 1;
    connection->want &= ~FUSE_CAP_AUTO_INVAL_DATA;
    if (connection->capable & FUSE_CAP_EXPLICIT_INVAL_DATA)
        connection->want |= FUSE_CAP_EXPLICIT_INVAL_DATA;
    return fuse_get_context()->private_data;
}

int getattr(const char* path, struct stat* status, fuse_file_info* file)
{
    Impl& d = Impl::self();
    if (int refused = d.gate(file))
        return refused;
    const int done = result(file ? ::fstat(int(file->fh), status) : ::lstat(d.real(path).c_str(), status));
    status->st_ino = d.number(status->st_ino);
    return done;
}

int access(const char* path, int mode)
{
    Impl& d = Impl::self();
    if (int refused = d.gate())
        return refused;
    return result(::access(d.real(path).c_str(), mode));
}

int opendir(const char* path, fuse_file_info* file)
{
    Impl& d = Impl::self();
    if (int refused = d.gate())
        return refused;
    DIR* folder = ::opendir(d.real(path).c_str());
    if (!folder)
        return -errno;
    file->fh = reinterpret_cast<uint64_t>(folder);
    return 0;
}

int readdir(const char*, void* buffer, fuse_fill_dir_t fill, off_t, fuse_file_info* file, fuse_readdir_flags)
{
    if (int refused = Impl::self().gate())
        return refused;
    DIR* folder = reinterpret_cast<DIR*>(file->fh);
    ::rewinddir(folder);
    while (const dirent* entry = ::readdir(folder)) {
        struct stat status {};
        status.st_ino = Impl::self().number(entry->d_ino);
        status.st_mode = DTTOIF(entry->d_type);
        if (fill(buffer, entry->d_name, &status, 0, fuse_fill_dir_flags(0)))
            break;
    }
    return 0;
}

int releasedir(const char*, fuse_file_info* file)
{
    ::closedir(reinterpret_cast<DIR*>(file->fh));
    return 0;
}

int mkdir(const char* path, mode_t mode)
{
    Impl& d = Impl::self();
    if (int refused = d.gate())
        return refused;
    return result(::mkdir(d.real(path).c_str(), mode));
}

int unlink(const char* path)
{
    Impl& d = Impl::self();
    if (int refused = d.gate())
        return refused;
    return result(::unlink(d.real(path).c_str()));
}

int rmdir(const char* path)
{
    Impl& d = Impl::self();
    if (int refused = d.gate())
        return refused;
    return result(::rmdir(d.real(path).c_str()));
}

int rename(const char* from, const char* to, unsigned int flags)
{
    Impl& d = Impl::self();
    if (int refused = d.gate())
        return refused;
    if (flags)
        return -EINVAL;
    return result(::rename(d.real(from).c_str(), d.real(to).c_str()));
}

int chmod(const char* path, mode_t mode, fuse_file_info* file)
{
    Impl& d = Impl::self();
    if (int refused = d.gate(file))
        return refused;
    return result(file ? ::fchmod(int(file->fh), mode) : ::chmod(d.real(path).c_str(), mode));
}

int chown(const char* path, uid_t owner, gid_t group, fuse_file_info* file)
{
    Impl& d = Impl::self();
    if (int refused = d.gate(file))
        return refused;
    return result(file ? ::fchown(int(file->fh), owner, group) : ::lchown(d.real(path).c_str(), owner, group));
}

int truncate(const char* path, off_t size, fuse_file_info* file)
{
    Impl& d = Impl::self();
    if (int refused = d.gate(file))
        return refused;
    return result(file ? ::ftruncate(int(file->fh), size) : ::truncate(d.real(path).c_str(), size));
}

int utimens(const char* path, const struct timespec times[2], fuse_file_info* file)
{
    Impl& d = Impl::self();
    if (int refused = d.gate(file))
        return refused;
    return result(file ? ::futimens(int(file->fh), times)
                       : ::utimensat(AT_FDCWD, d.real(path).c_str(), times, AT_SYMLINK_NOFOLLOW));
}

int open(const char* path, fuse_file_info* file)
{
    Impl& d = Impl::self();
    if (int refused = d.gate())
        return refused;
    return d.served(::open(d.real(path).c_str(), file->flags), path, file);
}

int create(const char* path, mode_t mode, fuse_file_info* file)
{
    Impl& d = Impl::self();
    if (int refused = d.gate())
        return refused;
    return d.served(::open(d.real(path).c_str(), file->flags | O_CREAT, mode), path, file);
}

int read(const char*, char* buffer, size_t size, off_t offset, fuse_file_info* file)
{
    Impl& d = Impl::self();
    if (int refused = d.gate(file))
        return refused;
    return result(::pread(int(file->fh), buffer, size, offset));
}

int write(const char*, const char* buffer, size_t size, off_t offset, fuse_file_info* file)
{
    Impl& d = Impl::self();
    if (int refused = d.gate(file))
        return refused;
    return result(::pwrite(int(file->fh), buffer, size, offset));
}

int statfs(const char* path, struct statvfs* status)
{
    Impl& d = Impl::self();
    if (int refused = d.gate())
        return refused;
    return result(::statvfs(d.real(path).c_str(), status));
}

int flush(const char*, fuse_file_info* file)
{
    return Impl::self().gate(file);
}

// Never waits and never fails: the file goes whatever the folder does.
int release(const char*, fuse_file_info* file)
{
    Impl& d = Impl::self();
    {
        std::lock_guard lock(d.mutex);
        d.open.erase(file->fh);
        d.stale.erase(file->fh);
    }
    ::close(int(file->fh));
    return 0;
}

int fsync(const char*, int dataOnly, fuse_file_info* file)
{
    Impl& d = Impl::self();
    if (int refused = d.gate(file))
        return refused;
    return result(dataOnly ? ::fdatasync(int(file->fh)) : ::fsync(int(file->fh)));
}

int fallocate(const char*, int mode, off_t offset, off_t length, fuse_file_info* file)
{
    Impl& d = Impl::self();
    if (int refused = d.gate(file))
        return refused;
    return result(::fallocate(int(file->fh), mode, offset, length));
}

// The locks of the server's files, which it keeps for every mount as a network file system's
// server does: those a process takes through one mount hold against every other process,
// through any mount. Each process locks a file through a descriptor of its own on it.
class ServerLocks {
public:
    static ServerLocks& shared()
    {
        static ServerLocks locks;
        return locks;
    }

    // The descriptor through which the process locks the file open as `opened`, made when it has
    // none and `make`; -1 (with errno when it could not be made) otherwise.
    int of(int opened, pid_t process, bool make)
    {
        struct stat status {};
        if (::fstat(opened, &status) != 0)
            return -1;
        std::lock_guard hold(mutex_);
        const auto key = std::make_tuple(status.st_dev, status.st_ino, process);
        if (const auto found = held_.find(key); found != held_.end()) {
            // A file removed since: its number may be another file's now.
            struct stat held {};
            if (::fstat(found->second, &held) == 0 && held.st_nlink > 0)
                return found->second;
            ::close(found->second);
            held_.erase(found);
        }
        if (!make)
            return -1;
        const int descriptor = reopened(opened);
        if (descriptor >= 0)
            held_.insert({key, descriptor});
        return descriptor;
    }

    // A server that went away forgets the locks it kept: a client's are its own no longer.
    void forget()
    {
        std::lock_guard hold(mutex_);
        for (const auto& [key, descriptor] : held_)
            ::close(descriptor);
        held_.clear();
    }

    // A descriptor of its own on the file open as `opened`, closed by the caller.
    static int reopened(int opened)
    {
        const std::string self = "/proc/self/fd/" + std::to_string(opened);
        const int descriptor = ::open(self.c_str(), O_RDWR | O_CLOEXEC);
        return descriptor >= 0 ? descriptor : ::open(self.c_str(), O_RDONLY | O_CLOEXEC);
    }

private:
    std::mutex mutex_;
    std::map<std::tuple<dev_t, ino_t, pid_t>, int> held_;
};

void forgetServerLocks()
{
    ServerLocks::shared().forget();
}

// The server never waits for a lock, which would hold up every request behind it: a lock that
// would wait is refused, as the database engine, which retries, asks for none that waits.
int lock(const char*, fuse_file_info* file, int command, struct flock* lock)
{
    Impl& d = Impl::self();
    if (int refused = d.gate(file))
        return refused;
    std::optional<pid_t> process;
    {
        std::lock_guard hold(d.mutex);
        if (lock->l_pid > 0 && lock->l_type != F_UNLCK)
            d.lockers[file->lock_owner] = lock->l_pid;
        if (const auto found = d.lockers.find(file->lock_owner); found != d.lockers.end())
            process = found->second;
    }
    struct flock server = *lock;
    server.l_pid = 0;
    if (command == F_GETLK) {
        const int held = process ? ServerLocks::shared().of(int(file->fh), *process, false) : -1;
        const int asking = held >= 0 ? held : ServerLocks::reopened(int(file->fh));
        const int done = asking < 0 ? -errno : result(::fcntl(asking, F_OFD_GETLK, &server));
        if (held < 0 && asking >= 0)
            ::close(asking);
        // Which process holds it is not known to the server.
        server.l_pid = 0;
        *lock = server;
        return done;
    }
    // An owner that never locked the file holds nothing of it to let go.
    const bool unlocking = lock->l_type == F_UNLCK;
    if (!process)
        return unlocking ? 0 : -EINVAL;
    const int held = ServerLocks::shared().of(int(file->fh), *process, !unlocking);
    if (held < 0)
        return unlocking ? 0 : -errno;
    return result(::fcntl(held, F_OFD_SETLK, &server));
}

fuse_operations operations()
{
    fuse_operations ops{};
    ops.init = init;
    ops.getattr = getattr;
    ops.access = access;
    ops.opendir = opendir;
    ops.readdir = readdir;
    ops.releasedir = releasedir;
    ops.mkdir = mkdir;
    ops.unlink = unlink;
    ops.rmdir = rmdir;
    ops.rename = rename;
    ops.chmod = chmod;
    ops.chown = chown;
    ops.truncate = truncate;
    ops.utimens = utimens;
    ops.open = open;
    ops.create = create;
    ops.read = read;
    ops.write = write;
    ops.statfs = statfs;
    ops.flush = flush;
    ops.release = release;
    ops.fsync = fsync;
    ops.fallocate = fallocate;
    ops.lock = lock;
    return ops;
}

} // namespace

std::unique_ptr<FlakyFolder> FlakyFolder::homeOn(const QString& disk)
{
    const QString server = disk + QStringLiteral("/server");
    EXPECT_TRUE(QDir().mkpath(server) && QDir().mkpath(homeOf(disk)));
    auto folder = std::make_unique<FlakyFolder>(homeOf(disk), server);
    EXPECT_TRUE(folder->mounted()) << folder->problem().toStdString();
    if (!folder->mounted())
        return nullptr;
    return folder;
}

QString FlakyFolder::homeOf(const QString& disk)
{
    return disk + QStringLiteral("/home");
}

FlakyFolder::FlakyFolder(const QString& mountPoint, const QString& backing) : impl_(std::make_unique<Impl>())
{
    impl_->backing = backing.toStdString();
    impl_->mountPoint = mountPoint.toStdString();
    static const fuse_operations ops = operations();
    char name[] = "flaky-folder";
    char* arguments[] = {name};
    fuse_args args = FUSE_ARGS_INIT(1, arguments);
    impl_->fs = fuse_new(&args, &ops, sizeof ops, impl_.get());
    if (!impl_->fs) {
        impl_->problem = QStringLiteral("FUSE did not start");
        return;
    }
    if (fuse_mount(impl_->fs, impl_->mountPoint.c_str()) != 0) {
        impl_->problem = QStringLiteral("%1 could not be mounted").arg(mountPoint);
        return;
    }
    impl_->mounted = true;
    impl_->server = std::thread([d = impl_.get()] { d->serve(); });
}

FlakyFolder::~FlakyFolder()
{
    impl_->set(State::dropped);
    impl_->ending = true;
    if (impl_->server.joinable())
        impl_->server.join();
    if (impl_->mounted)
        fuse_unmount(impl_->fs);
    // Closes the connection: files still open through the folder fail from now on.
    if (impl_->fs)
        fuse_destroy(impl_->fs);
}

bool FlakyFolder::mounted() const
{
    return impl_->mounted;
}

QString FlakyFolder::problem() const
{
    return impl_->problem;
}

void FlakyFolder::stall()
{
    impl_->set(State::stalled);
}

void FlakyFolder::drop()
{
    impl_->set(State::dropped);
}

void FlakyFolder::restore()
{
    impl_->set(State::passing);
}

void FlakyFolder::remount()
{
    ++impl_->mounts;
    impl_->set(State::passing);
}

int FlakyFolder::waiting() const
{
    std::lock_guard lock(impl_->mutex);
    return impl_->waiting;
}

} // namespace nimo::test
