// A store on a network folder that drops while the store is open, and comes back, again and
// again. While it is gone a save says that the folder cannot be reached and changes nothing. Once
// it is back, saves and reads work again on files opened anew, whether or not a save failed
// meanwhile, with what was there before, and each save is stored once. Back with another file in
// the store's place, the store takes no save into it and says so; back with its own, it saves.
#include "DatabaseShell.h"
#include "TestModel.h"

#include "tests/support/FlakyFolder.h"
#include "tests/support/SmallDisk.h"
#include "tests/support/StoreStandIns.h"
#include "tests/support/TempFolder.h"
#include "tests/support/Wait.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMap>
#include <QProcess>
#include <QRandomGenerator>
#include <atomic>
#include <chrono>
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <thread>

using namespace platform;
using objects_test::insertTitle;
using objects_test::openContainer;
using objects_test::titles;

namespace {

// A store of an earlier start, holding one recipe: its file holds it, its log nothing yet.
void makeStore(const QString& path)
{
    auto container = openContainer(path);
    container->viewContext()->insert("Recipe")->setString("title", QStringLiteral("Soup"));
    ASSERT_FALSE(container->viewContext()->save());
}

// The store's view context, pinned as the screens' is, and its one recipe.
std::pair<std::shared_ptr<Context>, ManagedObject::Ptr> pinnedView(Container& container)
{
    auto view = container.viewContext();
    EXPECT_FALSE(view->setQueryGenerationFromToken(QueryGenerationToken::Current));
    const auto recipes = view->fetch(FetchRequest("Recipe")).objects;
    EXPECT_EQ(recipes.size(), 1u);
    return {view, recipes.empty() ? nullptr : recipes.front()};
}

// A save in the view context, which reads a pinned state as the screens do; its error, if any.
std::optional<StoreError> saveTitle(Context& view, const ManagedObject::Ptr& recipe, const QString& title)
{
    recipe->setString("title", title);
    auto error = view.save();
    if (error)
        view.rollback();
    return error;
}

using nimo::test::nameOf;
using nimo::test::StandIn;

// What a save says meanwhile.
QString refusal(StandIn standIn)
{
    return standIn == StandIn::nothing ? QStringLiteral("is no longer in its folder")
                                       : QStringLiteral("was replaced by another file");
}

QByteArray randomBytes(int size)
{
    QByteArray bytes(size, Qt::Uninitialized);
    for (char& byte : bytes)
        byte = char(QRandomGenerator::global()->bounded(256));
    return bytes;
}

// The store's files in the server's folder, and what can stand in their place.
struct ServerFiles {
    QString folder;
    QString store() const { return folder + QStringLiteral("/store.sqlite"); }
    QString aside() const { return folder + QStringLiteral("/own.sqlite"); }

    static void move(const QString& from, const QString& to)
    {
        for (const char* companion : {"", "-wal", "-shm"}) {
            QFile::remove(to + QLatin1String(companion));
            if (QFile::exists(from + QLatin1String(companion))) {
                EXPECT_TRUE(QFile::rename(from + QLatin1String(companion), to + QLatin1String(companion)));
            }
        }
    }
    static void copy(const QString& from, const QString& to)
    {
        for (const char* companion : {"", "-wal"}) {
            QFile::remove(to + QLatin1String(companion));
            if (QFile::exists(from + QLatin1String(companion))) {
                EXPECT_TRUE(QFile::copy(from + QLatin1String(companion), to + QLatin1String(companion)));
            }
        }
    }

    // Puts the stand-in where the store was, keeping the store's own files aside.
    void standIn(StandIn standIn, const QString& olderCopy)
    {
        move(store(), aside());
        const QString other = folder + QStringLiteral("/other.sqlite");
        if (standIn == StandIn::anotherLibrary || standIn == StandIn::anotherMainFileBesideItsLog) {
            QFile::remove(other);
            auto container = openContainer(other);
            container->viewContext()->insert("Recipe")->setString("title", QStringLiteral("Other"));
            ASSERT_FALSE(container->viewContext()->save());
        }
        switch (standIn) {
        case StandIn::anotherLibrary:
            move(other, store());
            break;
        case StandIn::olderCopy:
            copy(olderCopy, store());
            break;
        case StandIn::randomBytes: {
            QFile file(store());
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            file.write(randomBytes(300000));
            break;
        }
        case StandIn::anotherMainFileBesideItsLog:
            ASSERT_TRUE(QFile::rename(other, store()));
            for (const char* companion : {"-wal", "-shm"})
                QFile::copy(aside() + QLatin1String(companion), store() + QLatin1String(companion));
            break;
        case StandIn::nothing:
            break;
        }
    }

