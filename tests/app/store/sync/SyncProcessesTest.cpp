#include "app/store/LocalStore.h"
#include "app/store/RecipeObject.h"
#include "app/store/RecipePersistence.h"
#include "app/store/Store.h"
#include "framework/model/Settings.h"
#include "platform/cloud/CloudContainer.h"
#include "platform/cloud/MirroringContainer.h"
#include "platform/dispatch/Queue.h"
#include "platform/keyring/PasswordSource.h"
#include "platform/objects/Context.h"
#include "tests/app/store/store/PageSource.h"
#include "tests/support/PostgresServer.h"
#include "tests/support/TempFolder.h"
#include "tests/support/ThrottlingRelay.h"
#include "tests/support/Wait.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QImage>
#include <QProcess>
#include <QTcpServer>
#include <QTextStream>
#include <QtEndian>
#include <gtest/gtest.h>
#include <iostream>

using namespace nimo;
using namespace nimo::test;

namespace {

const char* const homeVariable = "NIMO_SYNC_DEVICE_HOME";
const char* const answerMark = "@@ ";

// The device side, run in a process of its own by the tests below: a store signed in to the
// server, driven by one command a line on standard input, one answer a line on standard output.
class DeviceCommands {
public:
    DeviceCommands()
    {
        // A save whose answer is lost goes again sooner, as the test asks.
        if (const double seconds = qEnvironmentVariable("NIMO_SYNC_UNSURE_SECONDS").toDouble(); seconds > 0)
            platform::MirroringContainer::unsureSaveSeconds = seconds;
        auto passwords = std::make_shared<platform::MemoryPasswords>();
        const platform::CloudAccount account{qEnvironmentVariable("NIMO_SYNC_USER"), QString(),
                                             qEnvironmentVariable("NIMO_SYNC_SERVER")};
        (void)passwords->setPassword(platform::CloudAccount::keyringService, account.passwordKey(),
                                     qEnvironmentVariable("NIMO_SYNC_PASSWORD"));
        platform::CloudContainer::setDefault(
            std::make_shared<platform::CloudContainer>(QStringLiteral("nimo.test"), account, passwords));
        RecipePersistence::install();
        store().persistentContainer();
        LocalStore::shared();
        refusals_ = platform::NotificationCenter::default_().addObserver(
            Store::changesRefusedNotification, &store(), [this](const platform::Notification& note) {
                ++refused_;
                told_ << note.userInfo.value(QStringLiteral("message")).toString();
            });
        for (const QString& name : {Store::keptChangesSentNotification, Store::listeningChangedNotification})
            notes_.push_back(platform::NotificationCenter::default_().addObserver(
                name, &store(), [this](const platform::Notification& note) {
                    told_ << note.userInfo.value(QStringLiteral("message")).toString();
                }));
        settle();
    }

    static Store& store() { return Store::shared(); }

    // Lets queued work run: the cloud's answers come back through the main queue.
    static void settle(int ms = 300)
    {
        waitFor([] { return false; }, ms);
        store().backgroundContext()->performAndWait([] {});
        waitFor([] { return false; }, 50);
    }

    static QString describe(const QString& id)
    {
        const auto recipe = RecipeObject::find(id);
        if (!recipe)
            return QStringLiteral("none");
        return QStringLiteral("%1|%2|%3")
            .arg(recipe->title().value_or(QString()), recipe->categories().join(QLatin1Char(',')))
            .arg(recipe->allImages().size());
    }

    static bool picturesCame(const QString& id)
    {
        const auto recipe = RecipeObject::find(id);
        return recipe && std::ranges::all_of(recipe->orderedImages(), [](const auto& image) {
                   return !image->data(QStringLiteral("data")).value_or(QByteArray()).isEmpty();
               });
    }

    static pantry::Image picture(QColor color)
    {
        QImage image(8, 6, QImage::Format_RGB32);
        image.fill(color);
        QByteArray bytes;
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly);
        image.save(&buffer, "PNG");
        return *pantry::Image::with(bytes);
    }

