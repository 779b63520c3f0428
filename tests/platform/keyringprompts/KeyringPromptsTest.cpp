// A keyring that asks the user for its password: a prompt the user dismisses is told as
// cancelled, however long the user took. A program of its own, as the keyring library keeps
// the first session bus it met for the life of the process.
#include "platform/keyring/PasswordSource.h"
#include "tests/support/SecretService.h"
#include "tests/support/SessionBus.h"

#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusVirtualObject>
#include <QElapsedTimer>
#include <QScopeGuard>
#include <QThread>
#include <QTimer>
#include <atomic>
#include <chrono>
#include <csignal>
#include <gtest/gtest.h>

using namespace platform;
using nimo::test::SecretService;
using nimo::test::SessionBus;

namespace {

const QString service = QStringLiteral("Nimo keyring prompt test");
const QString prompterService = QStringLiteral("org.gnome.keyring.SystemPrompter");
const QString prompterPath = QStringLiteral("/org/gnome/keyring/Prompter");
const QString callbackInterface = QStringLiteral("org.gnome.keyring.internal.Prompter.Callback");

// The desktop's prompter, which gnome-keyring asks to show its password prompts, with a user
// before it who presses Cancel once `hold` has passed.
class CancellingUser final : public QDBusVirtualObject {
public:
    explicit CancellingUser(std::chrono::milliseconds hold) : hold_(hold) { }

    QString introspect(const QString&) const override { return {}; }

    bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override
    {
        connection.send(message.createReply());
        const QString caller = message.service();
        const QString callback = qvariant_cast<QDBusObjectPath>(message.arguments().value(0)).path();
        const auto tell = [connection, caller, callback](const QString& member, const QList<QVariant>& arguments) {
            QDBusMessage call = QDBusMessage::createMethodCall(caller, callback, callbackInterface, member);
            call.setArguments(arguments);
            QDBusConnection(connection).send(call);
        };
        const QList<QVariant> ready = {QString(), QVariant::fromValue(QVariantMap()), QString()};
        const QList<QVariant> cancel = {QStringLiteral("no"), QVariant::fromValue(QVariantMap()), QString()};
        if (message.member() == QLatin1String("BeginPrompting"))
            tell(QStringLiteral("PromptReady"), ready);
        else if (message.member() == QLatin1String("PerformPrompt")) {
            shown = true;
            QTimer::singleShot(hold_, Qt::PreciseTimer, this,
                               [tell, cancel] { tell(QStringLiteral("PromptReady"), cancel); });
        } else if (message.member() == QLatin1String("StopPrompting"))
            tell(QStringLiteral("PromptDone"), {});
        return true;
    }

    std::atomic<bool> shown = false;

private:
    std::chrono::milliseconds hold_;
};

// The user on the test's bus, answering on a thread of its own while the test waits for the
// keyring.
class Prompter {
public:
    Prompter(SessionBus& bus, std::chrono::milliseconds hold)
        : connection_(bus.connect()), user_(new CancellingUser(hold))
    {
        thread_.start();
        user_->moveToThread(&thread_);
        registered_ = connection_.registerVirtualObject(prompterPath, user_, QDBusConnection::SingleNode) &&
                      connection_.registerService(prompterService);
    }
    ~Prompter()
    {
        connection_.unregisterService(prompterService);
        connection_.unregisterObject(prompterPath);
        QMetaObject::invokeMethod(
            user_, [user = user_] { delete user; }, Qt::BlockingQueuedConnection);
        thread_.quit();
        thread_.wait();
    }

    bool isRegistered() const { return registered_; }
    bool wasShown() const { return user_->shown; }

private:
    QDBusConnection connection_;
    QThread thread_;
    CancellingUser* user_;
    bool registered_ = false;
};

} // namespace

TEST(KeyringPrompts, ADismissedPromptIsToldAsCancelledHoweverLongTheUserTook)
{
    SessionBus bus;
    ASSERT_TRUE(bus.isRunning());
    qputenv("DBUS_SESSION_BUS_ADDRESS", bus.address().toUtf8());
    // No login keyring yet: storing a password asks for one.
    SecretService secrets(bus, SecretService::Keyring::none);
    // GLib ends a process whose session bus goes away (it raises SIGTERM); this one goes away
    // with the test, on purpose.
    const auto quiet = qScopeGuard([] { std::signal(SIGTERM, SIG_IGN); });
    ASSERT_TRUE(secrets.isReady());
    const auto keyring = PasswordSource::keyring();
    const auto expectCancelled = [](const Result<void>& stored) {
        ASSERT_FALSE(stored.ok());
        EXPECT_EQ(stored.error().code, PasswordSource::cancelled) << stored.error().message.toStdString();
        EXPECT_EQ(stored.error().message.toStdString(), "The keyring's password prompt was cancelled.");
    };

    {
        SCOPED_TRACE("no prompter to show the prompt: the keyring dismisses it at once");
        expectCancelled(keyring->setPassword(service, "alice", "pw-alice"));
    }
    {
        SCOPED_TRACE("a user who keeps the prompt open past the keyring's own patience, then cancels");
        const auto hold = std::chrono::seconds(PasswordSource::answerPatienceSeconds + 5);
        Prompter prompter(bus, hold);
        ASSERT_TRUE(prompter.isRegistered());
        QElapsedTimer clock;
        clock.start();
        expectCancelled(keyring->setPassword(service, "alice", "pw-alice"));
        EXPECT_TRUE(prompter.wasShown());
        EXPECT_GE(clock.elapsed(), std::chrono::milliseconds(hold).count()) << "the caller waited for the user";
    }
}
