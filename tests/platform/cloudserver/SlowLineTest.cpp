// A desktop behind a slow uplink, made small: the account's statements are bounded to two
// seconds and the line carries 64 KB/s, so that a picture takes five times the bound to cross
// it, as a 16 MB picture does at 60 KB/s against the server's minute, and a library's records
// take several times the bound, as a few MB of them do.
#include "platform/cloud/PostgresCloudServer.h"
#include "tests/platform/cloudserver/SyncServerFixture.h"
#include "tests/support/ThrottlingRelay.h"

#include <thread>

using namespace platform;
using namespace nimo::test::cloudserver;
using nimo::test::ThrottlingRelay;

namespace {

// Each recipe of a machine as its title and the length of its notes.
QStringList recipesOf(nimo::test::MirroredDevice& machine)
{
    QStringList recipes;
    for (const auto& recipe : machine.recipes())
        recipes << QStringLiteral("%1 %2").arg(recipe->string("title").value_or(QString())).arg(
                       recipe->string("notes").value_or(QString()).size());
    return recipes;
}

qint64 picturesOnServer(const char* account)
{
    return cluster().admin(QByteArray("SELECT count(*) FROM nimo.assets WHERE owner = '") + account + "';")
               ? cluster().output().toLongLong()
               : -1;
}

// An account whose statements are bounded to two seconds, its password "pw-" and its name.
bool addSlowAccount(const char* name)
{
    return cluster().addAccount(QString::fromLatin1(name), QStringLiteral("pw-") + QString::fromLatin1(name)) &&
           cluster().admin(QByteArray("INSERT INTO nimo.limits (account, name, value) VALUES ('") + name +
                           "', 'statement_seconds', 2);");
}

// The relay's address for a desktop on another machine: over TCP under TLS, as the server is
// reached from the network.
QString fromElsewhere(const ThrottlingRelay& line)
{
    EXPECT_FALSE(householdAuthority().isEmpty()) << cluster().error().toStdString();
    return line.tlsAddress(householdAuthority());
}

// A recipe record of one of the account's own zones.
CloudRecord recipeRecord(const QString& name, const QString& zone, const QVariantMap& fields)
{
    return CloudRecord{{name, {zone}}, QStringLiteral("Recipe"), fields, {}, 0, {}, {}};
}

} // namespace

TEST_F(SyncServer, APictureCrossesASlowLineAndOneThatCannotIsToldAndGoesLater)
{
    ASSERT_TRUE(addSlowAccount("sol"));
    constexpr double rate = 64 * 1024;
    ThrottlingRelay line(cluster().port(), rate);
    ASSERT_TRUE(line.ok());
    nimo::test::MirroredDevice desk(folder.file("desk"), signedIn("sol", "pw-sol", fromElsewhere(line)));
    std::vector<QVariantMap> told;
    int went = 0;
    const auto refusals = NotificationCenter::default_().addObserver(
        MirroringContainer::changesRefusedNotification, desk.container.get(),
        [&](const Notification& note) { told.push_back(note.userInfo); });
    const auto sent = NotificationCenter::default_().addObserver(
        MirroringContainer::keptChangesSentNotification, desk.container.get(),
        [&](const Notification& note) { went += note.userInfo.value(MirroringContainer::countKey).toInt(); });

    // Five times the bound at the line's rate.
    const QByteArray soupPhoto = photo(qsizetype(5 * 2 * rate));
    addRecipe(desk, "Soup", soupPhoto);
    desk.sync(driver);
    EXPECT_EQ(picturesOnServer("sol"), 1);
    EXPECT_TRUE(told.empty());
    Machine laptop(folder.file("laptop"), "sol");
    laptop.sync(driver);
    ASSERT_EQ(laptop.recipes().size(), 1u);
    ASSERT_EQ(laptop.recipes().front()->countOf("images"), 1);
    EXPECT_EQ(laptop.recipes().front()->toMany("images")[0]->data("data"), soupPhoto);

    // So slow that not even the smallest piece gets through in time: the desk says so, keeps
    // the recipe as it is, and sends it by itself once the line carries it.
    line.setRate(1024);
    auto bread = addRecipe(desk, "Bread", photo(qsizetype(3 * rate)));
    desk.sync(driver);
    ASSERT_EQ(told.size(), 1u);
    EXPECT_EQ(told[0].value(MirroringContainer::codeKey).toInt(), CloudError::NetworkFailure);
    EXPECT_FALSE(told[0].value(MirroringContainer::undoneKey).toBool());
    const auto objects = told[0].value(MirroringContainer::objectsKey).value<ObjectIDList>();
    ASSERT_EQ(objects.size(), 1);
    EXPECT_EQ(objects[0].entityName(), QStringLiteral("Image"));
    EXPECT_EQ(bread->countOf("images"), 1);
    EXPECT_EQ(picturesOnServer("sol"), 1);

    line.setRate(rate);
    desk.sync(driver);
    EXPECT_EQ(picturesOnServer("sol"), 2);
    EXPECT_EQ(went, 1);
    EXPECT_EQ(told.size(), 1u);
}


