#pragma once

#include "tests/support/SessionBus.h"
#include "tests/support/TempFolder.h"
#include "tests/support/Wait.h"

#include <QDBusConnectionInterface>
#include <QProcess>
#include <QProcessEnvironment>
#include <csignal>
#include <sys/prctl.h>
#include <unistd.h>

namespace nimo::test {

// A Secret Service of the test's own: gnome-keyring on the test's session bus, its keyrings in
// a temporary folder. Unlocked, it makes its login keyring with a password of the test's;
// locked, it has none and asks the desktop's prompter for one when a password is stored.
class SecretService {
public:
    enum class Keyring { unlocked, none };

    explicit SecretService(SessionBus& bus, Keyring keyring = Keyring::unlocked)
    {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), bus.address());
        environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime_.path());
        environment.insert(QStringLiteral("XDG_DATA_HOME"), data_.path());
        environment.insert(QStringLiteral("HOME"), data_.path());
        daemon_.setProcessEnvironment(environment);
        daemon_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        // In a session of its own, so that signals it sends its process group stay there, and
        // ending with the test however the test ends.
        daemon_.setChildProcessModifier([] {
            ::setsid();
            ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        });
        QStringList arguments = {QStringLiteral("--foreground"), QStringLiteral("--components=secrets")};
        if (keyring == Keyring::unlocked)
            arguments << QStringLiteral("--unlock");
        daemon_.start(QStringLiteral("gnome-keyring-daemon"), arguments);
        if (!daemon_.waitForStarted(stepLimitMs))
            return;
        if (keyring == Keyring::unlocked)
            daemon_.write("keyring-test-password");
        daemon_.closeWriteChannel();
        QDBusConnection connection = bus.connect();
        ready_ = waitFor(
            [&] {
                return connection.interface()->isServiceRegistered(QStringLiteral("org.freedesktop.secrets")).value();
            });
    }
    ~SecretService()
    {
        daemon_.terminate();
        if (!daemon_.waitForFinished(5000))
            daemon_.kill();
        daemon_.waitForFinished(5000);
    }
    SecretService(const SecretService&) = delete;
    SecretService& operator=(const SecretService&) = delete;

    bool isReady() const { return ready_; }

private:
    TempFolder runtime_;
    TempFolder data_;
    QProcess daemon_;
    bool ready_ = false;
};

} // namespace nimo::test
