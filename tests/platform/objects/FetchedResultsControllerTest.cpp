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

struct Recorded {
    QString title;
    Change type;
    std::optional<IndexPath> from, to;
};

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
        ASSERT_FALSE(background->save());
        for (const auto& object : background->fetch(FetchRequest("Recipe")).objects)
            ids.insert(*object->string("title"), object->objectID());
    });
    driver.runPending();

    FetchRequest request("Recipe");
    request.sortDescriptors = {{"favorite", false}, {"title"}};
    FetchedResultsController controller(request, view, "favorite");
    ASSERT_FALSE(controller.performFetch());
    EXPECT_EQ(sectionTitles(controller),
              (std::vector<QStringList>{{"true:", "Apple", "Cake"}, {"false:", "Bread", "Dates"}}));

    std::vector<Recorded> changes;
    std::vector<std::tuple<QString, int, Change>> sectionChanges;
    int rounds = 0;
    controller.setDelegate(
        {[&] {
             changes.clear();
             sectionChanges.clear();
         },
         [&](const ManagedObject::Ptr& object, std::optional<IndexPath> from, Change type,
             std::optional<IndexPath> to) {
             changes.push_back({object->objectID() == ids.value("Cake") ? "Cake" : object->string("title").value_or(""),
                                type, from, to});
         },
         [&] { ++rounds; },
         [&](const FetchedResultsController::Section& section, int index, Change type) {
             sectionChanges.emplace_back(section.name, index, type);
         }});

    background->performAndWait([&] {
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

    std::map<QString, Recorded> byTitle;
    for (const auto& c : changes)
        byTitle.emplace(c.title, c);
    ASSERT_EQ(changes.size(), 4u);
    EXPECT_EQ(byTitle.at("Cake").type, Change::Delete);
    EXPECT_EQ(byTitle.at("Cake").from, (IndexPath{0, 1}));
    EXPECT_EQ(byTitle.at("Dates").type, Change::Move);
    EXPECT_EQ(byTitle.at("Dates").from, (IndexPath{1, 1}));
    EXPECT_EQ(byTitle.at("Dates").to, (IndexPath{0, 1}));
    EXPECT_EQ(byTitle.at("Bagel").type, Change::Insert);
    EXPECT_EQ(byTitle.at("Bagel").to, (IndexPath{1, 0}));
    EXPECT_EQ(byTitle.at("Bread").type, Change::Update);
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
    EXPECT_EQ(sectionChanges, (std::vector<std::tuple<QString, int, Change>>{{"true", 0, Change::Delete}}));
    background->performAndWait([&] {
        background->existingObject(ids.value("Bread"))->setBoolean("favorite", true);
        ASSERT_FALSE(background->save());
    });
    driver.runPending();
    EXPECT_EQ(sectionTitles(controller),
              (std::vector<QStringList>{{"true:", "Bread"}, {"false:", "Apple", "Bagel", "Dates"}}));
    EXPECT_EQ(sectionChanges, (std::vector<std::tuple<QString, int, Change>>{{"true", 0, Change::Insert}}));
    ASSERT_EQ(changes.size(), 1u);
    EXPECT_EQ(changes[0].type, Change::Move);
    EXPECT_EQ(changes[0].to, (IndexPath{0, 0}));

    background->performAndWait([&] {
        auto feed = background->insert("Feed");
        ASSERT_FALSE(background->save());
    });
    driver.runPending();
    EXPECT_EQ(rounds, 3) << "saves that do not touch the list are not reported";
}