TEST_F(SyncServer, ALibraryOfRecordsLargerThanTheBoundCrossesASlowLineWholeEvenAsItSlowsDown)
{
    ASSERT_TRUE(addSlowAccount("wren"));
    constexpr double rate = 64 * 1024;
    ThrottlingRelay line(cluster().port(), rate);
    ASSERT_TRUE(line.ok());
    nimo::test::MirroredDevice desk(folder.file("desk"), signedIn("wren", "pw-wren", fromElsewhere(line)));
    Machine laptop(folder.file("laptop"), "wren");

    // Four times the bound at the line's rate, in recipes of 8 KB.
    QStringList library;
    for (int i = 0; i < 64; ++i) {
        library << QStringLiteral("Soup %1 %2").arg(i, 2, 10, QLatin1Char('0')).arg(8192);
        addNotedRecipe(desk, library.back().section(QLatin1Char(' '), 0, 1), 8192);
    }
    desk.sync(driver);
    laptop.sync(driver);
    EXPECT_EQ(recipesOf(laptop), library);

    // The line slows to a sixteenth: what went in one statement before now takes far longer
    // than the bound, and goes again in smaller ones.
    line.setRate(rate / 16);
    for (int i = 0; i < 12; ++i) {
        library << QStringLiteral("Stew %1 %2").arg(i, 2, 10, QLatin1Char('0')).arg(1024);
        addNotedRecipe(desk, library.back().section(QLatin1Char(' '), 0, 1), 1024);
    }
    desk.sync(driver);
    laptop.sync(driver);
    EXPECT_EQ(recipesOf(laptop), library);
    EXPECT_EQ(desk.refused, 0);
}

// Pages of changes that a slow line does not bring down within the bound come again with fewer
// changes, as pieces of pictures do, and the library comes whole.
TEST_F(SyncServer, ALibraryOfRecordsLargerThanTheBoundComesDownASlowLineWhole)
{
    ASSERT_TRUE(addSlowAccount("vic"));
    constexpr double rate = 64 * 1024;
    nimo::test::MirroredDevice desk(folder.file("desk"), signedIn("vic", "pw-vic"));
    // Four times the bound at the line's rate, in recipes of 8 KB.
    QStringList library;
    for (int i = 0; i < 64; ++i) {
        library << QStringLiteral("Soup %1 %2").arg(i, 2, 10, QLatin1Char('0')).arg(8192);
        addNotedRecipe(desk, library.back().section(QLatin1Char(' '), 0, 1), 8192);
    }
    desk.sync(driver);

    ThrottlingRelay line(cluster().port(), 0, rate);
    ASSERT_TRUE(line.ok());
    nimo::test::MirroredDevice laptop(folder.file("laptop"), signedIn("vic", "pw-vic", fromElsewhere(line)));
    laptop.sync(driver);
    EXPECT_EQ(recipesOf(laptop), library);
    for (const auto& event : laptop.events)
        EXPECT_FALSE(event.error) << event.error->message.toStdString();
}

