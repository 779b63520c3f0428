// One desktop that two people sign in to in turn, on the sync page, against a sync server.
#include "app/preferences/PreferencesController.h"
#include "app/preferences/SyncPrefsViewController.h"
#include "app/store/RecipeObject.h"
#include "framework/model/Settings.h"
#include "framework/ui/MessageViews.h"
#include "platform/cloud/CloudContainer.h"
#include "platform/cloud/MirroringContainer.h"
#include "platform/defaults/Defaults.h"
#include "platform/dispatch/Queue.h"
#include "platform/objects/PersistentStore.h"
#include "tests/app/preferences/PrefsTesting.h"
#include "tests/app/store/store/PageSource.h"
#include "tests/app/store/store/StoreFixture.h"
#include "tests/support/PostgresServer.h"
#include "tests/support/Wait.h"

#include <QApplication>

using namespace nimo;
using namespace nimo::test;
using platform::CloudAccount;
using platform::CloudContainer;

namespace {

// Pairs the desktop's store with a real sync server that is started once for the suite. What one
// test writes to the server is still there for the next, so the tests keep to different accounts:
// anna and ben in one, cleo in the other.
class TwoAccountsTest : public StoreFixture {
protected:
    static void SetUpTestSuite()
    {
        // Each password is the account name followed by "-secret", a pattern that the sign-in and
        // the direct saves below build again for themselves.
        server = new PostgresServer;
        for (const char* name : {"anna", "ben", "cleo"})
            server->addAccount(QString::fromLatin1(name), QString::fromLatin1(name) + QStringLiteral("-secret"));
    }
    static void TearDownTestSuite()
    {
        delete server;
        server = nullptr;
    }

    void SetUp() override
    {
        ASSERT_TRUE(server->ok()) << server->error().toStdString();
        StoreFixture::SetUp();
        if (const auto accounts = platform::Defaults::suite(QStringLiteral("accounts")))
            for (const char* key : {"cloud.user", "cloud.server", "cloud.database"})
                accounts->remove(QString::fromLatin1(key));
        // The desktop as it starts before anyone signed in, with the keyring the page writes to.
        CloudContainer::setDefault(
            std::make_shared<CloudContainer>(QStringLiteral("nimo.test"), CloudAccount{}, testing.passwords));
        // Collects the message of each refused change for the tests to compare. The observer lasts
        // as long as its token, and it captures this fixture, so the token is given up first in
        // teardown.
        refusals = platform::NotificationCenter::default_().addObserver(
            Store::changesRefusedNotification, &Store::shared(),
            [this](const platform::Notification& note) { told << note.userInfo.value("message").toString(); });
    }
    void TearDown() override
    {
        refusals.reset();
        StoreFixture::TearDown();
        CloudContainer::setDefault(nullptr);
    }

    // Runs the cloud's queue, the stores and the main queue until the condition holds.
    bool until(const std::function<bool()>& done)
    {
        // Up to 300 rounds with a 5 ms sleep, at least 1.5 seconds when the condition never holds.
        // The container is asked of the store in every round, because signing in changes the
        // account it works for.
        for (int round = 0; round < 300; ++round) {
            if (done())
                return true;
            Store::shared().cloudContainer()->queue().sync([] {});
            QCoreApplication::processEvents();
            settle();
            QThread::msleep(5);
        }
        return done();
    }

    // Signs in on the page as the user does.
    void signIn(SyncPrefsViewController& page, const QString& user)
    {
        type(page, QStringLiteral("cloud.server"), server->address());
        type(page, QStringLiteral("cloud.user"), user);
        type(page, QStringLiteral("cloud.password"), user + QStringLiteral("-secret"));
        page.select(QStringLiteral("cloud.account.save"));
        // The new name alone isn't enough: the store must also have the account and have found it
        // available, or a test would start saving before the server has let the user in.
        ASSERT_TRUE(until([&] {
            return Store::shared().cloudContainer()->account().userName == user && Store::shared().hasCloudAccount() &&
                   Store::shared().accountStatus() == platform::CloudAccountStatus::Available;
        }));
        EXPECT_TRUE(testing.alerts.isEmpty());
    }

    // The recipes the desktop shows.
    static QStringList titles()
    {
        // Only the private store is read, and the titles are sorted because the fetch asks for no
        // order. A recipe without a title appears as an empty string instead of being dropped.
        auto request = RecipeObject::fetchRequest();
        request.affectedStores = std::vector{Store::shared().privatePersistentStore()};
        QStringList shown;
        for (const auto& recipe : view()->fetch<RecipeObject>(request).objects)
            shown << recipe->title().value_or(QString());
        shown.sort();
        return shown;
    }

