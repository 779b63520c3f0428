#pragma once

#include <string>
#include <vector>

// The decoder program's sandbox, put in place by the program on itself once it has loaded
// what it needs and before it reads its input. Plain C++ over system calls, so that it can run
// in any process, a freshly forked one included.
namespace platform::Sandbox {

struct Confinement {
    // The Landlock version that bars the file system (0 when the kernel offers none).
    int landlockAbi = 0;
    // Whether the system-call filter is in place.
    bool filtered = false;
    // Whether the process is confined at all: without the filter it is not, and must not go on.
    bool confined() const { return filtered; }
};

// Confines the calling process for good:
// - no file or folder opens but for reading below `readableFolders` (the system's fonts), and
//   nothing on the file system changes (Landlock; where the kernel has no Landlock, no file
//   opens at all, the filter refusing every open);
// - no socket of any kind, so no network and no other program's socket;
// - no new program and no new process (threads only), no signal to another process, no
//   tracing or reading another process's memory, no mount, module or namespace;
// - no device control (`ioctl`), so a terminal among its files would take no input from it.
// Files already open stay usable: standard input and output carry the work. The process must
// have a single thread, since Landlock holds only for the thread that asks and those it
// starts afterwards.
Confinement confine(const std::vector<std::string>& readableFolders);

} // namespace platform::Sandbox