TEST_F(SyncServer, TwoDesktopsSavingIntoTheSameZonesAtOnceNeverWaitOnEachOther)
{
    ASSERT_TRUE(cluster().addAccount("zora", "pw-zora"));
    ASSERT_TRUE(cluster().admin("INSERT INTO nimo.limits (account, name, value) VALUES ('zora', 'hold_seconds', 2);"));
    ThrottlingRelay line(cluster().port(), 16 * 1024);
    ASSERT_TRUE(line.ok());
    auto desk = PostgresCloudServer::connect(line.address(), QStringLiteral("zora"), QStringLiteral("pw-zora"), [] {});
    auto laptop = PostgresCloudServer::connect(cluster().address(), QStringLiteral("zora"), QStringLiteral("pw-zora"), [] {});
    ASSERT_TRUE(desk && laptop);

    // The desk sends a picture of its second zone and records of both; while the records are
    // on their way over the slow line, the laptop saves into the first zone.
    const QByteArray picture = photo(2048);
    const QString hash = CloudAsset::hashOf(picture);
    Result<std::vector<CloudServer::ItemResult>> deskSaved = Error{QString()};
    std::thread sending([&] {
        deskSaved = (*desk)->modify({recipeRecord("soup", "a-zone", {{"notes", QString(28 * 1024, QLatin1Char('n'))}}),
                                     recipeRecord("bread", "b-zone", {{"photo", CloudAsset::reference(hash, picture.size())}})},
                                    {}, {{hash, picture}}, QStringLiteral("zora-desk"));
    });
    EXPECT_TRUE(nimo::test::waitFor(
        [] {
            return cluster().admin("SELECT count(*) FROM pg_stat_activity WHERE usename = 'zora' AND query LIKE "
                                   "'%save_records%' AND state = 'active' AND state_change < now() - interval '300 ms';") &&
                   cluster().output() == QStringLiteral("1");
        },
        10000));
    EXPECT_TRUE(allSaved((*laptop)->modify({recipeRecord("pie", "a-zone", {{"title", "Pie"}})}, {}, {},
                                           QStringLiteral("zora-laptop"))));
    sending.join();
    EXPECT_TRUE(allSaved(deskSaved));
    ASSERT_TRUE(cluster().admin("SELECT string_agg(name, ',' ORDER BY name) FROM nimo.records WHERE owner = 'zora';"));
    EXPECT_EQ(cluster().output(), QStringLiteral("bread,pie,soup"));
    EXPECT_EQ(picturesOnServer("zora"), 1);
}

TEST_F(SyncServer, APictureWhosePiecesOnTheServerDoNotMakeItIsToldAndGoesAgainWhole)
{
    ASSERT_TRUE(cluster().addAccount("milo", "pw-milo"));
    auto desk = PostgresCloudServer::connect(cluster().address(), QStringLiteral("milo"), QStringLiteral("pw-milo"), [] {});
    ASSERT_TRUE(desk);
    // Large enough to go ahead of its record in pieces, not with it.
    const QByteArray picture = photo(64 * 1024);
    const QString hash = CloudAsset::hashOf(picture);
    // Pieces of the picture's size under its digest that are not its bytes, as a line that
    // garbled them would leave.
    ASSERT_TRUE(cluster().asAccount(QStringLiteral("milo"), QStringLiteral("pw-milo"),
                                    QStringLiteral("SELECT nimo.put_picture_piece('milo', 'a-zone', '%1', 0, "
                                                   "decode(repeat('00', 65536), 'hex'));")
                                        .arg(hash)
                                        .toUtf8()));
    const std::vector<CloudRecord> saves{
        recipeRecord("soup", "a-zone", {{"title", "Soup"}}),
        recipeRecord("bread", "a-zone", {{"photo", CloudAsset::reference(hash, picture.size())}})};

    const auto first = (*desk)->modify(saves, {}, {{hash, picture}}, QStringLiteral("milo-desk"));
    ASSERT_TRUE(first) << first.error().message.toStdString();
    ASSERT_EQ(first->size(), 2u);
    EXPECT_FALSE((*first)[0].error) << "the other record goes";
    ASSERT_TRUE((*first)[1].error);
    EXPECT_EQ((*first)[1].error->code, CloudError::NetworkFailure);
    EXPECT_EQ(picturesOnServer("milo"), 0);

    EXPECT_TRUE(allSaved((*desk)->modify({saves[1]}, {}, {{hash, picture}}, QStringLiteral("milo-desk"))));
    ASSERT_TRUE(cluster().admin(QStringLiteral("SELECT encode(data, 'hex') FROM nimo.assets WHERE owner = 'milo';").toUtf8()));
    EXPECT_EQ(cluster().output().toLatin1(), picture.toHex());
    ASSERT_TRUE(cluster().admin("SELECT string_agg(name, ',' ORDER BY name) FROM nimo.records WHERE owner = 'milo';"));
    EXPECT_EQ(cluster().output(), QStringLiteral("bread,soup"));
}

