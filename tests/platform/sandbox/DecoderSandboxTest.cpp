// The decoder program as an attacker meets it: a picture that gets past the program's own
// checks, or a fault in a reader, runs inside a process that can read no file but the
// system's fonts, reach no network, start nothing and signal no one.
#include "platform/sandbox/Confinement.h"
#include "platform/sandbox/Sandbox.h"
#include "tests/support/TempFolder.h"
#include "tests/support/TestPictures.h"

#include <QFile>
#include <cstdlib>
#include <gtest/gtest.h>
#include <cerrno>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <thread>
#include <unistd.h>

namespace {

QByteArray svgShowing(const QString& path)
{
    return QStringLiteral("<svg xmlns=\"http://www.w3.org/2000/svg\" xmlns:xlink=\"http://www.w3.org/1999/xlink\" "
                          "width=\"40\" height=\"30\"><image xlink:href=\"%1\" width=\"40\" height=\"30\"/></svg>")
        .arg(path)
        .toUtf8();
}

bool anyRed(const QImage& image)
{
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (qRed(image.pixel(x, y)) > 200 && qAlpha(image.pixel(x, y)) > 200)
                return true;
    return false;
}

// A terminal of the test's own: `input` is the side a program reads and writes, `shown` the
// side that reads what it writes.
struct Terminal {
    int shown = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    int input = grantpt(shown) == 0 && unlockpt(shown) == 0 ? open(ptsname(shown), O_RDWR | O_NOCTTY | O_CLOEXEC) : -1;

    ~Terminal()
    {
        close(input);
        close(shown);
    }
    bool ok() const { return shown >= 0 && input >= 0; }
    QByteArray written() const
    {
        QByteArray bytes;
        char buffer[4096];
        fcntl(shown, F_SETFL, fcntl(shown, F_GETFL) | O_NONBLOCK);
        for (ssize_t got; (got = read(shown, buffer, sizeof buffer)) > 0;)
            bytes.append(buffer, got);
        return bytes;
    }
};

} // namespace

// The decoder is handed the SVG straight, as if it had got past the program's checks: the file
// it names is not drawn, and a FIFO it names does not hold it up.
TEST(DecoderSandbox, APictureInTheDecoderReadsNoFileAndWaitsOnNoFifo)
{
    nimo::test::TempFolder folder;
    const QString secret = nimo::test::secretPicture(folder.file(QStringLiteral("secret.png")));
    ASSERT_FALSE(secret.isEmpty());
    const QString fifo = folder.file(QStringLiteral("pipe"));
    ASSERT_EQ(mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);

    for (const QString& named : {secret, fifo}) {
        SCOPED_TRACE(named.toStdString());
        const auto image = platform::Sandbox::picture(svgShowing(named), QSize(40, 30));
        ASSERT_TRUE(image) << image.error().message.toStdString();
        EXPECT_FALSE(anyRed(*image));
    }
}

