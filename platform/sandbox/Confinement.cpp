#include "platform/sandbox/Confinement.h"

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <dirent.h>
#include <fcntl.h>
#include <linux/audit.h>
#include <linux/filter.h>
#include <linux/landlock.h>
#include <linux/seccomp.h>
#include <sched.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace platform::Sandbox {

namespace {

// Landlock's rights by the version that brought them; the system's headers may be older than
// its kernel.
constexpr __u64 fileSystemRightsOfVersion1 = (1ULL << 13) - 1;
constexpr __u64 referRight = 1ULL << 13;            // version 2
constexpr __u64 truncateRight = 1ULL << 14;         // version 3
constexpr __u64 deviceControlRight = 1ULL << 15;    // version 5
constexpr __u64 tcpRights = (1ULL << 0) | (1ULL << 1); // bind and connect, version 4
constexpr __u64 scopes = (1ULL << 0) | (1ULL << 1);    // abstract sockets and signals, version 6
constexpr __u64 readRights = LANDLOCK_ACCESS_FS_READ_FILE | LANDLOCK_ACCESS_FS_READ_DIR;

// The ruleset's attributes as the newest kernels read them; older ones are given a prefix.
struct RulesetAttributes {
    __u64 handledAccessFs = 0;
    __u64 handledAccessNet = 0;
    __u64 scoped = 0;
};

int landlockVersion()
{
    const long version = syscall(SYS_landlock_create_ruleset, nullptr, 0, LANDLOCK_CREATE_RULESET_VERSION);
    return version < 0 ? 0 : int(version);
}

bool barFileSystem(int version, const std::vector<std::string>& readableFolders)
{
    RulesetAttributes attributes;
    attributes.handledAccessFs = fileSystemRightsOfVersion1 | (version >= 2 ? referRight : 0) |
                                 (version >= 3 ? truncateRight : 0) | (version >= 5 ? deviceControlRight : 0);
    size_t size = sizeof(__u64);
    if (version >= 4) {
        attributes.handledAccessNet = tcpRights;
        size = offsetof(RulesetAttributes, scoped);
    }
    if (version >= 6) {
        attributes.scoped = scopes;
        size = sizeof attributes;
    }
    const int ruleset = int(syscall(SYS_landlock_create_ruleset, &attributes, size, 0));
    if (ruleset < 0)
        return false;
    for (const std::string& folder : readableFolders) {
        const int at = open(folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
        if (at < 0)
            continue; // a folder this system does not have
        landlock_path_beneath_attr rule{};
        rule.allowed_access = readRights;
        rule.parent_fd = at;
        syscall(SYS_landlock_add_rule, ruleset, LANDLOCK_RULE_PATH_BENEATH, &rule, 0);
        close(at);
    }
    const bool barred = syscall(SYS_landlock_restrict_self, ruleset, 0) == 0;
    close(ruleset);
    return barred;
}

#if defined(__x86_64__)
constexpr std::uint32_t ownArchitecture = AUDIT_ARCH_X86_64;
#elif defined(__aarch64__)
constexpr std::uint32_t ownArchitecture = AUDIT_ARCH_AARCH64;
#else
constexpr std::uint32_t ownArchitecture = 0;
#endif

// Calls refused whatever else holds: new programs and processes, sockets, other processes,
// and what changes the system rather than a picture.
constexpr int refusedCalls[] = {
    __NR_execve, __NR_execveat, __NR_socket, __NR_socketpair, __NR_ptrace, __NR_process_vm_readv,
    __NR_process_vm_writev, __NR_pidfd_open, __NR_pidfd_send_signal, __NR_pidfd_getfd, __NR_tkill, __NR_mount,
    __NR_umount2, __NR_pivot_root, __NR_chroot, __NR_unshare, __NR_setns, __NR_reboot, __NR_kexec_load,
    __NR_kexec_file_load, __NR_init_module, __NR_finit_module, __NR_delete_module, __NR_swapon, __NR_swapoff,
    __NR_bpf, __NR_perf_event_open, __NR_userfaultfd, __NR_fanotify_init, __NR_open_by_handle_at,
    __NR_name_to_handle_at, __NR_keyctl, __NR_add_key, __NR_request_key, __NR_acct, __NR_quotactl, __NR_mknodat,
    __NR_io_uring_setup, __NR_io_uring_enter, __NR_io_uring_register, __NR_fsopen, __NR_fsconfig, __NR_fsmount,
    __NR_fspick, __NR_open_tree, __NR_move_mount, __NR_mount_setattr, __NR_sethostname, __NR_setdomainname,
    __NR_settimeofday, __NR_clock_settime, __NR_clock_adjtime, __NR_adjtimex, __NR_syslog, __NR_personality,
#if defined(__x86_64__)
    __NR_fork, __NR_vfork, __NR_mknod, __NR_uselib, __NR_iopl, __NR_ioperm,
#endif
};

// Calls that open or change files, refused only where Landlock cannot bar the file system.
constexpr int fileCalls[] = {
    __NR_openat, __NR_openat2, __NR_renameat, __NR_renameat2, __NR_unlinkat, __NR_mkdirat, __NR_linkat,
    __NR_symlinkat, __NR_fchmodat, __NR_fchownat, __NR_truncate, __NR_utimensat, __NR_setxattr, __NR_lsetxattr,
    __NR_removexattr, __NR_lremovexattr, __NR_inotify_add_watch,
#if defined(__x86_64__)
    __NR_open, __NR_creat, __NR_rename, __NR_unlink, __NR_rmdir, __NR_mkdir, __NR_link, __NR_symlink, __NR_chmod,
    __NR_chown, __NR_lchown, __NR_utime, __NR_utimes, __NR_futimesat,
#endif
};

// Calls that may only address this process: signals to itself and its threads.
constexpr int ownProcessCalls[] = {__NR_kill, __NR_tgkill, __NR_rt_sigqueueinfo, __NR_rt_tgsigqueueinfo};

constexpr std::uint32_t callNumber = offsetof(seccomp_data, nr);
constexpr std::uint32_t architecture = offsetof(seccomp_data, arch);
// The low half of the first argument (the machines above are little-endian).
constexpr std::uint32_t firstArgument = offsetof(seccomp_data, args);

// A system-call filter as a list of BPF instructions; the call number stays loaded between
// the checks, each of which either returns or jumps past itself.
class Filter {
public:
    void load(std::uint32_t offset) { code_.push_back(BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offset)); }
    void ret(std::uint32_t action) { code_.push_back(BPF_STMT(BPF_RET | BPF_K, action)); }
    void refuse(int call, int error)
    {
        code_.push_back(BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, std::uint32_t(call), 0, 1));
        ret(SECCOMP_RET_ERRNO | std::uint32_t(error));
    }
    // The call only when its first argument has all the bits, otherwise an error.
    void allowWithBits(int call, std::uint32_t bits)
    {
        code_.push_back(BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, std::uint32_t(call), 0, 4));
        load(firstArgument);
        code_.push_back(BPF_JUMP(BPF_JMP | BPF_JSET | BPF_K, bits, 0, 1));
        ret(SECCOMP_RET_ALLOW);
        ret(SECCOMP_RET_ERRNO | EPERM);
    }
    // The call only when its first argument is the value, otherwise an error.
    void allowWithFirstArgument(int call, std::uint32_t value)
    {
        code_.push_back(BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, std::uint32_t(call), 0, 4));
        load(firstArgument);
        code_.push_back(BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, value, 1, 0));
        ret(SECCOMP_RET_ERRNO | EPERM);
        ret(SECCOMP_RET_ALLOW);
    }
    void onlyOwnArchitecture()
    {
        load(architecture);
        code_.push_back(BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, ownArchitecture, 1, 0));
        ret(SECCOMP_RET_KILL_PROCESS);
        load(callNumber);
