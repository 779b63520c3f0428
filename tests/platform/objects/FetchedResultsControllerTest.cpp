/*
 * Saves recipes from a background context into a store in a temporary folder and checks what
 * FetchedResultsController then lists and reports. A save travels from the background context to
 * the view context, which merges it, and from there to the controller, which updates its sections
 * and calls its delegate. The merge waits on the main queue, so driver.runPending() has to run
 * between a save and the checks on it. The delegates write into local vectors that are emptied at
 * the start of a round, so these describe the latest round only.
 */
#include "TestModel.h"

#include "platform/dispatch/DispatchDriver.h"
#include "platform/objects/FetchedResultsController.h"
#include "tests/support/TempFolder.h"

#include <gtest/gtest.h>
#include <tuple>

using namespace platform;
using objects_test::openContainer;

namespace {

using Change = FetchedResultsController::ChangeType;

// One object change as the delegate was told of it. The checks read from for deletes and updates,
// to for inserts, and both for the first move.
struct Recorded {
    QString title;
    Change type;
    std::optional<IndexPath> from, to;
};

// Turns each section into one list headed by its name and a colon, so that a single comparison
// covers the sections, their order and the order within them. Apple and Cake under "true" give
// {"true:", "Apple", "Cake"}; a controller without a section key gives one list headed ":".
std::vector<QStringList> sectionTitles(const FetchedResultsController& controller)
{
    std::vector<QStringList> sections;
    for (const auto& section : controller.sections()) {
        QStringList titles{section.name + ":"};
        for (const auto& object : section.objects)
            titles << object->string("title").value_or("");
        sections.push_back(titles);
    }
    return sections;
}

} // namespace

