// Store files that another program holds or that cannot be written: said as such, never taken
// for damage, and left as they are; one that cannot be written is read as it is.
#include "TestModel.h"

#include "tests/support/HeldFile.h"
#include "tests/support/TempFolder.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <gtest/gtest.h>

using namespace platform;
using nimo::test::fileContents;
using objects_test::makeModel;
using objects_test::openContainer;

namespace {

// Written by saveSoups and expected again by each test that counts what it can read.
constexpr int kRecipes = 30;

// The container is closed on return, so this program no longer has the store open when a test
// holds the file or makes it read-only.
void saveSoups(const QString& path)
{
    auto container = openContainer(path);
    for (int i = 0; i < kRecipes; ++i)
        container->viewContext()->insert("Recipe")->setString("title", QStringLiteral("Soup %1").arg(i));
    ASSERT_FALSE(container->viewContext()->save());
}

size_t recipesIn(Container& container)
{
    return container.viewContext()->fetch(FetchRequest("Recipe")).objects.size();
}

// Names the files in the store's folder; comparing two such lists shows a file that was added,
// removed or renamed.
QStringList filesBeside(const QString& path)
{
    return QDir(QFileInfo(path).absolutePath()).entryList(QDir::Files);
}

} // namespace

TEST(StoreInUse, AFileAnotherProgramHoldsIsReportedInUseAndLeftAlone)
{
    nimo::test::TempFolder folder;
    const QString path = folder.file("store.sqlite");
    saveSoups(path);
    {
        // Holds the file until the end of this block; the opening after it finds the file free.
        nimo::test::HeldFile other(path);
        ASSERT_TRUE(other.held());
        // Listed once the file is held, so that a difference later comes from the attempt to open
        // the store.
        const QStringList before = filesBeside(path);
        std::optional<StoreError> error;
        auto container = openContainer(path, makeModel(), &error);
        ASSERT_TRUE(error);
        EXPECT_EQ(error->code, StoreError::InUse) << error->message.toStdString();
        EXPECT_FALSE(error->storeLoaded());
        // A container is returned even when its store fails to load; it just has no store.
        EXPECT_TRUE(container->persistentStoreCoordinator()->persistentStores().empty());
        EXPECT_EQ(filesBeside(path), before) << filesBeside(path).join(' ').toStdString();
    }
    std::optional<StoreError> again;
    auto container = openContainer(path, makeModel(), &again);
    EXPECT_FALSE(again) << again->message.toStdString();
    EXPECT_EQ(recipesIn(*container), size_t(kRecipes));
}

TEST(StoreInUse, AFileThatCannotBeWrittenIsReadAsItIsAndRefusesSavesSayingWhy)
{
    nimo::test::TempFolder folder;
    const QString path = folder.file("store.sqlite");
    saveSoups(path);
    const QByteArray contents = fileContents(path);
    // As root only an immutable file refuses writes; others are refused by its permissions.
    const bool immutable = QProcess::execute(QStringLiteral("chattr"), {QStringLiteral("+i"), path}) == 0;
    if (!immutable) {
        ASSERT_TRUE(QFile::setPermissions(path, QFileDevice::ReadOwner));
    }
    // Kept outside the block and checked only after the file is writable again: an ASSERT that
    // failed earlier would return and leave an immutable file behind.
    std::optional<StoreError> error;
    size_t shown = 0;
    std::optional<StoreError> refused;
    {
        auto container = openContainer(path, makeModel(), &error);
        // Counted before Bread is inserted, so the unsaved recipe cannot add to the number.
        shown = recipesIn(*container);
        container->viewContext()->insert("Recipe")->setString("title", QStringLiteral("Bread"));
        refused = container->viewContext()->save();
    }
    // The immutable flag has to go first, since the permissions of an immutable file cannot be
    // changed.
    if (immutable)
        QProcess::execute(QStringLiteral("chattr"), {QStringLiteral("-i"), path});
    QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    ASSERT_TRUE(error);
    EXPECT_EQ(error->code, StoreError::ReadOnly) << error->message.toStdString();
    EXPECT_TRUE(error->message.contains(QStringLiteral("cannot be written"))) << error->message.toStdString();
    EXPECT_FALSE(error->message.contains(QStringLiteral("damaged"))) << error->message.toStdString();
    // Unlike a file in use, this one gives an error and a loaded store together: the error tells
    // of the limit, and reading works.
    EXPECT_TRUE(error->storeLoaded());
    EXPECT_EQ(shown, size_t(kRecipes)) << "the recipes are not shown";
    ASSERT_TRUE(refused) << "a save was taken";
    EXPECT_EQ(refused->code, StoreError::ReadOnly);
    EXPECT_TRUE(refused->message.contains(QStringLiteral("the file is read-only"))) << refused->message.toStdString();
    // Byte for byte the same, so neither the opening nor the refused save wrote to the file.
    EXPECT_EQ(fileContents(path), contents);
    EXPECT_TRUE(filesBeside(path).filter(QStringLiteral("damaged")).isEmpty());
}