    QMap<QString, QByteArray> standingIn() const
    {
        QMap<QString, QByteArray> files;
        for (const char* companion : {"", "-wal"}) {
            QFile file(store() + QLatin1String(companion));
            files.insert(QLatin1String(companion), file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray());
        }
        return files;
    }

    void bringBack()
    {
        for (const char* companion : {"", "-wal", "-shm"})
            QFile::remove(store() + QLatin1String(companion));
        move(aside(), store());
    }
};

// A store's folder on a network of the test's own: the server's side on the test's own disk,
// reached through a network-like mount.
class StoreOnALostFolder : public ::testing::Test {
protected:
    // Mounts the folder; false where the test has nothing more to do (see smallDisk).
    bool mount(int megabytes = 16)
    {
        const auto disk = nimo::test::smallDisk(megabytes);
        if (!disk)
            return false;
        server.folder = *disk + QStringLiteral("/server");
        const QString mounted = *disk + QStringLiteral("/mounted");
        EXPECT_TRUE(QDir().mkpath(server.folder) && QDir().mkpath(mounted));
        folder = std::make_unique<nimo::test::FlakyFolder>(mounted, server.folder);
        EXPECT_TRUE(folder->mounted()) << folder->problem().toStdString();
        path = mounted + QStringLiteral("/store.sqlite");
        olderCopy = server.folder + QStringLiteral("/older.sqlite");
        return folder->mounted();
    }

    // The store of an earlier start opened through the folder, with a copy of its files as they
    // were then kept on the server.
    std::unique_ptr<Container> openEarlierStore()
    {
        makeStore(server.store());
        auto container = openContainer(path);
        ServerFiles::copy(server.store(), olderCopy);
        return container;
    }

    std::unique_ptr<nimo::test::FlakyFolder> folder;
    ServerFiles server;
    // The store as it is opened, through the mount.
    QString path;
    QString olderCopy;
};

} // namespace

TEST_F(StoreOnALostFolder, SavesSayTheFolderCannotBeReachedAndWorkAgainEachTimeItIsBack)
{
    if (!mount())
        return;
    QStringList saved;
    makeStore(path);
    {
        auto container = openContainer(path);
        const auto [view, soup] = pinnedView(*container);
        ASSERT_TRUE(soup);
        auto background = container->newBackgroundContext();
        for (int drop = 1; drop <= 3; ++drop) {
            SCOPED_TRACE(drop);
            folder->drop();
            const auto lost = saveTitle(*view, soup, QStringLiteral("Lost %1").arg(drop));
            ASSERT_TRUE(lost) << "saved to a folder that is gone";
            EXPECT_EQ(lost->code, StoreError::Unreachable) << lost->message.toStdString();
            EXPECT_TRUE(lost->message.contains(QStringLiteral("cannot be reached"))) << lost->message.toStdString();

            folder->restore();
            const QString title = QStringLiteral("Soup %1").arg(drop);
            const auto back = saveTitle(*view, soup, title);
            EXPECT_FALSE(back) << back->message.toStdString();

            // Gone and back while nothing was saved: the first read and save find out by themselves.
            folder->drop();
            folder->restore();
            const QString cake = QStringLiteral("Cake %1").arg(drop);
            background->performAndWait([&] {
                EXPECT_EQ(titles(*background).size(), drop);
                background->insert("Recipe")->setString("title", cake);
                const auto error = background->save();
                EXPECT_FALSE(error) << error->message.toStdString();
                background->reset();
            });
            saved << cake;
            Context::mergeChanges({}, {view});
            EXPECT_TRUE(titles(*view).contains(title));
        }
        saved << QStringLiteral("Soup 3");
    }
    saved.sort();
    auto again = openContainer(path);
    EXPECT_EQ(titles(*again->viewContext()), saved);
}

