// A desktop behind a slow uplink, made small: the account's statements are bounded to two
// seconds and the line carries 64 KB/s, so that a picture takes five times the bound to cross
// it, as a 16 MB picture does at 60 KB/s against the server's minute.
#include "tests/platform/cloudserver/SyncServerFixture.h"
#include "tests/support/ThrottlingRelay.h"

#include <QRandomGenerator>

using namespace platform;
using namespace nimo::test::cloudserver;
using nimo::test::ThrottlingRelay;

namespace {

// Bytes that no compression makes smaller, as a photo's are.
QByteArray photo(qsizetype size)
{
    QByteArray bytes(size, Qt::Uninitialized);
    QRandomGenerator generator(size);
    generator.fillRange(reinterpret_cast<quint32*>(bytes.data()), size / 4);
    return bytes;
}

qint64 picturesOnServer(const char* account)
{
    return cluster().admin(QByteArray("SELECT count(*) FROM nimo.assets WHERE owner = '") + account + "';")
               ? cluster().output().toLongLong()
               : -1;
}

} // namespace

TEST_F(SyncServer, APictureCrossesASlowLineAndOneThatCannotIsToldAndGoesLater)
{
    ASSERT_TRUE(cluster().addAccount("sol", "pw-sol"));
    ASSERT_TRUE(cluster().admin(
        "INSERT INTO nimo.limits (account, name, value) VALUES ('sol', 'statement_seconds', 2);"));
    constexpr double rate = 64 * 1024;
    ThrottlingRelay line(cluster().port(), rate);
    ASSERT_TRUE(line.ok());
    nimo::test::MirroredDevice desk(folder.file("desk"), signedIn("sol", "pw-sol", line.address()));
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

