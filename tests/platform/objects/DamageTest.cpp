// Store files damaged on disk: a log that does not validate, a damaged header, a cut file.
#include "TestModel.h"

#include "tests/support/TempFolder.h"

#include <QDir>
#include <QFile>
#include <functional>
#include <gtest/gtest.h>
#include <sqlite3.h>

using namespace platform;
using nimo::test::fileContents;
using objects_test::makeModel;
using objects_test::openContainer;

namespace {

void write(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    ASSERT_EQ(file.write(bytes), bytes.size());
}

size_t recipeCount(Container& container)
{
    return container.viewContext()->fetch(FetchRequest("Recipe")).objects.size();
}

// The files of a store as a process killed after its last save leaves them: the log and
// its index still hold the saves that were not yet folded into the file.
void saveAndCopyAsKilled(const QString& path, const QString& copy, int saves)
{
    auto container = openContainer(path);
    auto context = container->viewContext();
    for (int i = 0; i < saves; ++i) {
        context->insert("Recipe")->setString("title", QStringLiteral("Saved %1 ").arg(i) + QString(900, QChar('x')));
        ASSERT_FALSE(context->save());
    }
    for (const char* suffix : {"", "-wal", "-shm"})
        ASSERT_TRUE(QFile::copy(path + suffix, copy + suffix)) << suffix;
}

// A store folded into its file, with its log closed.
QByteArray closedStore(const QString& path, int recipes)
{
    {
        auto container = openContainer(path);
        auto context = container->viewContext();
        for (int i = 0; i < recipes; ++i)
            context->insert("Recipe")->setString("title", QStringLiteral("Recipe %1").arg(i));
        EXPECT_FALSE(context->save());
    }
    return fileContents(path);
}

} // namespace

