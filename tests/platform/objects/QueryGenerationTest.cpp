// A context pinned to a query generation: what it reads while others save, what moves it on,
// and the write-ahead log that the state it holds must not let grow.
#include "TestModel.h"

#include "platform/dispatch/DispatchDriver.h"
#include "platform/notifications/NotificationCenter.h"
#include "tests/support/TempFolder.h"

#include <QFile>
#include <QFileInfo>
#include <functional>
#include <gtest/gtest.h>

using namespace platform;
using objects_test::openContainer;

namespace {

// Members are built in the order written, so the folder and path exist before either container
// opens the file, and both containers are gone before the folder is.
struct PinnedContext : ::testing::Test {
    nimo::test::TempFolder folder;
    QString path = folder.file("store.sqlite");
    std::unique_ptr<Container> container = openContainer(path);
    std::shared_ptr<Context> view = container->viewContext();
    std::shared_ptr<Context> background = container->newBackgroundContext();
    // Its own connections to the file, as another process has.
    std::unique_ptr<Container> elsewhere = openContainer(path);

    // Each change gets a new background context of the second container, so nothing in the first
    // container is told of the save. A save returns its error if it has one, so a false result
    // means success.
    void saveElsewhere(const std::function<void(Context&)>& change)
    {
        auto context = elsewhere->newBackgroundContext();
        context->performAndWait([&] {
            change(*context);
            ASSERT_FALSE(context->save());
        });
    }

    void insertElsewhere(const QString& title)
    {
        saveElsewhere([&](Context& context) { context.insert("Recipe")->setString("title", title); });
    }

    // The fetch runs inside performAndWait, which lets the same helper read the main view and a
    // background context. Sorting by title makes the result independent of the order of insertion.
    static QStringList titles(Context& context)
    {
        FetchRequest request("Recipe");
        request.sortDescriptors = {{"title", true}};
        QStringList found;
        context.performAndWait([&] {
            for (const auto& recipe : context.fetch(request).objects)
                found << recipe->string("title").value_or(QString());
        });
        return found;
    }
};

} // namespace

TEST_F(PinnedContext, EveryReadKeepsToThePinnedStateWhileAnUnpinnedContextSeesTheLastSave)
{
    auto soup = view->insert("Recipe");
    soup->setString("title", "Soup");
    soup->setData("thumbnail", "old");
    soup->addTo("images", view->insert("Image"));
    ASSERT_FALSE(view->save());
    // The ID is taken after the save because an inserted object has a temporary one until then.
    const ObjectID id = soup->objectID();
    // Without the reset the view could answer from the objects it has just saved, and the reads
    // below would prove nothing about the pin.
    view->reset();
    ASSERT_FALSE(view->setQueryGenerationFromToken(QueryGenerationToken::Current));
    auto recipe = view->existingObject(id);
    ASSERT_TRUE(recipe);

    saveElsewhere([&](Context& context) {
        auto theirs = context.existingObject(id);
        theirs->setString("title", "Stew");
        theirs->setData("thumbnail", "new");
        theirs->addTo("images", context.insert("Image"));
        context.insert("Recipe")->setString("title", "Bread");
    });

    EXPECT_EQ(titles(*view), QStringList{"Soup"});
    // The thumbnail and the images are first asked for after the other save, so a read that went
    // to the newest state would give "new" and two images.
    EXPECT_EQ(recipe->data("thumbnail"), QByteArray("old"));
    EXPECT_EQ(recipe->toMany("images").size(), 1u);
    // Refreshing makes the title be read anew, and it must still come from the pinned state.
    view->refresh(recipe, false);
    EXPECT_EQ(recipe->string("title"), QStringLiteral("Soup"));
    EXPECT_EQ(view->fetch(FetchRequest("Image")).objects.size(), 1u);

    EXPECT_EQ(titles(*background), (QStringList{"Bread", "Stew"}));
}