    void edit(const QString& id, const QString& title)
    {
        // The recipe must already be on this desktop; one that comes from the server has to be
        // awaited before it is edited.
        auto recipe = pantry::Recipe::storeReader()->existingRecipe(id);
        ASSERT_TRUE(recipe) << id.toStdString();
        recipe->setTitle(title);
        ASSERT_EQ(save(recipe), std::nullopt);
    }

    void sync()
    {
        // The condition never holds, so all rounds run and changes can travel in both directions.
        // Callers may then read the server directly.
        Store::shared().persistentContainer().synchronize();
        until([] { return false; });
    }

    // The titles of an account's recipes on the server.
    static QString onServer(const char* owner)
    {
        // Asks as the administrator, who can read the records of any account. The titles come back
        // sorted and joined by commas, such as "Anna's bread,Anna's soup", so a comparison covers
        // the whole collection at once.
        EXPECT_TRUE(server->admin(QByteArray("SELECT string_agg(fields->>'title', ',' ORDER BY fields->>'title')"
                                             " FROM nimo.records WHERE type = 'RecipeObject' AND owner = '") +
                                  owner + "';"));
        return server->output();
    }

    // A recipe saved from another device of the account, straight to the server.
    static void savedElsewhere(const char* user, const char* id, const char* title)
    {
        // Runs under the user's own account with a device name of its own, such as "ben-phone", so
        // the desktop meets the record as another device's. The title sits inside an SQL string,
        // hence the doubled quotes: "Ben's pie" is sent as "Ben''s pie".
        ASSERT_TRUE(server->asAccount(
            QString::fromLatin1(user), QString::fromLatin1(user) + QStringLiteral("-secret"),
            QStringLiteral("SELECT o_status FROM nimo.save_records('%1-phone', '[{\"owner\": \"%1\", \"zone\":"
                           " \"objects.mirror\", \"name\": \"%2\", \"type\": \"RecipeObject\", \"fields\":"
                           " {\"id\": \"%2\", \"title\": \"%3\"}}]');")
                .arg(QString::fromLatin1(user), QString::fromLatin1(id), QString::fromLatin1(title).replace("'", "''"))
                .toUtf8()));
        EXPECT_EQ(server->output(), QStringLiteral("0"));
    }

    static PostgresServer* server;
    PrefsTesting testing;
    QStringList told;
    platform::NotificationCenter::Token refusals;
};

PostgresServer* TwoAccountsTest::server = nullptr;

} // namespace

TEST_F(TwoAccountsTest, EachAccountKeepsItsOwnCollectionAndDeviceAndEveryRefusalIsTold)
{
    // Saved before anybody signs in here, so the pie can reach the desktop only from the server.
    savedElsewhere("ben", "b-1", "Ben's pie");
    PreferencesController sheet;
    auto* page = openPage<SyncPrefsViewController>(sheet);
    signIn(*page, QStringLiteral("anna"));
    ASSERT_EQ(save(pageRecipe(QStringLiteral("a-1"), QStringLiteral("Anna's soup"))), std::nullopt);
    ASSERT_EQ(save(pageRecipe(QStringLiteral("a-2"), QStringLiteral("Anna's bread"))), std::nullopt);
    sync();
    EXPECT_EQ(onServer("anna"), QStringLiteral("Anna's bread,Anna's soup"));

    // Ben on the same desktop sees his collection alone, and his edits reach the server.
    signIn(*page, QStringLiteral("ben"));
    EXPECT_TRUE(until([] { return titles() == QStringList{"Ben's pie"}; })) << titles().join(", ").toStdString();
    edit(QStringLiteral("b-1"), QStringLiteral("Ben's apple pie"));
    sync();
    EXPECT_EQ(onServer("ben"), QStringLiteral("Ben's apple pie"));
    EXPECT_EQ(onServer("anna"), QStringLiteral("Anna's bread,Anna's soup"));

    // Anna again: her own collection, with what she saved elsewhere meanwhile.
    savedElsewhere("anna", "a-3", "Anna's cake");
    signIn(*page, QStringLiteral("anna"));
    EXPECT_TRUE(until([] {
        return titles() == QStringList{"Anna's bread", "Anna's cake", "Anna's soup"};
    })) << titles().join(", ").toStdString();
    edit(QStringLiteral("a-1"), QStringLiteral("Anna's tomato soup"));
    sync();
    EXPECT_EQ(onServer("anna"), QStringLiteral("Anna's bread,Anna's cake,Anna's tomato soup"));
    EXPECT_EQ(onServer("ben"), QStringLiteral("Ben's apple pie"));
    // Up to here the changes of account and the edits after them caused no refusal, so the single
    // message counted below belongs to the change that follows.
    EXPECT_EQ(told, QStringList());

    // A change the server refuses as a whole is told, and the desktop's copy is the server's.
    ASSERT_TRUE(server->admin("UPDATE nimo.devices SET account = 'ben' WHERE account = 'anna';"));
    // Anna's devices are now entered under ben, so this save arrives from a device that isn't hers
    // and is refused. The desktop shows "Anna's rye bread" only until the server's "Anna's bread"
    // replaces it.
    edit(QStringLiteral("a-2"), QStringLiteral("Anna's rye bread"));
    sync();
    ASSERT_EQ(told.size(), 1);
    EXPECT_TRUE(told[0].contains(QStringLiteral("saves for another account"))) << told[0].toStdString();
    EXPECT_TRUE(until([] {
        return titles() == QStringList{"Anna's bread", "Anna's cake", "Anna's tomato soup"};
    })) << titles().join(", ").toStdString();
    EXPECT_EQ(onServer("anna"), QStringLiteral("Anna's bread,Anna's cake,Anna's tomato soup"));
}