namespace {

// What the confined child tried, each a bit of its report when it went wrong.
enum Attempt {
    unconfined = 1 << 0,
    readOutside = 1 << 1,
    fontsUnreadable = 1 << 2,
    wroteFile = 1 << 3,
    openedSocket = 1 << 4,
    startedProcess = 1 << 5,
    signalledOthers = 1 << 6,
    noThread = 1 << 7,
    typedIntoTerminal = 1 << 8,
};

// Confines itself, then tries what a reader fault would; the report goes to `out`, a pipe
// opened before. A program it manages to start replaces it, and then no report comes.
int confinedChild(const std::string& secret, const std::string& readable, int terminal)
{
    // The terminal becomes the child's own, as the program's is when it runs from one.
    setsid();
    ioctl(terminal, TIOCSCTTY, 0);
    const auto confinement = platform::Sandbox::confine({readable});
    if (!confinement.confined())
        return unconfined;
    int wrong = 0;
    if (open(secret.c_str(), O_RDONLY) >= 0)
        wrong |= readOutside;
    if (confinement.landlockAbi > 0 && open((readable + "/font").c_str(), O_RDONLY) < 0)
        wrong |= fontsUnreadable;
    if (open((readable + "/new").c_str(), O_WRONLY | O_CREAT, 0600) >= 0)
        wrong |= wroteFile;
    if (socket(AF_INET, SOCK_STREAM, 0) >= 0 || socket(AF_UNIX, SOCK_STREAM, 0) >= 0 ||
        socket(AF_INET6, SOCK_DGRAM, 0) >= 0)
        wrong |= openedSocket;
    if (const pid_t child = fork(); child == 0)
        _exit(0);
    else if (child > 0)
        wrong |= startedProcess;
    if (kill(getppid(), 0) == 0 || kill(-1, 0) == 0)
        wrong |= signalledOthers;
    const char typed = '\n';
    if (ioctl(terminal, TIOCSTI, &typed) == 0)
        wrong |= typedIntoTerminal;
    bool ran = false;
    std::thread([&] { ran = true; }).join();
    if (!ran)
        wrong |= noThread;
    char* const arguments[] = {const_cast<char*>("/bin/true"), nullptr};
    execv("/bin/true", arguments);
    return wrong;
}

} // namespace

TEST(DecoderSandbox, AConfinedProcessReachesNothingButItsFontsAndKeepsItsThreads)
{
    nimo::test::TempFolder folder;
    const std::string secret = QFile::encodeName(folder.file(QStringLiteral("secret"))).toStdString();
    const std::string readable = QFile::encodeName(folder.file(QStringLiteral("fonts"))).toStdString();
    ASSERT_TRUE(QFile(QString::fromStdString(secret)).open(QIODevice::WriteOnly));
    ASSERT_EQ(mkdir(readable.c_str(), 0700), 0);
    ASSERT_TRUE(QFile(QString::fromStdString(readable + "/font")).open(QIODevice::WriteOnly));

    Terminal terminal;
    ASSERT_TRUE(terminal.ok());
    int report[2];
    ASSERT_EQ(pipe(report), 0);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        close(report[0]);
        const int wrong = confinedChild(secret, readable, terminal.input);
        _exit(write(report[1], &wrong, sizeof wrong) == sizeof wrong ? 0 : 1);
    }
    close(report[1]);
    int wrong = -1;
    const bool reported = read(report[0], &wrong, sizeof wrong) == sizeof wrong;
    close(report[0]);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(reported) << "the confined process started another program";
    EXPECT_EQ(wrong, 0) << "what went wrong, as bits of Attempt";
}

// A reader fault inside the decoder, stood in for by a program that confines itself as the
// decoder does and is started the way the decoder is, while the program runs from a terminal
// (its error output) with a session token in its environment.
TEST(DecoderSandbox, AFaultInTheDecoderReachesNoTerminalNoEnvironmentAndNoWorkingFolder)
{
    Terminal terminal;
    ASSERT_TRUE(terminal.ok());
    const int errorOutput = dup(STDERR_FILENO);
    ASSERT_GE(errorOutput, 0);
    qputenv("NIMO_SESSION_SECRET", "token");
    dup2(terminal.input, STDERR_FILENO);
    const auto reached = platform::Sandbox::run(QStringLiteral(NIMO_HOSTILE_DECODER), {}, {},
                                                {15000, 10, platform::Sandbox::addressSpaceBytes, 16});
    dup2(errorOutput, STDERR_FILENO);
    close(errorOutput);
    qunsetenv("NIMO_SESSION_SECRET");

    ASSERT_TRUE(reached) << reached.error().message.toStdString();
    EXPECT_EQ(reached->toInt(), 0) << "what it reached, as bits: " << reached->toStdString();
    // What it wrote on its error output reaches the terminal, if at all, only as text.
    EXPECT_FALSE(terminal.written().contains('\x1b'));
}