namespace {

// What a device's mirroring saved, in order: for each save, whether it brought recipes in and
// whether it gave pictures their bytes.
struct ImportOrder {
    struct Save {
        bool recipes = false;
        bool pictures = false;
    };
    std::mutex mutex;
    std::vector<Save> saves;
    NotificationCenter::Token token = NotificationCenter::default_().addObserver(
        Context::didSaveObjectsNotification, nullptr, [this](const Notification& note) {
            const auto* context = static_cast<const Context*>(note.object);
            if (!context || context->transactionAuthor() != MirroringContainer::mirroringAuthor)
                return;
            const auto has = [&](const char* key, const char* entity) {
                const auto ids = note.userInfo.value(QString::fromLatin1(key)).value<ObjectIDList>();
                return std::any_of(ids.begin(), ids.end(),
                                   [&](const ObjectID& id) { return id.entityName() == QLatin1String(entity); });
            };
            std::lock_guard lock(mutex);
            saves.push_back({has("inserted", "Recipe"), has("updated", "Image")});
        });

    // Whether the recipes were saved on their own, before a later save gave their pictures
    // their bytes.
    bool recipesCameFirst()
    {
        std::lock_guard lock(mutex);
        const auto recipes = std::find_if(saves.begin(), saves.end(), [](const Save& s) { return s.recipes; });
        return recipes != saves.end() && !recipes->pictures &&
               std::any_of(recipes + 1, saves.end(), [](const Save& s) { return s.pictures; });
    }
};

QByteArray pictureOf(nimo::test::MirroredDevice& machine)
{
    const auto recipes = machine.recipes();
    return recipes.size() == 1 && recipes.front()->countOf("images") == 1
               ? recipes.front()->toMany("images")[0]->data("data").value_or(QByteArray())
               : QByteArray("no picture");
}

} // namespace

TEST_F(SyncServer, APictureComesDownASlowLineAfterItsRecipeAndGoesOnWhereACutLineLeftIt)
{
    ASSERT_TRUE(addSlowAccount("quill"));
    constexpr double rate = 64 * 1024;
    // Five times the bound at the line's rate, as 16 MB are at 60 KB/s against the minute.
    const QByteArray soupPhoto = photo(qsizetype(5 * 2 * rate));
    {
        Machine desk(folder.file("desk"), "quill");
        addRecipe(desk, "Soup", soupPhoto);
        desk.sync(driver);
    }
    ThrottlingRelay line(cluster().port(), 0, rate);
    ASSERT_TRUE(line.ok());
    {
        ImportOrder order;
        nimo::test::MirroredDevice laptop(folder.file("laptop"), signedIn("quill", "pw-quill", fromElsewhere(line)));
        laptop.sync(driver);
        EXPECT_EQ(pictureOf(laptop), soupPhoto);
        EXPECT_TRUE(order.recipesCameFirst());
        EXPECT_EQ(laptop.refused, 0);
    }

    // The line drops halfway through the picture: the next try fetches only what did not come.
    const qint64 before = line.carried(ThrottlingRelay::Down);
    nimo::test::MirroredDevice tablet(folder.file("tablet"), signedIn("quill", "pw-quill", fromElsewhere(line)));
    ASSERT_TRUE(nimo::test::waitFor(
        [&] { return line.carried(ThrottlingRelay::Down) - before > soupPhoto.size() / 2; }, nimo::test::stepLimitMs));
    line.cut();
    EXPECT_TRUE(eventually([&] {
        tablet.sync(driver);
        return pictureOf(tablet) == soupPhoto;
    }));
    const qint64 carried = line.carried(ThrottlingRelay::Down) - before;
    EXPECT_LT(carried, soupPhoto.size() * 5 / 4) << "the picture came again from its start";
}