    QString run(const QStringList& words)
    {
        const QString& verb = words.value(0);
        if (verb == QLatin1String("save")) {
            pantry::Recipe::saving()->save(
                pageRecipe(words.value(1), words.value(2), {words.value(3)}, {picture(QColor(words.value(4)))}),
                nullptr);
            settle();
            return describe(words.value(1));
        }
        if (verb == QLatin1String("title")) {
            auto recipe = pantry::Recipe::storeReader()->existingRecipe(words.value(1));
            if (!recipe)
                return QStringLiteral("none");
            recipe->setTitle(words.value(2));
            pantry::Recipe::saving()->save(recipe, nullptr);
            settle();
            return describe(words.value(1));
        }
        if (verb == QLatin1String("picture")) {
            auto recipe = pantry::Recipe::storeReader()->existingRecipe(words.value(1));
            if (!recipe)
                return QStringLiteral("none");
            auto images = recipe->images();
            images << picture(QColor(words.value(2)));
            recipe->setImages(images);
            pantry::Recipe::saving()->save(recipe, nullptr);
            settle();
            return describe(words.value(1));
        }
        if (verb == QLatin1String("notes")) {
            auto recipe = pantry::Recipe::storeReader()->existingRecipe(words.value(1));
            if (!recipe)
                return QStringLiteral("none");
            recipe->setNotes(QString(words.value(2).toInt(), QLatin1Char('n')));
            pantry::Recipe::saving()->save(recipe, nullptr);
            settle();
            return describe(words.value(1));
        }
        if (verb == QLatin1String("delete")) {
            auto recipe = pantry::Recipe::storeReader()->existingRecipe(words.value(1));
            if (recipe)
                pantry::Recipe::saving()->delete_(recipe);
            settle();
            return describe(words.value(1));
        }
        // Every recipe and picture the store holds, whether a recipe holds the picture or not.
        if (verb == QLatin1String("holds")) {
            waitFor(
                [&] {
                    store().backgroundContext()->performAndWait([] {});
                    return holds() == words.value(1);
                });
            return holds();
        }
        // The n-th thing the user was told of the server's refusals and of what went later.
        if (verb == QLatin1String("told")) {
            const int nth = words.value(1).toInt();
            waitFor([&] { return told_.size() >= nth; });
            return told_.value(nth - 1, QStringLiteral("nothing"));
        }
        // A recipe by its title, once its pictures, which come after it, came too.
        if (verb == QLatin1String("wait")) {
            const QString wanted = words.value(2);
            waitFor(
                [&] {
                    store().backgroundContext()->performAndWait([] {});
                    return describe(words.value(1)).section(QLatin1Char('|'), 0, 0) == wanted &&
                           picturesCame(words.value(1));
                });
            return describe(words.value(1));
        }
        // A library of recipes with a picture each, saved at once as an import saves it.
        if (verb == QLatin1String("library")) {
            if (!saveLibrary(words.value(1).toInt()))
                return QStringLiteral("not saved");
            settle();
            return holds();
        }
        if (verb == QLatin1String("apart"))
            return apart();
        if (verb == QLatin1String("describe"))
            return describe(words.value(1));
        if (verb == QLatin1String("share"))
            return share();
        if (verb == QLatin1String("check")) {
            std::optional<bool> done;
            store().checkShareStatus([&](const auto&) { done = true; });
            waitFor([&] { return done.has_value(); });
            return QString::number(pantry::Settings::shared().iCloudContainer());
        }
        if (verb == QLatin1String("invite")) {
            std::optional<QString> link;
            store().makeInvitation(
                words.value(1) == QLatin1String("rw"), true,
                [&](const platform::Result<QString>& made) { link = made ? *made : QStringLiteral("failed"); });
            waitFor([&] { return link.has_value(); });
            return link.value_or(QStringLiteral("timeout"));
        }
        if (verb == QLatin1String("accept")) {
            std::optional<bool> accepted;
            store().acceptInvitation(words.value(1), [&](const platform::Result<void>& r) { accepted = r.ok(); });
            waitFor([&] { return accepted.has_value(); });
            settle(500);
            return QStringLiteral("%1 %2")
                .arg(accepted.value_or(false) ? "accepted" : "refused")
                .arg(pantry::Settings::shared().iCloudContainer());
        }
        if (verb == QLatin1String("permission"))
            return permission(words.value(1), words.value(2) == QLatin1String("rw"));
        if (verb == QLatin1String("refused"))
            return QString::number(refused_);
        return QStringLiteral("unknown command");
    }

private:
    QString share()
    {
        std::optional<Store::SharingSheet> sheet;
        store().manageShare(nullptr, [&](const Store::SharingSheet& s) { sheet = s; });
        waitFor([&] { return sheet.has_value(); });
        if (!sheet || !sheet->prepare)
            return QStringLiteral("no sheet");
        std::optional<bool> made;
        sheet->prepare([&](const auto&, const auto& share, auto, const auto&) { made = share.has_value(); });
        waitFor([&] { return made.has_value(); });
        return run({QStringLiteral("check")});
    }

    QString permission(const QString& user, bool readWrite)
    {
        run({QStringLiteral("check")});
        auto share = store().share();
        if (!share || !share->participant(user))
            return QStringLiteral("no such participant");
        share->participant(user)->permission = readWrite ? platform::CloudParticipant::Permission::ReadWrite
                                                         : platform::CloudParticipant::Permission::ReadOnly;
        std::optional<bool> saved;
        store().cloudContainer()->privateCloudDatabase().modifyRecords(
            {*share}, {}, platform::CloudDatabase::SavePolicy::ChangedKeys, {}, {},
            [&](const std::optional<platform::CloudError>& error) { saved = !error; });
        waitFor([&] { return saved.has_value(); });
        return saved.value_or(false) ? QStringLiteral("saved") : QStringLiteral("failed");
    }

    static bool saveLibrary(int count)
    {
        auto background = store().backgroundContext();
        const auto active = store().activePersistentStore();
        bool saved = false;
        background->performAndWait([&] {
            for (int i = 0; i < count; ++i) {
                auto recipe = background->insert<RecipeObject>(QStringLiteral("RecipeObject"));
                recipe->setString(QStringLiteral("id"), QStringLiteral("lib-%1").arg(i));
                recipe->setString(QStringLiteral("title"), QStringLiteral("Dish %1").arg(i));
                background->assign(recipe, active);
                recipe->setImages(
                    RecipeImageObject::objects({picture(QColor(i % 256, i / 256, 7))}, *background, active));
            }
            saved = Store::saveContext(*background).ok();
        });
        return saved;
    }

