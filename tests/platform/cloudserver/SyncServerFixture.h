#pragma once

// What the tests of this program share: one throwaway server with six accounts, machines
// signed in to it, and a fixture that waits while running the main queue.

#include "tests/platform/cloudserver/Certificates.h"

#include "platform/cloud/CloudContainer.h"
#include "platform/cloud/CloudServer.h"
#include "platform/cloud/MirroringContainer.h"
#include "platform/dispatch/DispatchDriver.h"
#include "platform/dispatch/Queue.h"
#include "platform/keyring/PasswordSource.h"
#include "platform/notifications/NotificationCenter.h"
#include "platform/objects/Context.h"
#include "platform/objects/Model.h"
#include "platform/objects/PersistentStore.h"
#include "platform/objects/PersistentStoreCoordinator.h"
#include "tests/support/MirroredDevice.h"
#include "tests/support/PostgresServer.h"
#include "tests/support/TempFolder.h"
#include "tests/support/Wait.h"

#include <QRandomGenerator>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <sqlite3.h>

namespace nimo::test::cloudserver {

using namespace platform;

// One cluster for the whole program: starting one takes longer than most tests.
inline std::unique_ptr<PostgresServer>& clusterSlot()
{
    static std::unique_ptr<PostgresServer> server;
    return server;
}

inline PostgresServer& cluster()
{
    auto& server = clusterSlot();
    if (!server) {
        server = std::make_unique<PostgresServer>();
        for (const char* name : {"alice", "bob", "carol", "dave", "nina", "omar"})
            server->addAccount(QString::fromLatin1(name), QStringLiteral("pw-") + QString::fromLatin1(name));
    }
    return *server;
}

struct ClusterEnvironment : ::testing::Environment {
    void TearDown() override { clusterSlot().reset(); }
};
[[maybe_unused]] inline auto* const environment = ::testing::AddGlobalTestEnvironment(new ClusterEnvironment);

// The program's server serving TLS from now on, as a server on another machine does, with a
// certificate for "nimo.test" of a household's own authority: that authority's certificate
// file, empty when the server could not be made to serve TLS.
inline const QString& householdAuthority()
{
    static QTemporaryDir folder;
    static const QString authority =
        makeCertificates(folder.path()) &&
                cluster().serveTls(folder.filePath(QStringLiteral("server.pem")), folder.filePath(QStringLiteral("server.key")))
            ? folder.filePath(QStringLiteral("ca.pem"))
            : QString();
    return authority;
}

// A server's address as a desktop on another machine reaches it: over TLS, to the name its
// certificate is for, signed by the household's own authority.
inline QString overTls(nimo::test::PostgresServer& server, const QString& folder)
{
    EXPECT_TRUE(makeCertificates(folder));
    EXPECT_TRUE(server.serveTls(folder + QStringLiteral("/server.pem"), folder + QStringLiteral("/server.key")))
        << server.error().toStdString();
    return QStringLiteral("postgresql://nimo.test:%1/nimo?hostaddr=127.0.0.1&sslrootcert=%2/ca.pem")
        .arg(server.port())
        .arg(folder);
}

// The titles of the recipes a server holds, in order, joined by commas.
inline QString titlesOnServer(PostgresServer& server)
{
    return server.admin("SELECT string_agg(fields->>'title', ',' ORDER BY fields->>'title') FROM nimo.records;")
               ? server.output()
               : QString();
}

inline std::shared_ptr<CloudContainer> signedIn(const QString& user, const QString& password,
                                                const QString& server = cluster().address())
{
    auto passwords = std::make_shared<MemoryPasswords>();
    const CloudAccount account{user, QString(), server};
    (void)passwords->setPassword(platform::CloudAccount::keyringService, account.passwordKey(), password);
    return std::make_shared<CloudContainer>(QStringLiteral("test.container"), account, passwords);
}

// One machine: its own store files, signed in to the server as one account.
struct Machine : nimo::test::MirroredDevice {
    Machine(const QString& folder, const QString& user, bool withSharedStore = false)
        : MirroredDevice(folder, signedIn(user, QStringLiteral("pw-") + user), withSharedStore)
    {
    }
};

struct SyncServer : ::testing::Test {
    void SetUp() override { ASSERT_TRUE(cluster().ok()) << cluster().error().toStdString(); }

