// A store on a network folder that drops while the store is open, and comes back. While it is
// gone a save says that the folder cannot be reached and changes nothing. Once it is back, saves
// and reads work again on files opened anew, whether or not a save failed meanwhile, with what was
// there before, and each save is stored once.
#include "TestModel.h"

#include "tests/support/FlakyFolder.h"
#include "tests/support/SmallDisk.h"

#include <QDir>
#include <QFile>
#include <gtest/gtest.h>

using namespace platform;
using objects_test::openContainer;

namespace {

QStringList titles(Context& context)
{
    FetchRequest request("Recipe");
    request.sortDescriptors = {{"title", true}};
    QStringList found;
    for (const auto& recipe : context.fetch(request).objects)
        found << recipe->string("title").value_or(QString());
    return found;
}

// A folder of a server on the test's own disk, reached through a network-like mount.
struct NetworkFolder {
    explicit NetworkFolder(const QString& disk)
        : server(disk + QStringLiteral("/server")), mounted(disk + QStringLiteral("/mounted"))
    {
        EXPECT_TRUE(QDir().mkpath(server) && QDir().mkpath(mounted));
        folder = std::make_unique<nimo::test::FlakyFolder>(mounted, server);
        EXPECT_TRUE(folder->mounted()) << folder->problem().toStdString();
        if (!folder->mounted())
            folder.reset();
    }
    QString server;
    QString mounted;
    std::unique_ptr<nimo::test::FlakyFolder> folder;
};

// The network folder where the test runs on (see smallDisk), none where it has nothing more to do.
std::unique_ptr<NetworkFolder> networkFolder()
{
    const auto disk = nimo::test::smallDisk(16);
    if (!disk)
        return nullptr;
    auto network = std::make_unique<NetworkFolder>(*disk);
    return network->folder ? std::move(network) : nullptr;
}

} // namespace

TEST(StoreOnALostFolder, SavesSayTheFolderCannotBeReachedAndWorkAgainOnceItIsBack)
{
    const auto network = networkFolder();
    if (!network)
        return;
    nimo::test::FlakyFolder& folder = *network->folder;
    const QString& mounted = network->mounted;
    const QString path = mounted + QStringLiteral("/store.sqlite");
    {
        auto container = openContainer(path);
        auto view = container->viewContext();
        ASSERT_FALSE(view->setQueryGenerationFromToken(QueryGenerationToken::Current));
        auto soup = view->insert("Recipe");
        soup->setString("title", QStringLiteral("Soup"));
        ASSERT_FALSE(view->save());

        folder.drop();
        soup->setString("title", QStringLiteral("Barley Soup"));
        const auto lost = view->save();
        ASSERT_TRUE(lost) << "saved to a folder that is gone";
        EXPECT_EQ(lost->code, StoreError::Unreachable) << lost->message.toStdString();
        EXPECT_TRUE(lost->message.contains(QStringLiteral("cannot be reached"))) << lost->message.toStdString();

        folder.restore();
        const auto back = view->save();
        EXPECT_FALSE(back) << back->message.toStdString();

        // Gone and back while nothing was saved: the first read and save find out by themselves.
        folder.drop();
        folder.restore();
        auto background = container->newBackgroundContext();
        background->performAndWait([&] {
            EXPECT_EQ(titles(*background), QStringList{QStringLiteral("Barley Soup")});
            background->insert("Recipe")->setString("title", QStringLiteral("Carrot Cake"));
            const auto saved = background->save();
            EXPECT_FALSE(saved) << saved->message.toStdString();
        });
    }
    auto again = openContainer(path);
    EXPECT_EQ(titles(*again->viewContext()),
              (QStringList{QStringLiteral("Barley Soup"), QStringLiteral("Carrot Cake")}));
}

// Back with another store file in the store's place: the store neither saves into it nor reads it
// as its own.
TEST(StoreOnALostFolder, AnotherStoreInItsPlaceIsNeitherWrittenNorRead)
{
    const auto network = networkFolder();
    if (!network)
        return;
    nimo::test::FlakyFolder& folder = *network->folder;
    const QString& server = network->server;
    const QString& mounted = network->mounted;
    auto container = openContainer(mounted + QStringLiteral("/store.sqlite"));
    auto view = container->viewContext();
    auto soup = view->insert("Recipe");
    soup->setString("title", QStringLiteral("Soup"));
    ASSERT_FALSE(view->save());

    folder.drop();
    {
        auto other = openContainer(server + QStringLiteral("/other.sqlite"));
        other->viewContext()->insert("Recipe")->setString("title", QStringLiteral("Other"));
        ASSERT_FALSE(other->viewContext()->save());
    }
    for (const char* companion : {"", "-wal", "-shm"})
        QFile::remove(server + QStringLiteral("/store.sqlite") + QLatin1String(companion));
    ASSERT_TRUE(QFile::rename(server + QStringLiteral("/other.sqlite"), server + QStringLiteral("/store.sqlite")));
    folder.restore();

    auto background = container->newBackgroundContext();
    QStringList read;
    background->performAndWait([&] { read = titles(*background); });
    EXPECT_TRUE(read.isEmpty()) << "read another store as its own: " << read.join(u',').toStdString();
    soup->setString("title", QStringLiteral("Pea Soup"));
    const auto refused = view->save();
    EXPECT_TRUE(refused) << "saved into another store";
    container.reset();
    EXPECT_EQ(titles(*openContainer(server + QStringLiteral("/store.sqlite"))->viewContext()),
              QStringList{QStringLiteral("Other")});
}