    // The recipes without a picture and the pictures without a recipe.
    static QString apart()
    {
        const auto all = [](const char* entity) {
            return store().viewContext()->fetch(platform::FetchRequest(QString::fromLatin1(entity))).objects;
        };
        int bare = 0;
        int loose = 0;
        for (const auto& recipe : all("RecipeObject"))
            bare += recipe->countOf(QStringLiteral("images")) == 0 ? 1 : 0;
        for (const auto& image : all("RecipeImageObject"))
            loose += image->toOne(QStringLiteral("recipe")) ? 0 : 1;
        return QStringLiteral("%1/%2").arg(bare).arg(loose);
    }

    static QString holds()
    {
        const auto count = [](const char* entity) {
            platform::FetchRequest request{QString::fromLatin1(entity)};
            request.affectedStores = std::vector{store().privatePersistentStore()};
            return store().viewContext()->fetch(request).objects.size();
        };
        return QStringLiteral("%1/%2").arg(count("RecipeObject")).arg(count("RecipeImageObject"));
    }

    int refused_ = 0;
    QStringList told_;
    platform::NotificationCenter::Token refusals_;
    std::vector<platform::NotificationCenter::Token> notes_;
};

// One device process as the test sees it.
class Device {
public:
    Device(const QString& home, const QString& user, const QString& password, const QString& server)
    {
        auto environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QString::fromLatin1(homeVariable), home);
        environment.insert(QStringLiteral("NIMO_SYNC_USER"), user);
        environment.insert(QStringLiteral("NIMO_SYNC_PASSWORD"), password);
        environment.insert(QStringLiteral("NIMO_SYNC_SERVER"), server);
        process_.setProcessEnvironment(environment);
        process_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        process_.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--gtest_filter=SyncDevice.*")});
        process_.waitForStarted(stepLimitMs);
    }

    ~Device()
    {
        process_.write("quit\n");
        if (!process_.waitForFinished(20000))
            process_.kill();
    }

    // Ends the process at once, as a crash or a power cut would.
    void kill()
    {
        process_.kill();
        process_.waitForFinished(stepLimitMs);
    }

    // The answer to one command; other lines of the device's output are not answers.
    std::string ask(const QString& command)
    {
        process_.write(command.toUtf8() + '\n');
        for (;;) {
            while (!process_.canReadLine())
                if (!process_.waitForReadyRead(2 * stepLimitMs))
                    return "no answer";
            const QByteArray line = process_.readLine().trimmed();
            if (line.startsWith(answerMark))
                return line.mid(int(qstrlen(answerMark))).toStdString();
        }
    }

private:
    QProcess process_;
};

class SyncProcesses : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        server = new PostgresServer;
        server->addAccount(QStringLiteral("alice"), QStringLiteral("alice-secret"));
        server->addAccount(QStringLiteral("bob"), QStringLiteral("bob-secret"));
        for (const char* name : {"carl", "dora", "erik", "fay", "gus", "hal", "ida", "jon"})
            server->addAccount(QString::fromLatin1(name), QString::fromLatin1(name) + QStringLiteral("-secret"));
    }
    static void TearDownTestSuite()
    {
        delete server;
        server = nullptr;
    }
    void SetUp() override { ASSERT_TRUE(server->ok()) << server->error().toStdString(); }

    std::unique_ptr<Device> device(const QString& name, const QString& user, const QString& address = server->address())
    {
        return std::make_unique<Device>(folder.file(name), user, user + QStringLiteral("-secret"), address);
    }

    // Waits until the administrator's query answers as expected; the answer that ended the
    // wait, not a later one: what the server holds for a moment is not what it is left with.
    static QString onServer(const QByteArray& sql, const QString& expected)
    {
        std::optional<QString> answer;
        waitFor([&] {
            if (answer != expected && server->admin(sql))
                answer = server->output();
            return answer == expected;
        });
        return answer.value_or(server->output());
    }

    // The account's records of a type on the server, by their title or their count.
    static QByteArray titles(const char* account)
    {
        return QByteArray("SELECT coalesce(string_agg(fields->>'title', ',' ORDER BY fields->>'title'), '') FROM "
                          "nimo.records WHERE type = 'RecipeObject' AND owner = '") +
               account + "';";
    }
    static QByteArray pictures(const char* account)
    {
        return QByteArray("SELECT count(*) FROM nimo.records WHERE type = 'RecipeImageObject' AND owner = '") +
               account + "';";
    }

    // Holds the account to what it stores now: each further record is refused.
    static void holdToWhatItStores(const char* account)
    {
        ASSERT_TRUE(server->admin(QByteArray("INSERT INTO nimo.limits (account, name, value) SELECT '") + account +
                                  "', 'records', count(*) FROM nimo.records WHERE owner = '" + account + "';"))
            << server->output().toStdString();
    }
    static void raiseLimits(const char* account)
    {
        ASSERT_TRUE(server->admin(QByteArray("DELETE FROM nimo.limits WHERE account = '") + account + "';"));
    }

    static PostgresServer* server;
    TempFolder folder;
};

PostgresServer* SyncProcesses::server = nullptr;

