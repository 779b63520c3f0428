// The library on a network folder that drops and comes back, as the program opens it: its
// screens reading a pinned state, a mark saved on the main queue and a recipe saved in the
// background. Each time the folder is back its saves work again; while another file stands in the
// store's place nothing is saved into it or read from it and a save says that the store was
// replaced; once the store's own files are back they take saves again, and every save said to be
// done is in them.
#include "app/store/RecipeObject.h"
#include "app/store/StoreModel.h"
#include "platform/objects/Container.h"
#include "tests/app/store/store/StoreFixture.h"
#include "tests/support/FlakyFolder.h"
#include "tests/support/SmallDisk.h"
#include "tests/support/StoreStandIns.h"

#include <QFile>
#include <QMap>
#include <QRandomGenerator>

using namespace nimo;
using namespace nimo::test;

namespace {


constexpr const char* kCompanions[] = {"", "-wal", "-shm"};

void moveFiles(const QString& from, const QString& to)
{
    for (const char* companion : kCompanions) {
        QFile::remove(to + QLatin1String(companion));
        if (QFile::exists(from + QLatin1String(companion))) {
            EXPECT_TRUE(QFile::rename(from + QLatin1String(companion), to + QLatin1String(companion)));
        }
    }
}

// The file and its log as they are (an older copy of a library kept elsewhere).
void copyFiles(const QString& from, const QString& to)
{
    for (const char* companion : {"", "-wal"}) {
        QFile::remove(to + QLatin1String(companion));
        if (QFile::exists(from + QLatin1String(companion))) {
            EXPECT_TRUE(QFile::copy(from + QLatin1String(companion), to + QLatin1String(companion)));
        }
    }
}

// A library of another installation, holding one recipe.
void makeAnotherLibrary(const QString& path)
{
    platform::Container container(QStringLiteral("Nimo"), StoreModel::synchronised());
    container.persistentStoreDescriptions().front().path = path;
    container.loadPersistentStores({});
    auto recipe = container.viewContext()->insert<RecipeObject>(QStringLiteral("RecipeObject"));
    recipe->setString(QStringLiteral("title"), QStringLiteral("Other"));
    ASSERT_FALSE(container.viewContext()->save());
}

class LostFolderTest : public StoreFixture {
protected:
    void SetUp() override
    {
        StoreFixture::SetUp();
        dataHome = qgetenv("XDG_DATA_HOME");
    }

    void TearDown() override
    {
        end();
        qputenv("XDG_DATA_HOME", dataHome);
        StoreFixture::TearDown();
    }

    // Mounts the network folder and opens the library in it (again after end()); false where the
    // test has nothing more to do.
    bool start()
    {
        const auto disk = smallDisk(32);
        if (!disk)
            return false;
        server = *disk + QStringLiteral("/server");
        mounted = *disk + QStringLiteral("/home");
        EXPECT_TRUE(QDir().mkpath(server) && QDir().mkpath(mounted));
        folder = std::make_unique<FlakyFolder>(mounted, server);
        if (!folder->mounted()) {
            ADD_FAILURE() << folder->problem().toStdString();
            return false;
        }
        qputenv("XDG_DATA_HOME", mounted.toUtf8());
        store = server + Store::shared().privatePersistentStore()->path().mid(mounted.size());
        return true;
    }

    // Opens a library an earlier start left with "Soup" in its file and nothing yet in its log;
    // null where the test has nothing more to do.
    std::shared_ptr<RecipeObject> startOnAnEarlierLibrary()
    {
        if (!start())
            return nullptr;
        if (const auto error = saveNew(QStringLiteral("Soup"))) {
            ADD_FAILURE() << error->toStdString();
            return nullptr;
        }
        end();
        auto soup = RecipeObject::findTitle(QStringLiteral("Soup"));
        EXPECT_TRUE(soup);
        return soup;
    }

    // Closes the library as the program does when it ends.
    void end()
    {
        if (!folder)
            return;
        settle();
        Store::shared().finishPendingWork();
        Store::setShared(nullptr);
        LocalStore::setShared(nullptr);
        driver->runPending();
    }