TEST_F(PinnedContext, SavingMergingResettingOrPinningAgainMovesItToTheNewestState)
{
    ASSERT_FALSE(view->setQueryGenerationFromToken(QueryGenerationToken::Current));
    // Each round saves a recipe elsewhere, checks that the view misses it, performs one move and
    // checks that it appears. In the first round the view goes from no titles to "its own save".
    const std::vector<std::pair<QString, std::function<void()>>> moves{
        {"its own save",
         [&] {
             // A Feed is saved rather than a Recipe, so the list of titles can grow only through
             // the recipe saved elsewhere.
             view->insert("Feed");
             ASSERT_FALSE(view->save());
         }},
        {"a merge of another's save", [&] { Context::mergeChanges({}, {view}); }},
        {"a reset", [&] { view->reset(); }},
        {"pinning again", [&] { ASSERT_FALSE(view->setQueryGenerationFromToken(QueryGenerationToken::Current)); }},
    };
    QStringList saved;
    for (const auto& [move, perform] : moves) {
        SCOPED_TRACE(move.toStdString());
        insertElsewhere(move);
        EXPECT_EQ(titles(*view), saved) << "still pinned to the state before";
        perform();
        saved << move;
        // The titles come back sorted, so the expected list is sorted as well: "a reset" goes
        // before "its own save" although it was added later.
        saved.sort();
        EXPECT_EQ(titles(*view), saved);
    }
    insertElsewhere("later");
    EXPECT_EQ(titles(*view), saved) << "pinned to the newest state, not unpinned";
}

TEST_F(PinnedContext, AutomaticMergesMoveThePinnedViewBeforeItsListsHearOfThem)
{
    DispatchDriver driver;
    view->setAutomaticallyMergesChangesFromParent(true);
    ASSERT_FALSE(view->setQueryGenerationFromToken(QueryGenerationToken::Current));
    // Filled inside the observer, so it holds what the view could read at the moment of the
    // notification and not what it reads once the queue has run.
    QStringList listed;
    auto token = NotificationCenter::default_().addObserver(Context::objectsDidChangeNotification, view.get(),
                                                            [&](const Notification&) { listed = titles(*view); });
    background->performAndWait([&] {
        background->insert("Recipe")->setString("title", "Bread");
        ASSERT_FALSE(background->save());
    });
    EXPECT_EQ(titles(*background), QStringList{"Bread"});
    EXPECT_TRUE(titles(*view).isEmpty()) << "the merge waits for the main queue";

    driver.runPending();
    EXPECT_EQ(listed, QStringList{"Bread"});
}

TEST_F(PinnedContext, TheLogStaysSmallWhileAnIdlePinnedViewMergesManySaves)
{
    constexpr int kSaves = 150;
    constexpr int kPictureBytes = 64 * 1024;
    // The limit equals 16 pictures of 64 KB, while 150 are written, so a log that is not reused
    // passes it early in the loop.
    constexpr qint64 kLogLimit = 1024 * 1024; // a handful of saves, against the 9.6 MB they write
    DispatchDriver driver;
    view->setAutomaticallyMergesChangesFromParent(true);
    ASSERT_FALSE(view->setQueryGenerationFromToken(QueryGenerationToken::Current));
    // A list on the screen reads the view again after every merge, so it always holds a state.
    auto token = NotificationCenter::default_().addObserver(Context::objectsDidChangeNotification, view.get(),
                                                            [&](const Notification&) { titles(*view); });
    qint64 largest = 0;
    for (int n = 0; n < kSaves; ++n) {
        background->performAndWait([&] {
            auto recipe = background->insert("Recipe");
            recipe->setString("title", QString::number(n));
            recipe->setData("thumbnail", QByteArray(kPictureBytes, char('a' + n % 26)));
            ASSERT_FALSE(background->save());
            background->reset();
        });
        // The queued merge has to run in every round, since it is what moves the view off its old
        // state; a view left on the first state would keep the log from being reused.
        driver.runPending();
        // The size is taken after each save and the largest is kept, because a log that grew and
        // shrank again would look small at the end.
        largest = std::max(largest, QFileInfo(path + "-wal").size());
    }
    EXPECT_EQ(titles(*view).size(), kSaves);
    EXPECT_LT(largest, kLogLimit);
}

TEST_F(PinnedContext, PinningFailsWhenAStoreCannotBeReadAndLeavesTheContextUnpinned)
{
    insertElsewhere("Soup");
    const QString aside = folder.file("aside.sqlite");
    // The log and the shared-memory file move together with the database, since SQLite finds them
    // by its name: "store.sqlite-wal" belongs to "store.sqlite".
    const auto move = [](const QString& from, const QString& to) {
        for (const char* companion : {"", "-wal", "-shm"})
            ASSERT_TRUE(QFile::rename(from + companion, to + companion));
    };
    move(path, aside);
    const auto error = view->setQueryGenerationFromToken(QueryGenerationToken::Current);
    ASSERT_TRUE(error);
    EXPECT_TRUE(error->message.contains(path)) << error->message.toStdString();
    move(aside, path);
    insertElsewhere("Bread");
    // A context that had stayed pinned to an earlier state would miss "Bread", which was saved
    // after the failed call.
    EXPECT_EQ(titles(*view), (QStringList{"Bread", "Soup"}));
}
