// Stands in for a reader fault in the decoder program: it confines itself as the decoder does
// and, started by the same runner, reaches for what the program's terminal, environment and
// working folder would give away. Its answer on standard output is what it reached, as bits
// of Reached; on its error output it writes a terminal's escape sequence.
#include "platform/sandbox/Confinement.h"

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>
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

} // namespace

int main()
{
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