// A row of the server's, declared a gigabyte long.
QByteArray endlessRow()
{
    const quint32 length = qToBigEndian(quint32(1) << 30);
    return QByteArray("D") + QByteArray(reinterpret_cast<const char*>(&length), sizeof length);
}

} // namespace

TEST(SyncDevice, Serve)
{
    const QString home = qEnvironmentVariable(homeVariable);
    if (home.isEmpty())
        GTEST_SKIP() << "run by SyncProcesses in processes of its own";
    for (const char* name : {"XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME"})
        qputenv(name, (home + QLatin1Char('/') + QString::fromLatin1(name)).toUtf8());
    DeviceCommands commands;
    QTextStream in(stdin);
    for (QString line = in.readLine(); !line.isNull() && line != QLatin1String("quit"); line = in.readLine()) {
        std::cout << answerMark << commands.run(line.split(QLatin1Char(' '))).toStdString() << std::endl;
    }
}

TEST_F(SyncProcesses, MachinesOfOneAccountSyncAndAReadOnlyParticipantCannotChangeTheCollection)
{
    auto desk = device(QStringLiteral("desk"), QStringLiteral("alice"));
    auto laptop = device(QStringLiteral("laptop"), QStringLiteral("alice"));
    EXPECT_EQ(desk->ask(QStringLiteral("save r-1 Soup Dinner red")), std::string("Soup|Dinner|1"));
    EXPECT_EQ(laptop->ask(QStringLiteral("wait r-1 Soup")), std::string("Soup|Dinner|1"));
    EXPECT_EQ(laptop->ask(QStringLiteral("save r-2 Bread Baking blue")), std::string("Bread|Baking|1"));
    EXPECT_EQ(laptop->ask(QStringLiteral("title r-1 Stew")), std::string("Stew|Dinner|1"));
    EXPECT_EQ(desk->ask(QStringLiteral("wait r-2 Bread")), std::string("Bread|Baking|1"));
    EXPECT_EQ(desk->ask(QStringLiteral("wait r-1 Stew")), std::string("Stew|Dinner|1"));

    // The owner shares the collection and invites a read-only participant.
    EXPECT_EQ(desk->ask(QStringLiteral("share")), std::string("1"));
    const QString link = QString::fromStdString(desk->ask(QStringLiteral("invite ro")));
    ASSERT_TRUE(link.startsWith(Store::invitationPrefix)) << link.toStdString();
    auto bob = device(QStringLiteral("bob"), QStringLiteral("bob"));
    EXPECT_EQ(bob->ask(QStringLiteral("accept ") + link), std::string("accepted 2"));
    EXPECT_EQ(bob->ask(QStringLiteral("wait r-1 Stew")), std::string("Stew|Dinner|1"));
    EXPECT_EQ(bob->ask(QStringLiteral("accept ") + link), std::string("refused 2")) << "the invitation was for one use";

    // The owner's devices leave the permission chosen with the invitation alone.
    EXPECT_EQ(laptop->ask(QStringLiteral("check")), std::string("1"));
    EXPECT_EQ(desk->ask(QStringLiteral("check")), std::string("1"));
    bob->ask(QStringLiteral("title r-1 Bob's"));
    EXPECT_EQ(bob->ask(QStringLiteral("wait r-1 Stew")), std::string("Stew|Dinner|1")) << "refused and brought back";
    EXPECT_EQ(bob->ask(QStringLiteral("refused")), std::string("1"));
    EXPECT_FALSE(server->asAccount(QStringLiteral("bob"), QStringLiteral("bob-secret"),
                                   "UPDATE nimo.records SET fields = fields || '{\"title\": \"Raw\"}' RETURNING name;"))
        << "raw SQL changes no row either: " << server->output().toStdString();
    EXPECT_EQ(desk->ask(QStringLiteral("describe r-1")), std::string("Stew|Dinner|1"));

    // Raised to read-write, the participant's edits go through to every device of the owner.
    EXPECT_EQ(desk->ask(QStringLiteral("permission bob rw")), std::string("saved"));
    EXPECT_EQ(bob->ask(QStringLiteral("title r-1 Bob's")), std::string("Bob's|Dinner|1"));
    EXPECT_EQ(desk->ask(QStringLiteral("wait r-1 Bob's")), std::string("Bob's|Dinner|1"));
    EXPECT_EQ(laptop->ask(QStringLiteral("wait r-1 Bob's")), std::string("Bob's|Dinner|1"));

    // Lowered again on one device of the owner, it stays lowered when another checks.
    EXPECT_EQ(desk->ask(QStringLiteral("permission bob ro")), std::string("saved"));
    EXPECT_EQ(laptop->ask(QStringLiteral("check")), std::string("1"));
    bob->ask(QStringLiteral("title r-1 Late"));
    EXPECT_EQ(bob->ask(QStringLiteral("wait r-1 Bob's")), std::string("Bob's|Dinner|1"));
    EXPECT_EQ(bob->ask(QStringLiteral("refused")), std::string("2"));
    EXPECT_EQ(desk->ask(QStringLiteral("describe r-1")), std::string("Bob's|Dinner|1"));
}