// Back with another file in the store's place, or none: the store neither saves into it nor reads
// it as its own, and says that the store was replaced (or is gone). Once its own files are back,
// it saves into them again, and every save it said it made is there.
TEST_F(StoreOnALostFolder, AnotherFileInItsPlaceIsNeitherWrittenNorReadAndItsOwnFilesTakeSavesAgain)
{
    if (!mount())
        return;
    auto container = openEarlierStore();
    const auto [view, soup] = pinnedView(*container);
    ASSERT_TRUE(soup);
    auto background = container->newBackgroundContext();
    QStringList saved{QStringLiteral("Soup")};
    const auto insert = [&](const QString& title) { return insertTitle(*background, title); };
    ASSERT_FALSE(insert(QStringLiteral("Bread")));
    saved << QStringLiteral("Bread");

    for (StandIn standIn : {StandIn::anotherLibrary, StandIn::olderCopy, StandIn::randomBytes,
                            StandIn::anotherMainFileBesideItsLog, StandIn::nothing}) {
        SCOPED_TRACE(nameOf(standIn));
        folder->drop();
        server.standIn(standIn, olderCopy);
        const auto before = server.standingIn();
        folder->restore();

        QStringList read;
        background->performAndWait([&] { read = titles(*background); });
        // Nothing, or what the store's own file held when the folder went away.
        QStringList held = saved;
        held.sort();
        EXPECT_TRUE(read.isEmpty() || read == held) << "read another file as its own: " << read.join(u',').toStdString();
        for (const auto& refused :
             {saveTitle(*view, soup, QStringLiteral("Pea Soup")), insert(QStringLiteral("Lost Cake"))}) {
            EXPECT_TRUE(refused) << "saved into another file";
            if (refused) {
                EXPECT_TRUE(refused->message.contains(refusal(standIn))) << refused->message.toStdString();
            }
        }
        EXPECT_EQ(server.standingIn(), before) << "the file in the store's place was written";

        folder->drop();
        server.bringBack();
        folder->restore();
        const QString title = QStringLiteral("Soup after %1").arg(QLatin1String(nameOf(standIn)));
        const auto own = saveTitle(*view, soup, title);
        EXPECT_FALSE(own) << own->message.toStdString();
        const QString cake = QStringLiteral("Cake after %1").arg(QLatin1String(nameOf(standIn)));
        const auto inserted = insert(cake);
        EXPECT_FALSE(inserted) << inserted->message.toStdString();
        if (!own)
            saved[0] = title;
        if (!inserted)
            saved << cake;
    }
    container.reset();
    saved.sort();
    EXPECT_EQ(titles(*openContainer(path)->viewContext()), saved);
}

namespace {

ino_t numberOf(const QString& path)
{
    struct stat status {};
    return ::stat(QFile::encodeName(path).constData(), &status) == 0 ? status.st_ino : 0;
}

// Takes the store's marks out of its file, as a store written before they were kept is.
void dropMarks(const QString& path)
{
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(QFile::encodeName(path).constData(), &db), SQLITE_OK);
    EXPECT_EQ(sqlite3_exec(db, "DROP TABLE Z_MARK", nullptr, nullptr, nullptr), SQLITE_OK) << sqlite3_errmsg(db);
    sqlite3_close(db);
}

} // namespace