TEST_F(SyncServer, APictureTheLineCannotBringDownIsToldByItsRecipeAndComesWithALaterSync)
{
    ASSERT_TRUE(addSlowAccount("rue"));
    const QByteArray breadPhoto = photo(64 * 1024);
    {
        Machine desk(folder.file("desk"), "rue");
        addRecipe(desk, "Bread", breadPhoto);
        desk.sync(driver);
    }
    // Not even the smallest piece comes within the bound.
    ThrottlingRelay line(cluster().port(), 0, 1024);
    ASSERT_TRUE(line.ok());
    std::mutex mutex;
    std::vector<QVariantMap> told;
    const auto refusals = NotificationCenter::default_().addObserver(
        MirroringContainer::changesRefusedNotification, nullptr, [&](const Notification& note) {
            std::lock_guard lock(mutex);
            told.push_back(note.userInfo);
        });
    nimo::test::MirroredDevice laptop(folder.file("laptop"), signedIn("rue", "pw-rue", fromElsewhere(line)));
    laptop.sync(driver);
    ASSERT_EQ(laptop.recipes().size(), 1u);
    {
        std::lock_guard lock(mutex);
        ASSERT_EQ(told.size(), 1u);
        EXPECT_TRUE(told[0].value(MirroringContainer::incomingKey).toBool());
        EXPECT_EQ(told[0].value(MirroringContainer::codeKey).toInt(), CloudError::NetworkFailure);
        const auto objects = told[0].value(MirroringContainer::objectsKey).value<ObjectIDList>();
        ASSERT_EQ(objects.size(), 1);
        const auto image = laptop.view->existingObject(objects[0]);
        ASSERT_TRUE(image && image->toOne("recipe"));
        EXPECT_EQ(image->toOne("recipe")->string("title"), QStringLiteral("Bread"));
        EXPECT_FALSE(image->data("data").value_or(QByteArray()).size());
    }

    line.setRate(ThrottlingRelay::Down, 0);
    laptop.sync(driver);
    EXPECT_EQ(pictureOf(laptop), breadPhoto);
    std::lock_guard lock(mutex);
    EXPECT_EQ(told.size(), 1u) << "told once";
}

// Over TLS the socket holds the server's answers as records of 8 KB with framing of their own:
// pieces that grow to 512 KB and more come whole all the same, on a line under 100 KB/s as on a
// fast one, and a piece that takes more of the line than asked is asked for again smaller.
TEST_F(SyncServer, PicturesComeDownWholeOverTlsOnASlowLineAndAFastOne)
{
    struct Case {
        const char* account;
        double rate;
        // Pieces of 32 KB, 128 KB and 512 KB on the slow line; up to 1 MB on the fast one.
        qsizetype size;
    };
    for (const Case& c : {Case{"tamsin", 96 * 1024, 672 * 1024}, Case{"tobias", 0, 3 << 20}}) {
        SCOPED_TRACE(c.account);
        const QString account = QString::fromLatin1(c.account);
        ASSERT_TRUE(cluster().addAccount(account, QStringLiteral("pw-") + account));
        const QByteArray soupPhoto = photo(c.size);
        {
            Machine desk(folder.file(account + QStringLiteral("-desk")), account);
            addRecipe(desk, "Soup", soupPhoto);
            desk.sync(driver);
        }
        ThrottlingRelay line(cluster().port(), 0, c.rate);
        ASSERT_TRUE(line.ok());
        nimo::test::MirroredDevice laptop(folder.file(account + QStringLiteral("-laptop")),
                                          signedIn(account, QStringLiteral("pw-") + account, fromElsewhere(line)));
        laptop.sync(driver);
        EXPECT_EQ(pictureOf(laptop), soupPhoto);
        EXPECT_EQ(laptop.refused, 0);
        for (const auto& event : laptop.events)
            EXPECT_FALSE(event.error) << event.error->message.toStdString();
    }
}

// A picture the line could not bring down, replaced here before it came: the later sync sends
// the new one and does not fetch the old one over it.
TEST_F(SyncServer, APictureReplacedBeforeItCameDownStaysReplaced)
{
    ASSERT_TRUE(addSlowAccount("tove"));
    Machine desk(folder.file("desk"), "tove");
    addRecipe(desk, "Bread", photo(64 * 1024));
    desk.sync(driver);
    ThrottlingRelay line(cluster().port(), 0, 1024);
    ASSERT_TRUE(line.ok());
    nimo::test::MirroredDevice laptop(folder.file("laptop"), signedIn("tove", "pw-tove", fromElsewhere(line)));
    laptop.sync(driver);
    ASSERT_EQ(pictureOf(laptop), QByteArray());

    const QByteArray mine = photo(24 * 1024);
    laptop.recipes().front()->toMany("images")[0]->setData("data", mine);
    ASSERT_FALSE(laptop.view->save());
    line.setRate(ThrottlingRelay::Down, 0);
    laptop.sync(driver);
    laptop.sync(driver);
    EXPECT_EQ(pictureOf(laptop), mine);
    desk.sync(driver);
    EXPECT_EQ(pictureOf(desk), mine);
}