TEST_F(SyncProcesses, TheStoreTellsWhySyncCannotStartWithoutWaitingLong)
{
    QTcpServer closed;
    closed.listen(QHostAddress::LocalHost, 0);
    const QString nowhere = QStringLiteral("127.0.0.1:%1/nimo").arg(closed.serverPort());
    closed.close();
    struct Case {
        const char* what;
        QString user, password, address;
        bool hasAccount;
        platform::CloudAccountStatus status;
    };
    const std::vector<Case> cases = {
        {"signed in", "alice", "alice-secret", server->address(), true, platform::CloudAccountStatus::Available},
        {"wrong password", "alice", "guess", server->address(), false, platform::CloudAccountStatus::NoAccount},
        {"unknown account", "zoe", "zoe-secret", server->address(), false, platform::CloudAccountStatus::NoAccount},
        {"no server there", "alice", "alice-secret", nowhere, true,
         platform::CloudAccountStatus::TemporarilyUnavailable},
    };
    for (const auto& c : cases) {
        ScopedXdgHome home;
        auto passwords = std::make_shared<platform::MemoryPasswords>();
        const platform::CloudAccount account{c.user, QString(), c.address};
        (void)passwords->setPassword(platform::CloudAccount::keyringService, account.passwordKey(), c.password);
        platform::CloudContainer::setDefault(
            std::make_shared<platform::CloudContainer>(QStringLiteral("nimo.test"), account, passwords));
        QElapsedTimer clock;
        clock.start();
        auto store = Store::make();
        store->persistentContainer();
        EXPECT_LT(clock.elapsed(), 6000) << c.what;
        // A check that outlasts its wait on a busy machine tells its answer once it comes.
        waitFor([&] {
            return store->accountStatus() == c.status && store->hasCloudAccount() == c.hasAccount &&
                   bool(store->sharedPersistentStore()) == c.hasAccount;
        });
        EXPECT_EQ(store->hasCloudAccount(), c.hasAccount) << c.what;
        EXPECT_EQ(store->accountStatus(), c.status) << c.what;
        EXPECT_EQ(bool(store->sharedPersistentStore()), c.hasAccount)
            << c.what << ": the shared store opens from its local copy";
        EXPECT_TRUE(store->privatePersistentStore()) << c.what;
        store.reset();
        waitFor([] { return false; }, 50);
        platform::CloudContainer::setDefault(nullptr);
    }
}

TEST_F(SyncProcesses, ChangesKeptBackForALimitGoWithTheNextSyncOrStartAndTheUserIsTold)
{
    const auto kept = QStringLiteral("stay on this desktop until it takes them");
    const auto went = QStringLiteral("have now reached the sync server");
    auto desk = device(QStringLiteral("desk"), QStringLiteral("carl"));
    auto laptop = device(QStringLiteral("laptop"), QStringLiteral("carl"));
    EXPECT_EQ(desk->ask(QStringLiteral("save r-1 Soup Dinner red")), std::string("Soup|Dinner|1"));
    EXPECT_EQ(laptop->ask(QStringLiteral("wait r-1 Soup")), std::string("Soup|Dinner|1"));

    // Beyond the account's limit, a new recipe stays on the desk, which says so.
    holdToWhatItStores("carl");
    EXPECT_EQ(desk->ask(QStringLiteral("save r-2 Bread Baking blue")), std::string("Bread|Baking|1"));
    EXPECT_TRUE(QString::fromStdString(desk->ask(QStringLiteral("told 1"))).contains(kept));
    EXPECT_EQ(onServer(titles("carl"), QStringLiteral("Soup")), QStringLiteral("Soup"));

    // The administrator raises the limit: the desk's next sync, here for the laptop's change,
    // sends it, and the desk says so.
    raiseLimits("carl");
    EXPECT_EQ(laptop->ask(QStringLiteral("save r-3 Salad Lunch green")), std::string("Salad|Lunch|1"));
    EXPECT_EQ(desk->ask(QStringLiteral("wait r-3 Salad")), std::string("Salad|Lunch|1"));
    EXPECT_EQ(laptop->ask(QStringLiteral("wait r-2 Bread")), std::string("Bread|Baking|1"));
    EXPECT_TRUE(QString::fromStdString(desk->ask(QStringLiteral("told 2"))).contains(went));

    // Kept back again and the desk quits before the limit is raised: it sends them as it starts.
    holdToWhatItStores("carl");
    EXPECT_EQ(desk->ask(QStringLiteral("save r-4 Pie Baking yellow")), std::string("Pie|Baking|1"));
    EXPECT_TRUE(QString::fromStdString(desk->ask(QStringLiteral("told 3"))).contains(kept));
    desk.reset();
    raiseLimits("carl");
    desk = device(QStringLiteral("desk"), QStringLiteral("carl"));
    EXPECT_EQ(laptop->ask(QStringLiteral("wait r-4 Pie")), std::string("Pie|Baking|1"));
    EXPECT_TRUE(QString::fromStdString(desk->ask(QStringLiteral("told 1"))).contains(went));
    EXPECT_EQ(onServer(titles("carl"), QStringLiteral("Bread,Pie,Salad,Soup")), QStringLiteral("Bread,Pie,Salad,Soup"));
}