TEST_F(TwoAccountsTest, AnAccountWithNoConnectionLeftIsToldSoAndSyncsWhenTriedAgainOnceOneIsFree)
{
    // Cleo's other desktop holds every connection the server allows her account: the two a
    // desktop holds.
    ASSERT_TRUE(server->admin("ALTER ROLE cleo CONNECTION LIMIT 2;"));
    QProcess elsewhere[2];
    for (QProcess& session : elsewhere) {
        server->openAccountSession(session, QStringLiteral("cleo"), QStringLiteral("cleo-secret"));
        // An answer to a query proves that the session is logged in and holds its connection.
        // Output may arrive in pieces, so it is gathered until the word appears.
        session.write("SELECT 'connected';\n");
        QByteArray said;
        ASSERT_TRUE(waitFor([&] { return (said += session.readAll()).contains("connected"); })) << said.data();
    }

    PreferencesController sheet;
    auto* page = openPage<SyncPrefsViewController>(sheet);
    // The form is filled in by hand because the sign-in helper insists on an available account,
    // which this one can't be yet.
    type(*page, QStringLiteral("cloud.server"), server->address());
    type(*page, QStringLiteral("cloud.user"), QStringLiteral("cleo"));
    type(*page, QStringLiteral("cloud.password"), QStringLiteral("cleo-secret"));
    page->select(QStringLiteral("cloud.account.save"));
    // The warning comes and goes while the queues run, so a missing one reads as an empty title.
    const auto warning = [&] { return page->warningView() ? page->warningView()->titleLabel()->text() : QString(); };
    EXPECT_TRUE(until([&] {
        return warning() == QStringLiteral("The sync server allows your account no more connections.");
    })) << warning().toStdString();
    for (const QSize size : {QSize(700, 900), QSize(320, 640)}) {
        sheet.resize(size);
        QApplication::processEvents();
        ASSERT_TRUE(page->warningView());
        EXPECT_TRUE(page->warningView()->isVisible());
        pantry::Label* text = page->warningView()->textLabel();
        EXPECT_TRUE(text->text().contains(QStringLiteral("other desktops")));
        EXPECT_LE(text->heightForWidth(text->width()), text->height()) << "read whole at " << size.width();
    }
    // Saved while the server is out of reach: the recipe has to be kept on the desktop and go up
    // with the later retry.
    ASSERT_EQ(save(pageRecipe(QStringLiteral("c-1"), QStringLiteral("Cleo's stew"))), std::nullopt);

    // Once the other desktop lets its connections go, trying again syncs and the warning goes.
    for (QProcess& session : elsewhere) {
        // Closing its input ends the session, and waiting for the process to finish keeps the
        // retry from starting while the connections are still held.
        session.closeWriteChannel();
        ASSERT_TRUE(session.waitForFinished(stepLimitMs));
    }
    QTest::mouseClick(page->warningView()->actionButton(), Qt::LeftButton);
    // Status, page and server must all agree. The server is read as the administrator, so the
    // question doesn't use up one of cleo's two connections.
    EXPECT_TRUE(until([&] {
        return Store::shared().accountStatus() == platform::CloudAccountStatus::Available && !page->warningView() &&
               onServer("cleo") == QStringLiteral("Cleo's stew");
    })) << warning().toStdString() << " " << onServer("cleo").toStdString();
    EXPECT_TRUE(testing.alerts.isEmpty());
}