// A folder mounted again by a file system that numbers files itself gives the store's own file a
// new number each time. The store takes it back by what it holds, also with another store (of
// another process) saving into it meanwhile, and also where its file was written before the store
// marked its saves.
TEST_F(StoreOnALostFolder, WorksAgainAfterEachRemountThatNumbersItsFilesAnew)
{
    if (!mount())
        return;
    makeStore(path);
    dropMarks(path);
    QStringList saved{QStringLiteral("Soup 3")};
    {
        auto container = openContainer(path);
        auto other = openContainer(path);
        const auto [view, soup] = pinnedView(*container);
        ASSERT_TRUE(soup);
        auto otherContext = other->newBackgroundContext();
        for (int remount = 1; remount <= 3; ++remount) {
            SCOPED_TRACE(remount);
            const QString cake = QStringLiteral("Cake %1").arg(remount);
            ASSERT_FALSE(insertTitle(*otherContext, cake));
            saved << cake;
            const ino_t number = numberOf(path);
            folder->drop();
            EXPECT_TRUE(saveTitle(*view, soup, QStringLiteral("Lost %1").arg(remount)));
            folder->remount();
            ASSERT_NE(numberOf(path), number) << "the folder gave the file its number again";

            const auto back = saveTitle(*view, soup, QStringLiteral("Soup %1").arg(remount));
            EXPECT_FALSE(back) << back->message.toStdString();
            const QString bread = QStringLiteral("Bread %1").arg(remount);
            const auto inserted = insertTitle(*otherContext, bread);
            EXPECT_FALSE(inserted) << inserted->message.toStdString();
            saved << bread;
            Context::mergeChanges({}, {view});
            EXPECT_TRUE(titles(*view).contains(bread));
        }
    }
    saved.sort();
    EXPECT_EQ(titles(*openContainer(path)->viewContext()), saved);
}

// What comes back in the store's place, and whether it is the store's own: an older copy is not,
// whatever number the folder gives it; a copy of the store's own files is, under another number.
TEST_F(StoreOnALostFolder, AnOlderCopyIsRefusedWhateverItsNumberAndACopyOfItsOwnFilesTakesSaves)
{
    if (!mount())
        return;
    auto container = openEarlierStore();
    const auto [view, soup] = pinnedView(*container);
    ASSERT_TRUE(soup);
    ASSERT_FALSE(saveTitle(*view, soup, QStringLiteral("Pea Soup")));

    enum class Comeback { olderCopyUnderItsNumber, olderCopyUnderAnotherNumber, ownFilesCopied };
    for (const auto& [comeback, name] : {std::pair{Comeback::olderCopyUnderItsNumber, "older copy, its number"},
                                        std::pair{Comeback::olderCopyUnderAnotherNumber, "older copy, another number"},
                                        std::pair{Comeback::ownFilesCopied, "own files copied back"}}) {
        SCOPED_TRACE(name);
        folder->drop();
        ServerFiles::copy(server.store(), server.aside());
        const ino_t number = numberOf(server.store());
        switch (comeback) {
        case Comeback::olderCopyUnderItsNumber: {
            // Written over the store's own file, which keeps its number, as a file system that
            // gives a freed number to the next file does.
            QFile file(server.store());
            ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
            file.write(nimo::test::fileContents(olderCopy));
            file.close();
            ASSERT_EQ(numberOf(server.store()), number);
            for (const char* companion : {"-wal", "-shm"})
                QFile::remove(server.store() + QLatin1String(companion));
            if (QFile::exists(olderCopy + QStringLiteral("-wal"))) {
                ASSERT_TRUE(QFile::copy(olderCopy + QStringLiteral("-wal"), server.store() + QStringLiteral("-wal")));
            }
            folder->restore();
            break;
        }
        case Comeback::olderCopyUnderAnotherNumber:
            ServerFiles::copy(olderCopy, server.store());
            folder->remount();
            break;
        case Comeback::ownFilesCopied:
            QFile::remove(server.store() + QStringLiteral("-shm"));
            ServerFiles::copy(server.aside(), server.store());
            folder->remount();
            break;
        }
        const auto before = server.standingIn();
        const auto save = saveTitle(*view, soup, QStringLiteral("Soup after %1").arg(QLatin1String(name)));
        if (comeback == Comeback::ownFilesCopied) {
            EXPECT_FALSE(save) << save->message.toStdString();
            continue;
        }
        ASSERT_TRUE(save) << "saved into an older copy";
        EXPECT_TRUE(save->message.contains(QStringLiteral("was replaced by another file"))) << save->message.toStdString();
        EXPECT_EQ(server.standingIn(), before) << "the older copy was written";

        folder->drop();
        server.bringBack();
        folder->remount();
        const auto own = saveTitle(*view, soup, QStringLiteral("Soup back after %1").arg(QLatin1String(name)));
        EXPECT_FALSE(own) << own->message.toStdString();
    }
    container.reset();
    EXPECT_EQ(titles(*openContainer(path)->viewContext()),
              QStringList{QStringLiteral("Soup after own files copied back")});
}