TEST(DamagedStore, ALogThatDoesNotValidateIsKeptWithTheFileAndReported)
{
    constexpr int kSaves = 40;
    constexpr qint64 kLogHeader = 32;
    constexpr qint64 kFrameHeader = 24;
    struct Case {
        const char* name;
        std::function<void(QByteArray& log)> damage;
        bool reported;
    };
    const std::vector<Case> cases = {
        {"a sound log", [](QByteArray&) {}, false},
        {"a torn frame after the last save", [](QByteArray& log) { log.append(QByteArray(700, '\x5a')); }, false},
        {"a damaged frame in the middle",
         [](QByteArray& log) {
             const qint64 frame = 4096 + kFrameHeader;
             const qint64 middle = kLogHeader + ((log.size() - kLogHeader) / frame / 2) * frame;
             log[middle + kFrameHeader + 2000] = char(log[middle + kFrameHeader + 2000] ^ 0x55);
         },
         true},
        {"a damaged log header", [](QByteArray& log) { log[20] = char(log[20] ^ 0x01); }, true},
        {"a missing log", [](QByteArray& log) { log.clear(); }, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        nimo::test::TempFolder folder;
        const QString path = folder.file("store.sqlite");
        saveAndCopyAsKilled(folder.file("live.sqlite"), path, kSaves);
        QByteArray log = fileContents(path + "-wal");
        ASSERT_GT(log.size(), 8 * 4096);
        c.damage(log);
        if (log.isEmpty())
            QFile::remove(path + "-wal");
        else
            write(path + "-wal", log);
        const QByteArray file = fileContents(path);
        const QByteArray index = fileContents(path + "-shm");

        std::optional<StoreError> error;
        auto container = openContainer(path, makeModel(), &error);
        ASSERT_EQ(container->persistentStoreCoordinator()->persistentStores().size(), 1u) << "the store loads";
        if (!c.reported) {
            EXPECT_FALSE(error) << error->message.toStdString();
            EXPECT_EQ(recipeCount(*container), size_t(kSaves)) << "no committed save is lost";
            continue;
        }
        ASSERT_TRUE(error);
        EXPECT_EQ(error->code, StoreError::LogDamaged) << error->message.toStdString();
        EXPECT_TRUE(error->storeLoaded());
        const QString kept = error->userInfo.value("keptAs").toString();
        ASSERT_FALSE(kept.isEmpty());
        container->viewContext()->insert("Recipe")->setString("title", "After the damage");
        EXPECT_FALSE(container->viewContext()->save());
        container.reset();
        EXPECT_EQ(fileContents(kept), file) << "the file is kept as it was, after the store was used and closed";
        EXPECT_EQ(fileContents(kept + "-wal"), log);
        EXPECT_EQ(QFile::exists(kept + "-wal"), !log.isEmpty());
        EXPECT_EQ(fileContents(kept + "-shm"), index);
        std::optional<StoreError> again;
        openContainer(path, makeModel(), &again);
        EXPECT_FALSE(again) << "reported once; the kept copies stay";
        EXPECT_TRUE(QFile::exists(kept));
    }
}

TEST(DamagedStore, AFileWithADamagedHeaderOrCutShortIsRepairedFromItsPages)
{
    constexpr int kRecipes = 3000;
    nimo::test::TempFolder folder;
    const QByteArray sound = closedStore(folder.file("sound.sqlite"), kRecipes);
    ASSERT_GT(sound.size(), 40 * 4096);
    struct Case {
        const char* name;
        QByteArray bytes;
        size_t atLeast;
        size_t atMost;
    };
    const std::vector<Case> cases = {
        {"header zeroed", QByteArray(100, '\0') + sound.mid(100), kRecipes, kRecipes},
        {"cut in half", sound.left(sound.size() / 2), kRecipes / 4, kRecipes - 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = folder.file(QString::fromUtf8(c.name) + ".sqlite");
        write(path, c.bytes);
        {
            std::optional<StoreError> error;
            auto container = openContainer(path, makeModel(), &error);
            ASSERT_TRUE(error);
            EXPECT_EQ(error->code, StoreError::Salvaged) << error->message.toStdString();
            EXPECT_EQ(fileContents(error->userInfo.value("movedTo").toString()), c.bytes) << "the damaged file is kept";
            const size_t recipes = recipeCount(*container);
            EXPECT_GE(recipes, c.atLeast);
            EXPECT_LE(recipes, c.atMost);
            EXPECT_GE(error->userInfo.value("rows").toLongLong(), qint64(recipes));
        }
        std::optional<StoreError> again;
        auto container = openContainer(path, makeModel(), &again);
        EXPECT_FALSE(again) << "the next start opens the repaired file";
        EXPECT_GE(recipeCount(*container), c.atLeast);
        const QStringList left = QDir(folder.path()).entryList({QString::fromUtf8(c.name) + "*"}, QDir::Files);
        EXPECT_EQ(left.filter(".damaged-").size(), 1) << left.join(' ').toStdString();
        EXPECT_TRUE(left.filter(".repair").isEmpty() && left.filter(".mended").isEmpty()) << "no scratch is left";
    }
}

// Recipes saved a few at a time with their pictures: the pages of the recipes and of the pictures
// interleave, and the pages between the recipes' root and their leaves come late in the file, so
// that no walk from the root reaches a recipe of the first half.
TEST(DamagedStore, AStoreCutInHalfKeepsTheRecipesAndPicturesOfItsFirstHalf)
{
    constexpr int kRecipes = 1500;
    nimo::test::TempFolder folder;
    const QString sound = folder.file("sound.sqlite");
    {
        auto container = openContainer(sound);
        auto context = container->viewContext();
        for (int i = 0; i < kRecipes; ++i) {
            auto recipe = context->insert("Recipe");
            recipe->setString("title", QStringLiteral("Recipe %1").arg(i));
            recipe->setString("instructions", QString(2000, QChar('a' + i % 26)));
            auto image = context->insert("Image");
            image->setData("data", QByteArray(3000, char(i)));
            recipe->addTo("images", image);
            if (i % 10 == 9) {
                ASSERT_FALSE(context->save());
            }
        }
    }
    const QByteArray bytes = fileContents(sound);
    const QString path = folder.file("cut.sqlite");
    write(path, bytes.left(bytes.size() / 2));

    std::optional<StoreError> error;
    auto container = openContainer(path, makeModel(), &error);
    ASSERT_TRUE(error);
    ASSERT_EQ(error->code, StoreError::Salvaged) << error->message.toStdString();
    const auto recipes = container->viewContext()->fetch(FetchRequest("Recipe")).objects;
    const auto images = container->viewContext()->fetch(FetchRequest("Image")).objects;
    EXPECT_GE(recipes.size(), size_t(kRecipes / 3));
    EXPECT_GE(images.size(), size_t(kRecipes / 3));
    const QVariantMap objects = error->userInfo.value("objects").toMap();
    EXPECT_EQ(objects.value("Recipe").toLongLong(), qint64(recipes.size()));
    EXPECT_EQ(objects.value("Image").toLongLong(), qint64(images.size()));
    for (const auto& recipe : recipes) {
        const QString title = recipe->string("title").value_or(QString());
        ASSERT_TRUE(title.startsWith("Recipe ")) << title.toStdString();
        const int i = title.mid(7).toInt();
        EXPECT_EQ(recipe->string("instructions"), QString(2000, QChar('a' + i % 26)));
        for (const auto& image : recipe->toMany("images"))
            EXPECT_EQ(image->data("data"), QByteArray(3000, char(i)));
    }
}

// An older copy of the main file put back alone beside the log of the current one, found as the
// store opens: read over it, the log would lose what was copied back into the main file since, and
// the file would look damaged. It is refused as another file, as while the store is open, and
// nothing is set aside or written; with its own main file back, the store opens whole.
TEST(DamagedStore, AnOlderMainFileBesideTheCurrentLogIsRefusedAtOpeningAndNothingIsSetAside)
{
    nimo::test::TempFolder folder;
    const QString live = folder.file("live.sqlite");
    const QString older = folder.file("older.sqlite");
    closedStore(live, 1);
    ASSERT_TRUE(QFile::copy(live, older));
    const QString path = folder.file("store.sqlite");
    const QString current = folder.file("current.sqlite");
    {
        auto container = openContainer(live);
        auto context = container->viewContext();
        context->insert("Recipe")->setString("title", "Bread");
        ASSERT_FALSE(context->save());
        // The main file takes the log in, and the log begins again with the next save.
        sqlite3* checkpointing = nullptr;
        ASSERT_EQ(sqlite3_open(QFile::encodeName(live).constData(), &checkpointing), SQLITE_OK);
        EXPECT_EQ(sqlite3_exec(checkpointing, "PRAGMA wal_checkpoint(TRUNCATE)", nullptr, nullptr, nullptr), SQLITE_OK);
        sqlite3_close(checkpointing);
        context->insert("Recipe")->setString("title", "Cake");
        ASSERT_FALSE(context->save());
        // As a program ended without closing leaves them, but with the older main file.
        ASSERT_TRUE(QFile::copy(live, current));
        ASSERT_TRUE(QFile::copy(older, path));
        ASSERT_TRUE(QFile::copy(live + "-wal", path + "-wal"));
    }
    const QStringList before = QDir(folder.path()).entryList(QDir::Files);
    const QByteArray main = fileContents(path), log = fileContents(path + "-wal");

    std::optional<StoreError> error;
    auto refused = openContainer(path, makeModel(), &error);
    ASSERT_TRUE(error) << "opened an older main file beside a newer log";
    EXPECT_NE(error->code, StoreError::Salvaged);
    EXPECT_TRUE(error->message.contains("was replaced by another file")) << error->message.toStdString();
    EXPECT_TRUE(refused->persistentStoreCoordinator()->persistentStores().empty());
    refused.reset();
    EXPECT_EQ(QDir(folder.path()).entryList(QDir::Files), before) << "something was set aside";
    EXPECT_EQ(fileContents(path), main);
    EXPECT_EQ(fileContents(path + "-wal"), log);

    ASSERT_TRUE(QFile::remove(path));
    ASSERT_TRUE(QFile::copy(current, path));
    std::optional<StoreError> again;
    auto whole = openContainer(path, makeModel(), &again);
    EXPECT_FALSE(again) << again->message.toStdString();
    EXPECT_EQ(recipeCount(*whole), 3u);
}