TEST(FetchedResults, ReportsInsertsDeletesMovesAndUpdatesAfterAMerge)
{
    DispatchDriver driver;
    nimo::test::TempFolder folder;
    auto container = openContainer(folder.file("store.sqlite"));
    auto view = container->viewContext();
    view->setAutomaticallyMergesChangesFromParent(true);
    auto background = container->newBackgroundContext();

    // Later steps find the recipes by ID, since an ID can be looked up in either context and still
    // names a recipe once it is deleted.
    QHash<QString, ObjectID> ids;
    background->performAndWait([&] {
        for (const auto& [title, favorite] : std::vector<std::pair<QString, bool>>{{"Apple", true},
                                                                                   {"Bread", false},
                                                                                   {"Cake", true},
                                                                                   {"Dates", false}}) {
            auto recipe = background->insert("Recipe");
            recipe->setString("title", title);
            recipe->setBoolean("favorite", favorite);
            recipe->setString("instructions", "one");
        }
        // save() returns an error if there is one, so false means success. A failing ASSERT
        // returns from the lambda, not from the test.
        ASSERT_FALSE(background->save());
        for (const auto& object : background->fetch(FetchRequest("Recipe")).objects)
            ids.insert(*object->string("title"), object->objectID());
    });
    // Merges the setup save before the controller exists, so that the first round counted belongs
    // to the first change under test.
    driver.runPending();

    FetchRequest request("Recipe");
    // The section key sorts first, which keeps the objects of a section together. Its false asks
    // for descending order and so puts "true" ahead of "false".
    request.sortDescriptors = {{"favorite", false}, {"title"}};
    FetchedResultsController controller(request, view, "favorite");
    ASSERT_FALSE(controller.performFetch());
    EXPECT_EQ(sectionTitles(controller),
              (std::vector<QStringList>{{"true:", "Apple", "Cake"}, {"false:", "Bread", "Dates"}}));

    std::vector<Recorded> changes;
    std::vector<std::tuple<QString, int, Change>> sectionChanges;
    int rounds = 0;
    // The callbacks go by position: start of a round, one object's change, end of the round, one
    // section's change. Only rounds adds up over the whole test.
    controller.setDelegate(
        {[&] {
             changes.clear();
             sectionChanges.clear();
         },
         [&](const ManagedObject::Ptr& object, std::optional<IndexPath> from, Change type,
             std::optional<IndexPath> to) {
             // Cake is deleted below, so it is recognised by its ID rather than by a title read
             // from a deleted object.
             changes.push_back({object->objectID() == ids.value("Cake") ? "Cake" : object->string("title").value_or(""),
                                type, from, to});
         },
         [&] { ++rounds; },
         [&](const FetchedResultsController::Section& section, int index, Change type) {
             sectionChanges.emplace_back(section.name, index, type);
         }});

    background->performAndWait([&] {
        // One save brings all four kinds of change: Cake goes, Dates changes section, Bread
        // changes in a field that neither sorts nor groups, and Bagel is new. Bagel sets no
        // favorite and is expected under "false".
        background->delete_(background->existingObject(ids.value("Cake")));
        background->existingObject(ids.value("Dates"))->setBoolean("favorite", true);
        background->existingObject(ids.value("Bread"))->setString("instructions", "two");
        auto added = background->insert("Recipe");
        added->setString("title", "Bagel");
        ASSERT_FALSE(background->save());
    });
    EXPECT_EQ(rounds, 0) << "the view context hears of the save on the main queue";
    driver.runPending();
    ASSERT_EQ(rounds, 1);
    EXPECT_EQ(sectionTitles(controller),
              (std::vector<QStringList>{{"true:", "Apple", "Dates"}, {"false:", "Bagel", "Bread"}}));

    // Looked up by title because the order of the reports is not what is checked here. emplace
    // would drop a second report for a title, but the count of four together with four titles
    // found rules that out.
    std::map<QString, Recorded> byTitle;
    for (const auto& c : changes)
        byTitle.emplace(c.title, c);
    ASSERT_EQ(changes.size(), 4u);
    EXPECT_EQ(byTitle.at("Cake").type, Change::Delete);
    // A from path counts in the list before the merge: Cake was second after Apple in section 0.
    EXPECT_EQ(byTitle.at("Cake").from, (IndexPath{0, 1}));
    EXPECT_EQ(byTitle.at("Dates").type, Change::Move);
    EXPECT_EQ(byTitle.at("Dates").from, (IndexPath{1, 1}));
    // A to path counts in the list after the merge: with Cake gone, Dates is second after Apple.
    EXPECT_EQ(byTitle.at("Dates").to, (IndexPath{0, 1}));
    EXPECT_EQ(byTitle.at("Bagel").type, Change::Insert);
    EXPECT_EQ(byTitle.at("Bagel").to, (IndexPath{1, 0}));
    EXPECT_EQ(byTitle.at("Bread").type, Change::Update);
    // Bread's old place. Bagel pushes it down to {1, 1}, but being shifted by a neighbour does not
    // make an update a move.
    EXPECT_EQ(byTitle.at("Bread").from, (IndexPath{1, 0}));
    EXPECT_TRUE(sectionChanges.empty()) << "both sections stay";

    // The favourites go, then come back: their section goes and comes with them.
    background->performAndWait([&] {
        for (const char* title : {"Apple", "Dates"})
            background->existingObject(ids.value(title))->setBoolean("favorite", false);
        ASSERT_FALSE(background->save());
    });
    driver.runPending();
    EXPECT_EQ(sectionTitles(controller), (std::vector<QStringList>{{"false:", "Apple", "Bagel", "Bread", "Dates"}}));
    // Apple and Dates were all that "true" held, so the section is reported deleted at its old
    // index, 0. Comparing the whole vector also shows that "false" was not reported.
    EXPECT_EQ(sectionChanges, (std::vector<std::tuple<QString, int, Change>>{{"true", 0, Change::Delete}}));
    background->performAndWait([&] {
        background->existingObject(ids.value("Bread"))->setBoolean("favorite", true);
        ASSERT_FALSE(background->save());
    });
    driver.runPending();
    EXPECT_EQ(sectionTitles(controller),
              (std::vector<QStringList>{{"true:", "Bread"}, {"false:", "Apple", "Bagel", "Dates"}}));
    EXPECT_EQ(sectionChanges, (std::vector<std::tuple<QString, int, Change>>{{"true", 0, Change::Insert}}));
    // Bread alone is reported, although Apple, Bagel and Dates now stand in section 1 instead of
    // 0: the section's insertion accounts for that.
    ASSERT_EQ(changes.size(), 1u);
    EXPECT_EQ(changes[0].type, Change::Move);
    EXPECT_EQ(changes[0].to, (IndexPath{0, 0}));

    background->performAndWait([&] {
        auto feed = background->insert("Feed");
        ASSERT_FALSE(background->save());
    });
    driver.runPending();
    // Three rounds for the three saves of recipes above; the Feed adds none.
    EXPECT_EQ(rounds, 3) << "saves that do not touch the list are not reported";
}