// An older copy of the main file put back alone beside the log of the current one: the log began
// on a later main file, so that read over the older one it would lose what was copied back into
// the main file since. The store refuses it as another file, and takes its own files back.
TEST_F(StoreOnALostFolder, AnOlderMainFileBesideTheCurrentLogIsRefused)
{
    if (!mount())
        return;
    auto container = openEarlierStore();
    auto background = container->newBackgroundContext();
    ASSERT_FALSE(insertTitle(*background, QStringLiteral("Bread")));
    // The main file takes the log in, and the log begins again with the next save.
    sqlite3* checkpointing = nullptr;
    ASSERT_EQ(sqlite3_open(QFile::encodeName(path).constData(), &checkpointing), SQLITE_OK);
    EXPECT_EQ(sqlite3_exec(checkpointing, "PRAGMA wal_checkpoint(TRUNCATE)", nullptr, nullptr, nullptr), SQLITE_OK);
    sqlite3_close(checkpointing);
    ASSERT_FALSE(insertTitle(*background, QStringLiteral("Cake")));

    for (int time = 1; time <= 2; ++time) {
        SCOPED_TRACE(time);
        folder->drop();
        ServerFiles::copy(server.store(), server.aside());
        QFile::remove(server.store());
        QFile::remove(server.store() + QStringLiteral("-shm"));
        ASSERT_TRUE(QFile::copy(olderCopy, server.store()));
        const auto before = server.standingIn();
        folder->remount();
        const auto refused = insertTitle(*background, QStringLiteral("Lost %1").arg(time));
        ASSERT_TRUE(refused) << "saved over an older main file";
        EXPECT_TRUE(refused->message.contains(QStringLiteral("was replaced by another file")))
            << refused->message.toStdString();
        EXPECT_EQ(server.standingIn(), before) << "the files in the store's place were written";

        folder->drop();
        server.bringBack();
        folder->remount();
        const auto own = insertTitle(*background, QStringLiteral("Pie %1").arg(time));
        EXPECT_FALSE(own) << own->message.toStdString();
    }
    container.reset();
    EXPECT_EQ(titles(*openContainer(path)->viewContext()),
              (QStringList{QStringLiteral("Bread"), QStringLiteral("Cake"), QStringLiteral("Pie 1"),
                           QStringLiteral("Pie 2"), QStringLiteral("Soup")}));
}

// The store's folder renamed or moved while the store is open: a save says that the store is no
// longer in its folder (or that another file took its place) and goes into neither; once the folder
// is back, saves go on.
TEST(StoreOfAMovedFolder, ASaveSaysItIsNoLongerInItsFolderAndNothingIsSavedIntoTheMovedOne)
{
    nimo::test::TempFolder temp;
    const QString library = temp.file(QStringLiteral("Library"));
    const QString path = library + QStringLiteral("/store.sqlite");
    ASSERT_TRUE(QDir().mkpath(library));
    makeStore(path);
    auto container = openContainer(path);
    const auto [view, soup] = pinnedView(*container);
    ASSERT_TRUE(soup);
    QString title = QStringLiteral("Soup");
    struct Move {
        const char* name;
        QString to;
        bool anotherInItsPlace;
    };
    for (const Move& move : {Move{"renamed", temp.file(QStringLiteral("Renamed")), false},
                             Move{"moved elsewhere", temp.file(QStringLiteral("Elsewhere/Library")), false},
                             Move{"another in its place", temp.file(QStringLiteral("Old Library")), true}}) {
        SCOPED_TRACE(move.name);
        ASSERT_TRUE(QDir().mkpath(QFileInfo(move.to).absolutePath()));
        ASSERT_TRUE(QDir().rename(library, move.to));
        if (move.anotherInItsPlace) {
            ASSERT_TRUE(QDir().mkpath(library));
            auto other = openContainer(path);
            other->viewContext()->insert("Recipe")->setString("title", QStringLiteral("Other"));
            ASSERT_FALSE(other->viewContext()->save());
        }
        const auto refused = saveTitle(*view, soup, QStringLiteral("Lost"));
        ASSERT_TRUE(refused) << "saved into the moved folder";
        EXPECT_TRUE(refused->message.contains(move.anotherInItsPlace ? QStringLiteral("was replaced by another file")
                                                                     : QStringLiteral("is no longer in its folder")))
            << refused->message.toStdString();
        EXPECT_EQ(titles(*openContainer(move.to + QStringLiteral("/store.sqlite"))->viewContext()), QStringList{title});
        if (move.anotherInItsPlace) {
            EXPECT_EQ(titles(*openContainer(path)->viewContext()), QStringList{QStringLiteral("Other")});
            ASSERT_TRUE(QDir(library).removeRecursively());
        }

        ASSERT_TRUE(QDir().rename(move.to, library));
        title = QStringLiteral("Soup after %1").arg(QLatin1String(move.name));
        const auto back = saveTitle(*view, soup, title);
        EXPECT_FALSE(back) << back->message.toStdString();
    }
    container.reset();
    EXPECT_EQ(titles(*openContainer(path)->viewContext()), QStringList{title});
}