#if defined(__x86_64__)
        // The x32 calls of the same machine bypass the numbers checked below.
        code_.push_back(BPF_JUMP(BPF_JMP | BPF_JGE | BPF_K, 0x40000000, 0, 1));
        ret(SECCOMP_RET_ERRNO | ENOSYS);
#endif
    }
    bool install()
    {
        const sock_fprog program{static_cast<unsigned short>(code_.size()), code_.data()};
        return syscall(SYS_seccomp, SECCOMP_SET_MODE_FILTER, SECCOMP_FILTER_FLAG_TSYNC, &program) == 0;
    }

private:
    std::vector<sock_filter> code_;
};

bool filterCalls(bool refuseFiles)
{
    if (ownArchitecture == 0)
        return false;
    Filter filter;
    filter.onlyOwnArchitecture();
    for (int call : refusedCalls)
        filter.refuse(call, EPERM);
    if (refuseFiles)
        for (int call : fileCalls)
            filter.refuse(call, EACCES);
    // Threads share the process; anything else would be a new one. The C library falls back
    // from clone3, whose flags a filter cannot read, to clone.
    filter.refuse(__NR_clone3, ENOSYS);
    filter.allowWithBits(__NR_clone, CLONE_THREAD);
    for (int call : ownProcessCalls)
        filter.allowWithFirstArgument(call, std::uint32_t(getpid()));
    // The readers control no device: their input and output are pipes. Refused as if every
    // file were no device at all, so a terminal among them takes no input from here.
    filter.refuse(__NR_ioctl, ENOTTY);
    filter.ret(SECCOMP_RET_ALLOW);
    return filter.install();
}

bool singleThreaded()
{
    DIR* tasks = opendir("/proc/self/task");
    if (!tasks)
        return false;
    int count = 0;
    while (const dirent* entry = readdir(tasks))
        count += entry->d_name[0] != '.';
    closedir(tasks);
    return count == 1;
}

} // namespace

Confinement confine(const std::vector<std::string>& readableFolders)
{
    Confinement confinement;
    if (!singleThreaded() || prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0)
        return confinement;
    const int version = landlockVersion();
    if (version > 0 && barFileSystem(version, readableFolders))
        confinement.landlockAbi = version;
    confinement.filtered = filterCalls(confinement.landlockAbi == 0);
    return confinement;
}

} // namespace platform::Sandbox