    DispatchDriver driver;
    TempFolder folder;

    // Waits, running the main queue, until a condition holds.
    template<class F> bool eventually(F condition, int ms = nimo::test::stepLimitMs)
    {
        return nimo::test::waitFor(
            [&] {
                driver.runPending();
                return condition();
            },
            ms);
    }
};

inline ManagedObject::Ptr addRecipe(nimo::test::MirroredDevice& machine, const QString& title, const QByteArray& picture = {},
                                    const QString& tag = {}, int storeIndex = 0)
{
    auto recipe = machine.view->insert("Recipe");
    machine.view->assign(recipe, machine.store(storeIndex));
    recipe->setString("title", title);
    if (!picture.isEmpty()) {
        auto image = machine.view->insert("Image");
        machine.view->assign(image, machine.store(storeIndex));
        image->setData("data", picture);
        recipe->addTo("images", image);
    }
    if (!tag.isEmpty()) {
        auto category = machine.view->insert("Tag");
        machine.view->assign(category, machine.store(storeIndex));
        category->setString("title", tag);
        recipe->addTo("tags", category);
    }
    EXPECT_FALSE(machine.view->save());
    return recipe;
}

// A recipe whose notes take `bytes`: long enough, it takes a slow line a while to carry, and
// past the sockets on the way (over TCP they may hold megabytes) sending it waits for the server.
inline ManagedObject::Ptr addNotedRecipe(nimo::test::MirroredDevice& machine, const QString& title, qsizetype bytes)
{
    auto recipe = machine.view->insert("Recipe");
    machine.view->assign(recipe, machine.store(0));
    recipe->setString("title", title);
    recipe->setString("notes", QString(bytes, QLatin1Char('n')));
    EXPECT_FALSE(machine.view->save());
    return recipe;
}

// Runs SQL on a store file beside the program's own connection.
inline bool onStoreFile(const QString& path, const char* sql)
{
    sqlite3* db = nullptr;
    // The program's own connection may be writing: wait for it as its own writers do.
    const bool ran = sqlite3_open_v2(path.toUtf8().constData(), &db, SQLITE_OPEN_READWRITE, nullptr) == SQLITE_OK &&
                     sqlite3_busy_timeout(db, 5000) == SQLITE_OK &&
                     sqlite3_exec(db, sql, nullptr, nullptr, nullptr) == SQLITE_OK;
    sqlite3_close(db);
    return ran;
}

// Bytes that no compression makes smaller, as a photo's are.
inline QByteArray photo(qsizetype size)
{
    QByteArray bytes(size, Qt::Uninitialized);
    QRandomGenerator generator{quint32(size)};
    generator.fillRange(reinterpret_cast<quint32*>(bytes.data()), size / 4);
    return bytes;
}

// Whether every item of a save went.
inline testing::AssertionResult allSaved(const Result<std::vector<CloudServer::ItemResult>>& saved)
{
    if (!saved)
        return testing::AssertionFailure() << saved.error().message.toStdString();
    for (const auto& item : *saved)
        if (item.error)
            return testing::AssertionFailure() << item.recordID.recordName.toStdString() << ": "
                                               << item.error->message.toStdString();
    return testing::AssertionSuccess();
}

inline CloudAccountStatus statusOf(CloudContainer& cloud, std::optional<CloudError>* error = nullptr)
{
    std::optional<CloudAccountStatus> status;
    cloud.accountStatus([&](CloudAccountStatus s, const std::optional<CloudError>& e) {
        status = s;
        if (error)
            *error = e;
    });
    cloud.queue().sync([] {});
    return status.value_or(CloudAccountStatus::CouldNotDetermine);
}

} // namespace nimo::test::cloudserver