TEST_F(SyncProcesses, ARecipeEditedOnOneDesktopAndDeletedOnTheOtherLeavesNoPictureAnywhereAndIsTold)
{
    // Both offline; whichever comes back first, the recipe and all its pictures go.
    for (const char* account : {"dora", "erik"}) {
        const bool editorFirst = qstrcmp(account, "dora") == 0;
        SCOPED_TRACE(editorFirst ? "the editing desktop syncs first" : "the deleting desktop syncs first");
        const QString user = QString::fromLatin1(account);
        auto desk = device(user + QStringLiteral("-desk"), user);
        auto laptop = device(user + QStringLiteral("-laptop"), user);
        EXPECT_EQ(desk->ask(QStringLiteral("save r-1 Soup Dinner red")), std::string("Soup|Dinner|1"));
        EXPECT_EQ(laptop->ask(QStringLiteral("wait r-1 Soup")), std::string("Soup|Dinner|1"));

        server->stop();
        desk->ask(QStringLiteral("title r-1 Stew"));
        EXPECT_EQ(desk->ask(QStringLiteral("picture r-1 green")), std::string("Stew|Dinner|2"));
        EXPECT_EQ(laptop->ask(QStringLiteral("delete r-1")), std::string("none"));
        // The other one is away while the first syncs.
        auto& later = editorFirst ? laptop : desk;
        const QString laterName = user + (editorFirst ? QStringLiteral("-laptop") : QStringLiteral("-desk"));
        later.reset();
        ASSERT_TRUE(server->start());
        if (editorFirst)
            EXPECT_EQ(onServer(titles(account), QStringLiteral("Stew")), QStringLiteral("Stew"));
        else
            EXPECT_EQ(onServer(titles(account), QString()), QString());
        later = device(laterName, user);

        // Whichever came back last, the editing desktop holds nothing once it has synced; the
        // server is asked only then, as until then it has none of the edit to leave behind.
        EXPECT_EQ(desk->ask(QStringLiteral("holds 0/0")), std::string("0/0"));
        EXPECT_EQ(onServer(titles(account), QString()), QString());
        EXPECT_EQ(onServer(pictures(account), QStringLiteral("0")), QStringLiteral("0"));
        EXPECT_EQ(laptop->ask(QStringLiteral("holds 0/0")), std::string("0/0"));

        // The desktop that came back last met the other's change, and says what became of it.
        const QString told = QString::fromStdString(later->ask(QStringLiteral("told 1")));
        EXPECT_TRUE(told.contains(editorFirst ? QStringLiteral("“Stew” was deleted here after another desktop changed it")
                                              : QStringLiteral("undone (The record was deleted)")))
            << told.toStdString();
    }
}

TEST_F(SyncProcesses, ARecipeTooLargeForTheServerIsToldByNameAndHoldsBackNothing)
{
    auto desk = device(QStringLiteral("desk"), QStringLiteral("fay"));
    EXPECT_EQ(desk->ask(QStringLiteral("save r-1 Soup Dinner red")), std::string("Soup|Dinner|1"));
    EXPECT_EQ(onServer(titles("fay"), QStringLiteral("Soup")), QStringLiteral("Soup"));

    // Notes of nine million characters make a record larger than any server takes.
    EXPECT_EQ(desk->ask(QStringLiteral("notes r-1 9000000")), std::string("Soup|Dinner|1"));
    const QString told = QString::fromStdString(desk->ask(QStringLiteral("told 1")));
    EXPECT_TRUE(told.startsWith(QStringLiteral("The sync server refused “Soup”"))) << told.toStdString();
    EXPECT_FALSE(told.contains(QStringLiteral("sends them again"))) << told.toStdString();

    EXPECT_EQ(desk->ask(QStringLiteral("save r-2 Bread Baking blue")), std::string("Bread|Baking|1"));
    EXPECT_EQ(onServer(titles("fay"), QStringLiteral("Bread,Soup")), QStringLiteral("Bread,Soup"));
    EXPECT_EQ(desk->ask(QStringLiteral("refused")), std::string("1")) << "told once";
}

TEST_F(SyncProcesses, ARecipeTooLargeForASlowLineIsToldByNameHoldsBackNothingAndGoesOnceTheLineCarriesIt)
{
    // The account's statements are bounded to two seconds, and the desk's line carries 64 KB/s.
    ASSERT_TRUE(server->admin("INSERT INTO nimo.limits (account, name, value) VALUES ('gus', 'statement_seconds', 2);"));
    ThrottlingRelay line(server->port(), 64 * 1024);
    ASSERT_TRUE(line.ok());
    auto desk = device(QStringLiteral("desk"), QStringLiteral("gus"), line.address());
    EXPECT_EQ(desk->ask(QStringLiteral("save r-1 Soup Dinner red")), std::string("Soup|Dinner|1"));
    EXPECT_EQ(onServer(titles("gus"), QStringLiteral("Soup")), QStringLiteral("Soup"));

    // Notes that take three times the bound to cross the line, even alone.
    EXPECT_EQ(desk->ask(QStringLiteral("notes r-1 400000")), std::string("Soup|Dinner|1"));
    const QString told = QString::fromStdString(desk->ask(QStringLiteral("told 1")));
    EXPECT_TRUE(told.startsWith(QStringLiteral("“Soup” could not reach the sync server"))) << told.toStdString();
    EXPECT_TRUE(told.contains(QStringLiteral("sends it again by itself"))) << told.toStdString();

    EXPECT_EQ(desk->ask(QStringLiteral("save r-2 Bread Baking blue")), std::string("Bread|Baking|1"));
    EXPECT_EQ(onServer(titles("gus"), QStringLiteral("Bread,Soup")), QStringLiteral("Bread,Soup"));

    line.setRate(16 << 20);
    EXPECT_EQ(desk->ask(QStringLiteral("save r-3 Pie Baking yellow")), std::string("Pie|Baking|1"));
    EXPECT_TRUE(QString::fromStdString(desk->ask(QStringLiteral("told 2"))).contains(QStringLiteral("have now reached the sync server")));
    EXPECT_EQ(onServer("SELECT length(fields->>'notes') FROM nimo.records WHERE owner = 'gus' AND fields->>'title' = 'Soup';",
                       QStringLiteral("400000")),
              QStringLiteral("400000"));
    EXPECT_EQ(desk->ask(QStringLiteral("refused")), std::string("1")) << "told once";
}

