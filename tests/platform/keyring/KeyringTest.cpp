#include "platform/keyring/PasswordSource.h"
#include "tests/support/SecretService.h"
#include "tests/support/SessionBus.h"

#include <QScopeGuard>
#include <csignal>
#include <gtest/gtest.h>
#include <thread>

using namespace platform;
using nimo::test::SecretService;
using nimo::test::SessionBus;

namespace {

const QString service = QStringLiteral("Nimo keyring test");

} // namespace

TEST(Keyring, ReadsAndWritesFromManyThreadsAtOnceAllAnswer)
{
    SessionBus bus;
    ASSERT_TRUE(bus.isRunning());
    // The program's own connections to the session bus go to this one.
    qputenv("DBUS_SESSION_BUS_ADDRESS", bus.address().toUtf8());
    SecretService secrets(bus);
    // GLib ends a process whose session bus goes away (it raises SIGTERM); this one goes away
    // with the test, on purpose.
    const auto quiet = qScopeGuard([] { std::signal(SIGTERM, SIG_IGN); });
    ASSERT_TRUE(secrets.isReady());
    const auto keyring = PasswordSource::keyring();
    ASSERT_TRUE(keyring->setPassword(service, "alice", "pw-alice").ok());
    ASSERT_TRUE(keyring->setPassword(service, "bob", "pw-bob").ok());

    // Two readers and a writer at once, each on a thread of its own as the app's queues are.
    for (int round = 0; round < 4; ++round) {
        std::vector<QString> failures;
        std::mutex mutex;
        const auto note = [&](const QString& what) {
            std::lock_guard lock(mutex);
            failures.push_back(what);
        };
        const auto reader = [&](const QString& account) {
            for (int i = 0; i < 5; ++i) {
                const auto read = keyring->password(service, account);
                if (!read || *read != QStringLiteral("pw-") + account)
                    note(account + QStringLiteral(": ") + (read ? *read : read.error().message));
            }
        };
        std::thread first(reader, QStringLiteral("alice"));
        std::thread second(reader, QStringLiteral("bob"));
        std::thread writer([&] {
            if (const auto written = keyring->setPassword(service, "carol", QStringLiteral("pw-carol-%1").arg(round));
                !written)
                note(QStringLiteral("carol: ") + written.error().message);
        });
        first.join();
        second.join();
        writer.join();
        EXPECT_TRUE(failures.empty()) << "round " << round << ": " << failures.front().toStdString();
        const auto carol = keyring->password(service, "carol");
        ASSERT_TRUE(carol.ok()) << carol.error().message.toStdString();
        EXPECT_EQ(*carol, QStringLiteral("pw-carol-%1").arg(round));
    }

    ASSERT_TRUE(keyring->removePassword(service, "carol").ok());
    const auto gone = keyring->password(service, "carol");
    ASSERT_FALSE(gone.ok());
    EXPECT_EQ(gone.error().code, PasswordSource::notFound);
}