    // The library's recipes by title, as a start after this one reads them ("*" for a favourite).
    QStringList storedAfterRestart()
    {
        end();
        QStringList titles;
        for (const auto& recipe : all<RecipeObject>(*view(), QStringLiteral("RecipeObject")))
            titles << recipe->title().value_or(QString()) + (recipe->favorite() ? QStringLiteral("*") : QString());
        titles.sort();
        return titles;
    }

    // Marks the recipe (a favourite or not) as the list does; the failure, if any.
    static std::optional<QString> mark(const std::shared_ptr<RecipeObject>& recipe, bool favorite)
    {
        recipe->setFavorite(favorite);
        const auto saved = Store::shared().saveViewContext();
        if (saved)
            return std::nullopt;
        view()->rollback();
        return saved.error().message;
    }

    // Saves a new recipe as the editor does; the failure, if any.
    std::optional<QString> saveNew(const QString& title) { return save(pantry::Recipe::empty(title)); }

    QByteArray dataHome;
    QString server;
    QString mounted;
    QString store; // the library's file, as the server keeps it
    std::unique_ptr<FlakyFolder> folder;
};

} // namespace

TEST_F(LostFolderTest, SavesAndMarksWorkAgainEachTimeTheFolderIsBack)
{
    const auto soup = startOnAnEarlierLibrary();
    if (!soup)
        return;
    QStringList saved{QStringLiteral("Soup")};
    bool favorite = false;
    for (int drop = 1; drop <= 3; ++drop) {
        SCOPED_TRACE(drop);
        folder->drop();
        const auto lost = mark(soup, !favorite);
        ASSERT_TRUE(lost) << "marked in a folder that is gone";
        EXPECT_TRUE(lost->contains(QStringLiteral("cannot be reached"))) << lost->toStdString();
        folder->restore();
        favorite = !favorite;
        const auto marked = mark(soup, favorite);
        EXPECT_EQ(marked, std::nullopt) << marked->toStdString();

        // Gone and back while nothing was saved: the next saves find out by themselves.
        folder->drop();
        folder->restore();
        const QString title = QStringLiteral("Cake %1").arg(drop);
        const auto error = saveNew(title);
        EXPECT_EQ(error, std::nullopt) << error->toStdString();
        saved << title;
        EXPECT_TRUE(RecipeObject::findTitle(title)) << "the screens do not read the save";
        favorite = !favorite;
        const auto again = mark(soup, favorite);
        EXPECT_EQ(again, std::nullopt) << again->toStdString();
    }
    saved.sort();
    EXPECT_EQ(storedAfterRestart(), saved);
}

TEST_F(LostFolderTest, AnotherFileInTheStoresPlaceTakesNoSaveAndTheOwnFilesTakeThemAgainOnceBack)
{
    const auto soup = startOnAnEarlierLibrary();
    if (!soup)
        return;
    const QString olderCopy = server + QStringLiteral("/Older.sqlite");
    copyFiles(store, olderCopy);
    ASSERT_EQ(saveNew(QStringLiteral("Bread")), std::nullopt);
    QStringList saved{QStringLiteral("Bread"), QStringLiteral("Soup")};
    const QString aside = server + QStringLiteral("/Own.sqlite");
    const QString other = server + QStringLiteral("/Other.sqlite");
    bool favorite = false;

    for (StandIn standIn :
         {StandIn::anotherLibrary, StandIn::olderCopy, StandIn::randomBytes, StandIn::anotherMainFileBesideItsLog}) {
        SCOPED_TRACE(nameOf(standIn));
        folder->drop();
        moveFiles(store, aside);
        switch (standIn) {
        case StandIn::anotherLibrary:
            makeAnotherLibrary(other);
            moveFiles(other, store);
            break;
        case StandIn::olderCopy:
            copyFiles(olderCopy, store);
            break;
        case StandIn::randomBytes: {
            QByteArray bytes(300000, Qt::Uninitialized);
            for (char& byte : bytes)
                byte = char(QRandomGenerator::global()->bounded(256));
            QFile file(store);
            ASSERT_TRUE(file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size());
            break;
        }
        case StandIn::anotherMainFileBesideItsLog:
            makeAnotherLibrary(other);
            ASSERT_TRUE(QFile::rename(other, store));
            for (const char* companion : {"-wal", "-shm"})
                QFile::copy(aside + QLatin1String(companion), store + QLatin1String(companion));
            break;
        case StandIn::nothing: // the platform's own test covers an empty place
            break;
        }
        QMap<QString, QByteArray> standingIn;
        for (const char* companion : kCompanions)
            standingIn.insert(QLatin1String(companion), fileContents(store + QLatin1String(companion)));
        folder->restore();

        for (const auto& refused : {mark(soup, !favorite), saveNew(QStringLiteral("Lost Cake"))}) {
            EXPECT_TRUE(refused) << "saved into another file";
            if (refused) {
                EXPECT_TRUE(refused->contains(QStringLiteral("was replaced by another file"))) << refused->toStdString();
            }
        }
        EXPECT_FALSE(RecipeObject::findTitle(QStringLiteral("Other"))) << "read another library as its own";
        for (const char* companion : {"", "-wal"})
            EXPECT_EQ(fileContents(store + QLatin1String(companion)), standingIn.value(QLatin1String(companion)))
                << "the file in the store's place was written: " << companion;

        folder->drop();
        for (const char* companion : kCompanions)
            QFile::remove(store + QLatin1String(companion));
        moveFiles(aside, store);
        folder->restore();
        favorite = !favorite;
        const auto marked = mark(soup, favorite);
        EXPECT_EQ(marked, std::nullopt) << marked->toStdString();
        const QString title = QStringLiteral("Cake after %1").arg(QLatin1String(nameOf(standIn)));
        const auto error = saveNew(title);
        EXPECT_EQ(error, std::nullopt) << error->toStdString();
        if (!error)
            saved << title;
    }
    saved.sort();
    EXPECT_EQ(storedAfterRestart(), saved);
}

