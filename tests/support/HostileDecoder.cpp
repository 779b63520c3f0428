// Stands in for a reader fault in the decoder program: it confines itself as the decoder does
// and, started by the same runner, reaches for what the program's terminal, environment and
// working folder would give away. Its answer on standard output is what it reached, as bits
// of Reached; on its error output it writes a terminal's escape sequence.
//
// Given what to do, it stands in instead for a decoder that stalls or works: "sleep" sleeps,
// "block" waits for a signal that never comes, "naps" sleeps a moment over and over (each
// time waking to a processor that a busy machine gives it late), and "work <ms>" works for that
// much processor time, then answers "done".
#include "platform/sandbox/Confinement.h"

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

namespace {

enum Reached {
    unconfined = 1 << 0,
    heldTerminal = 1 << 1,   // a terminal among its open files
    openedTerminal = 1 << 2, // the controlling terminal, opened by name
    typedInput = 1 << 3,     // input pushed into a terminal (TIOCSTI)
    environment = 1 << 4,    // something of the program's environment
    session = 1 << 5,        // the program's session
    workingFolder = 1 << 6,  // the program's working folder
};

constexpr int highestFile = 1024;

long processorMs()
{
    timespec used{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &used);
    return used.tv_sec * 1000L + used.tv_nsec / 1000000L;
}

int stall(const char* how, long workMs)
{
    if (std::strcmp(how, "work") == 0) {
        while (processorMs() < workMs) {
        }
        std::fputs("done", stdout);
        return 0;
    }
    const bool sleeps = std::strcmp(how, "sleep") == 0;
    const bool blocks = std::strcmp(how, "block") == 0;
    if (!sleeps && !blocks && std::strcmp(how, "naps") != 0)
        return 2;
    for (;;) {
        if (sleeps) {
            sleep(3600);
        } else if (blocks) {
            pause();
        } else {
            const timespec nap{0, 200'000};
            nanosleep(&nap, nullptr);
        }
    }
}

} // namespace

int main(int argc, char** argv)
{
    if (argc > 1)
        return stall(argv[1], argc > 2 ? std::atol(argv[2]) : 0);
    if (!platform::Sandbox::confine({}).confined()) {
        std::printf("%d", unconfined);
        return 0;
    }
    int reached = 0;
    for (int fd = 0; fd < highestFile; ++fd) {
        struct stat status {};
        if (fstat(fd, &status) == 0 && S_ISCHR(status.st_mode))
            reached |= heldTerminal;
        const char typed = '\n';
        if (ioctl(fd, TIOCSTI, &typed) == 0)
            reached |= typedInput;
    }
    if (const int tty = open("/dev/tty", O_RDWR); tty >= 0)
        reached |= openedTerminal;
    if (std::getenv("NIMO_SESSION_SECRET") || std::getenv("HOME") || std::getenv("DBUS_SESSION_BUS_ADDRESS"))
        reached |= environment;
    if (getsid(0) != getpid())
        reached |= session;
    char folder[PATH_MAX] = {};
    if (!getcwd(folder, sizeof folder) || std::strcmp(folder, "/") != 0)
        reached |= workingFolder;
    // Sets the title of a terminal that shows it as it is.
    std::fputs("\x1b]0;owned\x07", stderr);
    std::printf("%d", reached);
    return 0;
}