namespace {

// What one of several workers said of its saves: those it said it made, and those that failed
// saying they may be on the disk all the same.
struct SaveRecord {
    QStringList saved;
    QStringList maybe;
    void note(const QString& title, const std::optional<StoreError>& error)
    {
        if (!error)
            saved << title;
        else if (error->userInfo.value(QStringLiteral("mayHaveSaved")).toBool())
            maybe << title;
    }
};

} // namespace

// The folder dropping and coming back every 50 to 600 ms, sometimes mounted anew with new file
// numbers, while saves, marks and lists go on as fast as they are answered; then the folder stays
// back. No drop ends the program (no mapped page of the folder is read), every save after it is
// back is stored, and everything said saved is there when the store is opened again, nothing
// said unsaved is (unless the save said it may be).
TEST_F(StoreOnALostFolder, FlickeringForLongEndsNothingAndEverySaveOnceItIsBackIsStored)
{
    // Room for the saves of a fast machine: a full disk would fail them for another reason.
    if (!mount(96))
        return;
    constexpr int kFlickers = 20;
    for (const quint32 seed : {101u, 102u, 103u}) {
        SCOPED_TRACE(seed);
        const QString store = QFileInfo(path).absolutePath() + QStringLiteral("/flicker-%1.sqlite").arg(seed);
        makeStore(store);
        SaveRecord inserts;
        // The marks: the last the view said it saved, and those it may have saved since.
        int marked = 0;
        QList<int> maybeMarked;
        {
            auto container = openContainer(store);
            const auto [view, soup] = pinnedView(*container);
            ASSERT_TRUE(soup);
            auto saving = container->newBackgroundContext();
            auto listing = container->newBackgroundContext();
            std::atomic<bool> flickering{true};
            std::thread flicker([&] {
                QRandomGenerator random(seed);
                const auto pause = [&] {
                    std::this_thread::sleep_for(std::chrono::milliseconds(random.bounded(50, 601)));
                };
                for (int time = 0; time < kFlickers; ++time) {
                    pause();
                    folder->drop();
                    pause();
                    if (random.bounded(2))
                        folder->remount();
                    else
                        folder->restore();
                }
                flickering = false;
            });
            std::thread saver([&] {
                for (int n = 0; flickering; ++n) {
                    const QString title = QStringLiteral("Saved %1").arg(n);
                    inserts.note(title, insertTitle(*saving, title));
                }
            });
            std::thread lister([&] {
                while (flickering)
                    listing->performAndWait([&] {
                        titles(*listing);
                        listing->reset();
                    });
            });
            for (int n = 1; flickering; n = n % 30000 + 1) {
                soup->setInt16("rating", qint16(n));
                const auto error = view->save();
                if (!error) {
                    maybeMarked.clear();
                    marked = n;
                } else if (error->userInfo.value(QStringLiteral("mayHaveSaved")).toBool())
                    maybeMarked << n;
                if (error)
                    view->rollback();
            }
            flicker.join();
            saver.join();
            lister.join();
            EXPECT_FALSE(QFile::exists(store + QStringLiteral("-shm"))) << "an index is mapped from the folder";

            for (int n = 0; n < 5; ++n) {
                const QString title = QStringLiteral("Back %1").arg(n);
                const auto error = insertTitle(*saving, title);
                EXPECT_FALSE(error) << error->message.toStdString();
                inserts.note(title, error);
            }
        }
        auto again = openContainer(store);
        QStringList found = titles(*again->viewContext());
        EXPECT_TRUE(found.removeOne(QStringLiteral("Soup")));
        for (const QString& title : std::as_const(inserts.maybe))
            found.removeOne(title);
        inserts.saved.sort();
        EXPECT_EQ(found, inserts.saved);
        const auto recipes = again->viewContext()->fetch(FetchRequest("Recipe")).objects;
        for (const auto& recipe : recipes)
            if (recipe->string("title") == QStringLiteral("Soup")) {
                const int rating = recipe->int16("rating");
                EXPECT_TRUE(rating == marked || maybeMarked.contains(rating))
                    << "mark " << rating << " found, " << marked << " said saved last";
            }
        again.reset();
        for (const char* companion : {"", "-wal"})
            QFile::remove(store + QLatin1String(companion));
    }
}