// A folder mounted again by a file system that numbers files itself gives the library's file a
// new number each time: the library works again after each remount. An older copy written over
// the library's file, which keeps the file's number, takes no save.
TEST_F(LostFolderTest, TheLibraryWorksAgainAfterEachRemountAndAnOlderCopyUnderItsNumberTakesNoSave)
{
    const auto soup = startOnAnEarlierLibrary();
    if (!soup)
        return;
    const QString olderCopy = server + QStringLiteral("/Older.sqlite");
    copyFiles(store, olderCopy);
    QStringList saved;
    bool favorite = false;
    for (int remount = 1; remount <= 3; ++remount) {
        SCOPED_TRACE(remount);
        folder->drop();
        folder->remount();
        favorite = !favorite;
        const auto marked = mark(soup, favorite);
        EXPECT_EQ(marked, std::nullopt) << marked->toStdString();
        const QString title = QStringLiteral("Cake %1").arg(remount);
        const auto error = saveNew(title);
        EXPECT_EQ(error, std::nullopt) << error->toStdString();
        saved << title;
    }

    folder->drop();
    const QString aside = server + QStringLiteral("/Own.sqlite");
    copyFiles(store, aside);
    {
        QFile file(store);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(fileContents(olderCopy));
    }
    for (const char* companion : {"-wal", "-shm"})
        QFile::remove(store + QLatin1String(companion));
    if (QFile::exists(olderCopy + QStringLiteral("-wal"))) {
        ASSERT_TRUE(QFile::copy(olderCopy + QStringLiteral("-wal"), store + QStringLiteral("-wal")));
    }
    const QByteArray standingIn = fileContents(store) + fileContents(store + QStringLiteral("-wal"));
    folder->restore();
    for (const auto& refused : {mark(soup, !favorite), saveNew(QStringLiteral("Lost Cake"))}) {
        EXPECT_TRUE(refused) << "saved into an older copy";
        if (refused) {
            EXPECT_TRUE(refused->contains(QStringLiteral("was replaced by another file"))) << refused->toStdString();
        }
    }
    EXPECT_EQ(fileContents(store) + fileContents(store + QStringLiteral("-wal")), standingIn)
        << "the older copy was written";

    folder->drop();
    for (const char* companion : kCompanions)
        QFile::remove(store + QLatin1String(companion));
    moveFiles(aside, store);
    folder->remount();
    const auto error = saveNew(QStringLiteral("Bread"));
    EXPECT_EQ(error, std::nullopt) << error->toStdString();
    saved << QStringLiteral("Bread") << (favorite ? QStringLiteral("Soup*") : QStringLiteral("Soup"));
    saved.sort();
    EXPECT_EQ(storedAfterRestart(), saved);
}