TEST(FetchedResults, BatchesOfNewObjectsTakeTheirPlacesAndChangesOfRelatedObjectsFetchAgain)
{
    DispatchDriver driver;
    nimo::test::TempFolder folder;
    auto container = openContainer(folder.file("store.sqlite"));
    auto view = container->viewContext();
    view->setAutomaticallyMergesChangesFromParent(true);
    auto background = container->newBackgroundContext();
    // Makes a change on the background context, saves it and runs the merge, so the controllers
    // are up to date when this returns.
    const auto save = [&](const std::function<void()>& change) {
        background->performAndWait([&] {
            change();
            ASSERT_FALSE(background->save());
        });
        driver.runPending();
    };
    QHash<QString, ObjectID> ids;
    // Inserts without saving, and has to run inside performAndWait on the background context, as
    // its callers do.
    const auto add = [&](const QString& title, bool favorite) {
        auto recipe = background->insert("Recipe");
        recipe->setString("title", title);
        recipe->setBoolean("favorite", favorite);
        return recipe;
    };
    background->performAndWait([&] {
        std::vector<ManagedObject::Ptr> made;
        for (const char* title : {"Apple", "Cake", "Dates"})
            made.push_back(add(title, true));
        add("Eggs", false);
        ASSERT_FALSE(background->save());
        for (const auto& object : made)
            ids.insert(*object->string("title"), object->objectID());
    });
    driver.runPending();

    FetchRequest favorites("Recipe");
    favorites.predicate = Predicate::equal("favorite", true);
    // Ignoring case makes "Cake" and "cake" tie, which the check on ties below needs.
    favorites.sortDescriptors = {{"title", true, SortDescriptor::Comparison::LocalizedCaseInsensitive}};
    favorites.includesPendingChanges = false;
    FetchedResultsController sorted(favorites, view);
    FetchRequest unsorted("Recipe");
    FetchedResultsController appended(unsorted, view);
    ASSERT_FALSE(sorted.performFetch());
    ASSERT_FALSE(appended.performFetch());
    std::vector<Recorded> changes;
    // No callback for the end of a round or for sections: this test looks only at the object
    // changes of the latest round.
    sorted.setDelegate({[&] { changes.clear(); },
                        [&](const ManagedObject::Ptr& object, std::optional<IndexPath> from, Change type,
                            std::optional<IndexPath> to) {
                            const bool apple = object->objectID() == ids.value("Apple");
                            changes.push_back({apple ? "Apple" : object->string("title").value_or(""), type, from, to});
                        },
                        nullptr});

    // New favourites go where the order puts them, after those they tie with; others stay out.
    save([&] {
        background->delete_(background->existingObject(ids.value("Apple")));
        for (const auto& [title, favorite] : std::vector<std::pair<QString, bool>>{
                 {"cake", true}, {"Banana", true}, {"Bagel", false}, {"Zest", true}})
            add(title, favorite);
    });
    EXPECT_EQ(sectionTitles(sorted), (std::vector<QStringList>{{":", "Banana", "Cake", "cake", "Dates", "Zest"}}));
    // Apple's deletion and three inserts. Bagel is no favourite, fails the predicate and is not
    // reported.
    ASSERT_EQ(changes.size(), 4u);
    EXPECT_EQ(changes[0].title, "Apple");
    EXPECT_EQ(changes[0].type, Change::Delete);
    EXPECT_EQ(changes[0].from, (IndexPath{0, 0}));
    // Places in the finished list, not at the moment of each insert: Banana 0, Cake 1, cake 2,
    // Dates 3, Zest 4.
    for (const auto& [at, title] : std::vector<std::pair<int, QString>>{{0, "Banana"}, {2, "cake"}, {4, "Zest"}}) {
        const auto found = std::find_if(changes.begin(), changes.end(), [&](const Recorded& c) { return c.title == title; });
        ASSERT_NE(found, changes.end()) << title.toStdString();
        EXPECT_EQ(found->type, Change::Insert);
        EXPECT_EQ(found->to, (IndexPath{0, at}));
    }
    // Without an order, new objects follow the ones kept.
    EXPECT_EQ(sectionTitles(appended),
              (std::vector<QStringList>{{":", "Cake", "Dates", "Eggs", "cake", "Banana", "Bagel", "Zest"}}));

    // A list ordered by the recipes' documents hears of a change of a document alone.
    ManagedObject::Ptr first;
    save([&] {
        for (const auto& [recipe, day] : std::vector<std::pair<QString, int>>{{"Cake", 1}, {"Dates", 2}}) {
            auto document = background->insert("Document");
            document->setDate("date", QDateTime(QDate(2024, 1, day), QTime(12, 0)));
            background->existingObject(ids.value(recipe))->setToOne("document", document);
            if (day == 1)
                first = document;
        }
    });
    FetchRequest byDocument("Recipe");
    // An empty QVariant stands for no document, so only Cake and Dates, which were just given one,
    // are listed.
    byDocument.predicate = Predicate::notEqual("document", QVariant());
    byDocument.sortDescriptors = {{"document.date"}};
    byDocument.includesPendingChanges = false;
    FetchedResultsController documents(byDocument, view);
    ASSERT_FALSE(documents.performFetch());
    EXPECT_EQ(sectionTitles(documents), (std::vector<QStringList>{{":", "Cake", "Dates"}}));
    // Cake's document moves from 1 to 3 January, past the 2 January of Dates. No recipe is
    // changed, so the new order can come only from the document.
    save([&] { first->setDate("date", QDateTime(QDate(2024, 1, 3), QTime(12, 0))); });
    EXPECT_EQ(sectionTitles(documents), (std::vector<QStringList>{{":", "Dates", "Cake"}}));
}