TEST_F(SyncProcesses, ASyncTheServerEndsIsToldOnceAndTheNextGoesOnceItAnswersTruly)
{
    // The server tells erik's desktops where a zone stands in a row of 100 MB.
    const QByteArray where = "nimo.last_change(text, text)";
    ASSERT_TRUE(server->admin("ALTER FUNCTION " + where +
                              " RENAME TO honest_last_change;"
                              " CREATE FUNCTION nimo.last_change(p_owner text, p_zone text) RETURNS text LANGUAGE sql"
                              " AS $$ SELECT CASE WHEN session_user = 'erik' THEN repeat(repeat('9', 1 << 20), 100)"
                              " ELSE nimo.honest_last_change(p_owner, p_zone)::text END $$;"
                              " GRANT EXECUTE ON FUNCTION " +
                              where + " TO nimo_account;"))
        << server->output().toStdString();
    auto desk = device(QStringLiteral("desk"), QStringLiteral("erik"));
    EXPECT_EQ(desk->ask(QStringLiteral("save r-1 Soup Dinner red")), std::string("Soup|Dinner|1"));
    const QString told = QString::fromStdString(desk->ask(QStringLiteral("told 1")));
    EXPECT_TRUE(told.startsWith(QStringLiteral("The sync with the sync server stopped before it finished")))
        << told.toStdString();
    EXPECT_TRUE(told.contains(QStringLiteral("a row larger than"))) << told.toStdString();
    EXPECT_EQ(desk->ask(QStringLiteral("save r-2 Bread Baking blue")), std::string("Bread|Baking|1"));

    ASSERT_TRUE(server->admin("DROP FUNCTION " + where +
                              "; ALTER FUNCTION nimo.honest_last_change(text, text)"
                              " RENAME TO last_change;"))
        << server->output().toStdString();
    EXPECT_EQ(desk->ask(QStringLiteral("save r-3 Pie Baking yellow")), std::string("Pie|Baking|1"));
    EXPECT_EQ(onServer(titles("erik"), QStringLiteral("Bread,Pie,Soup")), QStringLiteral("Bread,Pie,Soup"));
    EXPECT_EQ(desk->ask(QStringLiteral("refused")), std::string("1")) << "told once";
}

TEST_F(SyncProcesses, ADesktopKilledInTheMiddleOfALargeSaveLeavesNoRecipeApartFromItsPictures)
{
    // A slow line makes the upload of the library take many batches and some seconds.
    constexpr int recipes = 300;
    ThrottlingRelay line(server->port(), 32 * 1024);
    ASSERT_TRUE(line.ok());
    auto desk = device(QStringLiteral("desk"), QStringLiteral("hal"), line.address());
    EXPECT_EQ(desk->ask(QStringLiteral("library %1").arg(recipes)), std::string("300/300"));

    // Killed once the server holds some of the library.
    const QByteArray count = "SELECT count(*) FROM nimo.records WHERE owner = 'hal' AND type = 'RecipeObject';";
    ASSERT_TRUE(waitFor([&] { return server->admin(count) && server->output().toInt() > 0; }))
        << "nothing reached the server";
    desk->kill();
    // What was on its way still arrives; then the server holds what got through.
    EXPECT_EQ(onServer("SELECT count(*) FROM pg_stat_activity WHERE usename = 'hal';", QStringLiteral("0")),
              QStringLiteral("0"));
    ASSERT_TRUE(server->admin(count));
    const QString held = server->output();
    EXPECT_LT(held.toInt(), recipes) << "the save went whole before the desktop was killed";

    // Each recipe on the server came with its picture, and each picture with its recipe.
    const QByteArray apart =
        "SELECT count(*) FROM nimo.records r WHERE r.owner = 'hal' AND r.type = 'RecipeObject' AND NOT EXISTS "
        "(SELECT 1 FROM nimo.records i WHERE i.owner = 'hal' AND i.type = 'RecipeImageObject' AND "
        "i.fields->>'recipe' = r.name) UNION ALL "
        "SELECT count(*) FROM nimo.records i WHERE i.owner = 'hal' AND i.type = 'RecipeImageObject' AND NOT EXISTS "
        "(SELECT 1 FROM nimo.records r WHERE r.owner = 'hal' AND r.name = i.fields->>'recipe');";
    EXPECT_EQ(onServer(apart, QStringLiteral("0\n0")), QStringLiteral("0\n0"));

    // The other desktop shows what the server holds: no recipe without its picture.
    auto laptop = device(QStringLiteral("laptop"), QStringLiteral("hal"));
    EXPECT_EQ(laptop->ask(QStringLiteral("holds %1/%1").arg(held)), QStringLiteral("%1/%1").arg(held).toStdString());
    EXPECT_EQ(laptop->ask(QStringLiteral("apart")), std::string("0/0"));

    // Back again, on a line that carries it at once, the desktop sends the rest.
    line.setRate(16 << 20);
    desk = device(QStringLiteral("desk"), QStringLiteral("hal"), line.address());
    EXPECT_EQ(laptop->ask(QStringLiteral("holds 300/300")), std::string("300/300"));
    EXPECT_EQ(laptop->ask(QStringLiteral("apart")), std::string("0/0"));
}