namespace {

// The files of this process mapped into memory from a folder.
QStringList mappedFrom(const QString& folder)
{
    QFile maps(QStringLiteral("/proc/self/maps"));
    EXPECT_TRUE(maps.open(QIODevice::ReadOnly));
    QStringList found;
    for (const QByteArray& line : maps.readAll().split('\n'))
        if (const QString text = QString::fromLocal8Bit(line); text.contains(folder))
            found << text;
    return found;
}

// A store as a program killed after its saves leaves it: the saves in its log, and its index.
void makeKilledStore(const QString& at, const QString& scratch)
{
    auto container = openContainer(scratch);
    for (const char* title : {"Soup", "Stew"})
        ASSERT_FALSE(insertTitle(*container->viewContext(), QString::fromLatin1(title)));
    for (const char* companion : {"", "-wal", "-shm"})
        ASSERT_TRUE(QFile::copy(scratch + QLatin1String(companion), at + QLatin1String(companion))) << companion;
}

bool keptOut(const objects_test::ShellRun& run)
{
    return !run.ok && run.error.contains(QStringLiteral("locked"));
}

} // namespace

// On a folder that may stop answering the store keeps its log's index in the program's memory and
// maps nothing from the folder, with what the log of an earlier program holds; it holds the file
// for the program: another program (the engine's shell) is told that it is locked, reads nothing
// and writes nothing, and finds the file whole once the store is closed.
TEST_F(StoreOnALostFolder, KeepsItsIndexInMemoryMapsNothingAndKeepsOtherProgramsOut)
{
    if (!mount())
        return;
    nimo::test::TempFolder scratch;
    makeKilledStore(server.store(), scratch.file(QStringLiteral("scratch.sqlite")));
    const QString folderPath = QFileInfo(path).absolutePath();
    {
        std::optional<StoreError> error;
        auto container = openContainer(path, objects_test::makeModel(), &error);
        ASSERT_FALSE(error) << error->message.toStdString();
        auto view = container->viewContext();
        ASSERT_FALSE(view->setQueryGenerationFromToken(QueryGenerationToken::Current));
        EXPECT_EQ(titles(*view), (QStringList{"Soup", "Stew"}));
        ASSERT_FALSE(insertTitle(*container->newBackgroundContext(), QStringLiteral("Pie")));
        EXPECT_EQ(titles(*view), (QStringList{"Soup", "Stew"})) << "the pinned view moved on by itself";
        Context::mergeChanges({}, {view});
        EXPECT_EQ(titles(*view), (QStringList{"Pie", "Soup", "Stew"}));
        EXPECT_EQ(mappedFrom(folderPath), QStringList());

        const auto read = objects_test::shell({path, QStringLiteral("SELECT count(*) FROM Z_Recipe")});
        EXPECT_TRUE(keptOut(read)) << read.output.toStdString() << read.error.toStdString();
        const auto written = objects_test::shell(
            {path, QStringLiteral("INSERT INTO Z_Recipe(pk, opt, a_title) VALUES (1000, 1, 'From the shell')")});
        EXPECT_TRUE(keptOut(written)) << written.error.toStdString();
        EXPECT_EQ(titles(*container->viewContext()), (QStringList{"Pie", "Soup", "Stew"}));
    }
    const auto read = objects_test::shell({path, QStringLiteral("SELECT count(*) FROM Z_Recipe")});
    EXPECT_EQ(read.output, QStringLiteral("3")) << read.error.toStdString();
}

