// Where a store keeps the index of its log: one per file on this machine, which every program and
// every connection of a program share, whatever their environment names and whatever became of
// the index's file meanwhile.
#include "TestModel.h"

#include "platform/objects/LocalIndex.h"

#include "tests/support/TempFolder.h"

#include <QCoreApplication>
#include <QFile>
#include <QProcess>
#include <gtest/gtest.h>
#include <memory>

using namespace platform;
using objects_test::openContainer;

namespace {

size_t titled(Container& container, const QString& title)
{
    container.viewContext()->reset();
    FetchRequest request("Recipe");
    request.predicate = Predicate::equal("title", title);
    return container.viewContext()->fetch(request).objects.size();
}

void save(Container& container, const QString& title)
{
    container.viewContext()->insert("Recipe")->setString("title", title);
    ASSERT_FALSE(container.viewContext()->save());
}

} // namespace

TEST(LogIndex, ProgramsWhoseEnvironmentsNameOtherRuntimeFoldersShareOneIndex)
{
    nimo::test::TempFolder library;
    nimo::test::TempFolder otherRuntime;
    const QString path = library.file("Store.sqlite");
    auto container = openContainer(path);
    save(*container, "Here");

    QProcess child;
    auto environment = QProcessEnvironment::systemEnvironment();
    environment.insert("NIMO_OBJECTS_CHILD_PATH", path);
    environment.insert("NIMO_OBJECTS_CHILD_PREFIX", "There");
    environment.insert("XDG_RUNTIME_DIR", otherRuntime.path());
    child.setProcessEnvironment(environment);
    child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    child.start(QCoreApplication::applicationFilePath(), {"--gtest_filter=ObjectStoreChild.SaveOne"});
    ASSERT_TRUE(child.waitForFinished(60000));
    EXPECT_EQ(child.exitCode(), 0);

    EXPECT_EQ(titled(*container, "There"), 1u);
    save(*container, "Here again");
    container.reset();
    auto reopened = openContainer(path);
    EXPECT_EQ(titled(*reopened, "Here"), 1u);
    EXPECT_EQ(titled(*reopened, "There"), 1u);
    EXPECT_EQ(titled(*reopened, "Here again"), 1u);
}

TEST(LogIndex, ConnectionsOfAProcessShareTheIndexAlsoOnceItsFileIsGone)
{
    nimo::test::TempFolder library;
    const QString path = library.file("Store.sqlite");
    auto first = openContainer(path);
    save(*first, "First");
    const QString index = LocalIndex::fileFor(path);
    ASSERT_TRUE(index.endsWith("-shm")) << index.toStdString();
    ASSERT_FALSE(index.startsWith(library.path()));

    // The files of the index go, as a runtime folder's do when the session that made it ends
    // while the program lives on; a connection opened now still shares the open index.
    ASSERT_TRUE(QFile::remove(index));
    ASSERT_TRUE(QFile::remove(index.chopped(4)));
    std::optional<StoreError> error;
    auto second = openContainer(path, objects_test::makeModel(), &error);
    ASSERT_FALSE(error) << error->message.toStdString();
    EXPECT_EQ(titled(*second, "First"), 1u);
    save(*second, "Second");
    EXPECT_EQ(titled(*first, "Second"), 1u);
    save(*first, "Third");
    EXPECT_EQ(titled(*second, "Third"), 1u);

    // Once every connection is closed, the next opening keeps a new index.
    first.reset();
    second.reset();
    auto again = openContainer(path, objects_test::makeModel(), &error);
    ASSERT_FALSE(error) << error->message.toStdString();
    EXPECT_EQ(titled(*again, "Third"), 1u);
    save(*again, "Again");
    EXPECT_TRUE(QFile::exists(LocalIndex::fileFor(path)));
}