// A row longer than any in place of the answer to each COMMIT of the desk's, after the server
// committed: the desktop cannot learn whether the save went.
TEST_F(SyncProcesses, ASaveWhoseAnswerIsLostIsToldOnceAndGoesAgainAFewTimesAtMost)
{
    ASSERT_TRUE(server->admin(
        "CREATE TABLE public.commits (title text);"
        "CREATE FUNCTION public.commit_noted() RETURNS trigger LANGUAGE plpgsql SECURITY DEFINER AS $$ BEGIN"
        " IF NEW.owner = 'ida' AND NEW.fields->>'title' = 'Soup' THEN INSERT INTO public.commits VALUES ('Soup');"
        " END IF; RETURN NULL; END $$;"
        "CREATE CONSTRAINT TRIGGER commit_noted AFTER INSERT OR UPDATE ON nimo.records DEFERRABLE INITIALLY DEFERRED"
        " FOR EACH ROW EXECUTE FUNCTION public.commit_noted();"))
        << server->output().toStdString();
    ThrottlingRelay line(server->port(), 0);
    ASSERT_TRUE(line.ok());
    line.answerInstead("COMMIT", endlessRow(), qint64(64) << 20);
    qputenv("NIMO_SYNC_UNSURE_SECONDS", "0.2");
    auto desk = device(QStringLiteral("desk"), QStringLiteral("ida"), line.address());
    qunsetenv("NIMO_SYNC_UNSURE_SECONDS");
    EXPECT_EQ(desk->ask(QStringLiteral("save r-1 Soup Dinner red")), std::string("Soup|Dinner|1"));
    const QString told = QString::fromStdString(desk->ask(QStringLiteral("told 1")));
    EXPECT_TRUE(told.startsWith(QStringLiteral("“Soup” went to the sync server, but its answer was lost")))
        << told.toStdString();
    // Four times, each after a longer wait than the last; not at once for ever.
    EXPECT_EQ(onServer("SELECT count(*) FROM public.commits;", QStringLiteral("4")), QStringLiteral("4"));

    // A change made elsewhere tells the desk to sync, which sends it no fifth time.
    auto laptop = device(QStringLiteral("laptop"), QStringLiteral("ida"));
    EXPECT_EQ(laptop->ask(QStringLiteral("save r-2 Bread Baking blue")), std::string("Bread|Baking|1"));
    EXPECT_EQ(desk->ask(QStringLiteral("holds 2/2")), std::string("2/2"));
    ASSERT_TRUE(server->admin("SELECT count(*) FROM public.commits;"));
    EXPECT_EQ(server->output(), QStringLiteral("4"));
    EXPECT_EQ(desk->ask(QStringLiteral("refused")), std::string("1")) << "told once";
    ASSERT_TRUE(server->admin("DROP TABLE public.commits; DROP FUNCTION public.commit_noted() CASCADE;"));
}

TEST_F(SyncProcesses, ACutOfListeningIsToldAndSoIsListeningAgain)
{
    // A stand-in answers the desk's LISTEN with a row declared a gigabyte long.
    ThrottlingRelay line(server->port(), 0);
    ASSERT_TRUE(line.ok());
    line.answerInstead("LISTEN", endlessRow(), qint64(64) << 20);
    auto desk = device(QStringLiteral("desk"), QStringLiteral("jon"), line.address());
    QString told = QString::fromStdString(desk->ask(QStringLiteral("told 1")));
    EXPECT_TRUE(told.startsWith(QStringLiteral("Changes made on your other desktops no longer reach this one at once")))
        << told.toStdString();
    EXPECT_TRUE(told.contains(QStringLiteral("a row larger than"))) << told.toStdString();
    // Saves go meanwhile.
    EXPECT_EQ(desk->ask(QStringLiteral("save r-1 Soup Dinner red")), std::string("Soup|Dinner|1"));
    EXPECT_EQ(onServer(titles("jon"), QStringLiteral("Soup")), QStringLiteral("Soup"));

    line.answerTruly();
    told = QString::fromStdString(desk->ask(QStringLiteral("told 2")));
    EXPECT_EQ(told, QStringLiteral("Changes made on your other desktops reach this one at once again."));
    // And they do.
    auto laptop = device(QStringLiteral("laptop"), QStringLiteral("jon"));
    EXPECT_EQ(laptop->ask(QStringLiteral("save r-2 Bread Baking blue")), std::string("Bread|Baking|1"));
    EXPECT_EQ(desk->ask(QStringLiteral("holds 2/2")), std::string("2/2"));
    EXPECT_EQ(desk->ask(QStringLiteral("refused")), std::string("0"));
}