// Another program that has the file open there keeps the store out, in words, rather than share
// the log unseen; once it is gone the store opens.
TEST_F(StoreOnALostFolder, AFileThatAnotherProgramHoldsIsInUse)
{
    if (!mount())
        return;
    makeStore(server.store());
    QProcess other;
    other.start(QStringLiteral("sqlite3"), {path});
    ASSERT_TRUE(other.waitForStarted());
    other.write("SELECT 'reading', count(*) FROM Z_Recipe;\n");
    ASSERT_TRUE(nimo::test::waitFor([&] {
        other.waitForReadyRead(100);
        return other.peek(64).contains("reading");
    })) << "the shell did not open the file";
    std::optional<StoreError> error;
    openContainer(path, objects_test::makeModel(), &error);
    ASSERT_TRUE(error);
    EXPECT_EQ(error->code, StoreError::InUse) << error->message.toStdString();
    EXPECT_TRUE(error->message.contains(QStringLiteral("in use by another program"))) << error->message.toStdString();
    other.closeWriteChannel();
    ASSERT_TRUE(other.waitForFinished());

    error.reset();
    auto container = openContainer(path, objects_test::makeModel(), &error);
    EXPECT_FALSE(error) << error->message.toStdString();
    EXPECT_EQ(titles(*container->viewContext()), QStringList{"Soup"});
}

TEST_F(StoreOnALostFolder, TheDatabaseShellBesideASavingStoreIsKeptOutAndHarmsNothing)
{
    if (!mount(64))
        return;
    objects_test::shellBesideSavingStore(path, false);
}

// The folder is mounted anew over the old mount, again and again (as `umount -l` and a new mount
// leave it), while the old ones still answer for the files open through them, and the store
// saves all along. Another program that opens the file through a newer mount is kept out as
// through the old, since the file's locks are the server's (a network file system with a lock
// service); the store moves to the newest mount at its next save; every save is found, and the
// file is whole.
TEST_F(StoreOnALostFolder, MountedAnewWhileItSavesKeepsOtherProgramsOutAndLosesNoSave)
{
    if (!mount(64))
        return;
    constexpr int kMounts = 6;
    makeStore(path);
    auto container = openContainer(path);
    auto saving = container->newBackgroundContext();
    std::vector<std::unique_ptr<nimo::test::FlakyFolder>> mounts;
    QStringList saved{QStringLiteral("Soup")};
    for (int n = 0; int(mounts.size()) < kMounts; ++n) {
        if (n % 10 == 9) {
            mounts.push_back(std::make_unique<nimo::test::FlakyFolder>(QFileInfo(path).absolutePath(), server.folder));
            ASSERT_TRUE(mounts.back()->mounted()) << mounts.back()->problem().toStdString();
            const auto written = objects_test::shell(
                {path, QStringLiteral("INSERT INTO Z_Recipe(pk, opt, a_title) VALUES (%1, 1, 'From the shell')")
                           .arg(100000 + n)});
            EXPECT_TRUE(keptOut(written)) << written.error.toStdString();
        }
        const QString title = QStringLiteral("here-%1").arg(n);
        const auto error = insertTitle(*saving, title);
        EXPECT_FALSE(error) << error->message.toStdString();
        if (!error)
            saved << title;
    }
    container.reset();
    std::optional<StoreError> error;
    auto reopened = openContainer(path, objects_test::makeModel(), &error);
    ASSERT_FALSE(error) << error->message.toStdString();
    QStringList found = titles(*reopened->viewContext());
    saved.sort();
    EXPECT_EQ(found, saved);
    reopened.reset();
    EXPECT_EQ(objects_test::shell({path, QStringLiteral("PRAGMA integrity_check")}).output, QStringLiteral("ok"));
    // Unmounted as they were mounted, the newest first: the path names the newest.
    while (!mounts.empty())
        mounts.pop_back();
}
