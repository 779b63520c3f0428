// What the recipe lists fetch and show: queries per entry and sort, the in-memory pipeline,
// search words and scopes, the day tracker and recipes dragged out as files.
#include "app/library/DayTracker.h"
#include "app/library/EditCategoryController.h"
#include "app/library/RecipeDrag.h"
#include "app/library/RecipeListQuery.h"
#include "app/library/RecipeRows.h"
#include "framework/model/Recipe.h"
#include "framework/model/Settings.h"
#include "framework/ui/Button.h"
#include "platform/dispatch/Clock.h"
#include "platform/objects/FetchedResultsController.h"
#include "platform/objects/TextCompare.h"
#include "platform/ui/FontTable.h"
#include "tests/app/library/LibraryFixture.h"
#include "tests/support/FakeStores.h"

#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QTest>
#include <QUuid>
#include <gtest/gtest.h>

using namespace nimo;

namespace {

class LibraryCoreTest : public test::LibraryFixture {
protected:
    // Title order and day order differ on purpose, so a wrong sort shows in the result: by day it
    // is Cabbage Soup (1), Apple Pie (2), banana bread (3), Dal (4). "Quick" on one recipe and
    // "quick" on another test that tags ignore case.
    void fill()
    {
        make({QStringLiteral("Apple Pie"), {QStringLiteral("Baking")}, true, false, {}, {}, 2});
        make({QStringLiteral("banana bread"),
              {QStringLiteral("Baking"), QStringLiteral("Quick")},
              false,
              true,
              {},
              {},
              3});
        make({QStringLiteral("Cabbage Soup"), {}, false, true, {}, {}, 1});
        make({QStringLiteral("Dal"), {QStringLiteral("quick")}, true, true, {}, {}, 4});
        saveAll();
    }

    // Only the id is filled in, so a query for a built-in entry has to be decided by the id alone.
    Source::Item entry(const QString& id)
    {
        Source::Item item;
        item.id = id;
        return item;
    }

    // Finds a tag that setCategories has already made, so the recipes must exist before this is
    // called. The test below calls it while its table of cases is being built, which is why fill()
    // comes before the table.
    Source::Item category(const QString& title)
    {
        auto request = RecipeTag::activeStoreFetchRequest();
        request.predicate = platform::Predicate::equal(QStringLiteral("title"), title);
        const auto tags = view()->fetch(request).objects;
        EXPECT_EQ(tags.size(), 1u) << title.toStdString();
        return Source::categoryItem(tags.front(), entry(QStringLiteral("recipes.all")));
    }

    // Fetches just as configure() sets the request up, sort descriptors included, so the order is
    // the store's. A recipe without a title would show as an empty string.
    QStringList titles(const RecipeListQuery::Query& query)
    {
        auto request = RecipeObject::activeStoreFetchRequest();
        RecipeListQuery::configure(request, query);
        QStringList found;
        for (const auto& object : view()->fetch<RecipeObject>(request).objects)
            found.append(object->title().value_or(QString()));
        return found;
    }

    // The same query fetched in no order, reversed, and ordered by the list's own keys.
    QStringList keyedTitles(const RecipeListQuery::Query& query)
    {
        auto request = RecipeObject::activeStoreFetchRequest();
        RecipeListQuery::configure(request, query);
        // With the descriptors gone the store promises no order, so the order that comes out below
        // is the work of the key sort.
        request.sortDescriptors.clear();
        std::vector<RecipePipeline::Object> objects;
        // Inserting at the front turns the fetched order round. Should the store happen to return
        // the recipes already sorted, a key sort that did nothing would still be caught.
        for (const auto& object : view()->fetch<RecipeObject>(request).objects)
            objects.insert(objects.begin(), object);
        // Only the query's first descriptor is handed over, so the list has to reach the stored
        // order from that one alone; a query without descriptors would break this call.
        RecipeSortKeys::sort(objects, query.sortDescriptors.front());
        QStringList found;
        for (const auto& object : objects)
            found.append(object->title().value_or(QString()));
        return found;
    }
};

TEST_F(LibraryCoreTest, eachEntryFetchesItsRecipesInTheStoredOrder)
{
    fill();
    // Sort 1 is by title, 2 newest first and 3 oldest first, while 7 is none of these and comes
    // out in title order. No entry at all fetches the whole library, as "recipes.all" does.
    const struct {
        std::optional<Source::Item> entry;
        int sort;
        QStringList titles;
        bool sortable;
    } cases[] = {
        {entry(QStringLiteral("recipes.all")), 1, {"Apple Pie", "banana bread", "Cabbage Soup", "Dal"}, true},
        {entry(QStringLiteral("recipes.all")), 2, {"Dal", "banana bread", "Apple Pie", "Cabbage Soup"}, true},
        {entry(QStringLiteral("recipes.all")), 3, {"Cabbage Soup", "Apple Pie", "banana bread", "Dal"}, true},
        {entry(QStringLiteral("recipes.all")), 7, {"Apple Pie", "banana bread", "Cabbage Soup", "Dal"}, true},
        // Most Recent is newest first whatever the setting, and offers no sort.
        {entry(QStringLiteral("recipes.recent")), 3, {"Dal", "banana bread", "Apple Pie", "Cabbage Soup"}, false},
        {entry(QStringLiteral("recipes.favorites")), 1, {"Apple Pie", "Dal"}, true},
        {entry(QStringLiteral("recipes.want-to-cook")), 2, {"Dal", "banana bread", "Cabbage Soup"}, true},
        {entry(QStringLiteral("recipes.uncategorized")), 1, {"Cabbage Soup"}, true},
        // Categories match ignoring case: "quick" and "Quick" are one tag.
        {category(QStringLiteral("Quick")), 1, {"banana bread", "Dal"}, true},
        {category(QStringLiteral("Baking")), 3, {"Apple Pie", "banana bread"}, true},
        {std::nullopt, 1, {"Apple Pie", "banana bread", "Cabbage Soup", "Dal"}, true},
    };
    for (const auto& each : cases) {
        const auto query = RecipeListQuery::query(each.entry, each.sort);
        // Names the failing case by entry and sort, for example "recipes.all2", since all cases
        // run through the same three expectations.
        const QString label = (each.entry ? each.entry->id : QStringLiteral("none")) + QString::number(each.sort);
        EXPECT_EQ(titles(query), each.titles) << label.toStdString();
        EXPECT_EQ(keyedTitles(query), each.titles) << "the list orders as the store: " << label.toStdString();
        EXPECT_EQ(query.sortable, each.sortable) << label.toStdString();
    }
}

TEST_F(LibraryCoreTest, thePipelineSortsThenExcludesThenFilters)
{
    fill();
    auto request = RecipeObject::activeStoreFetchRequest();
    // No entry and sort 1 fetch all four recipes by title: Apple Pie, banana bread, Cabbage Soup,
    // Dal.
    RecipeListQuery::configure(request, RecipeListQuery::query(std::nullopt, 1));
    std::vector<RecipePipeline::Object> fetched;
    for (const auto& object : view()->fetch<RecipeObject>(request).objects)
        fetched.push_back(object);

    const auto title = [](const RecipePipeline::Object& o) { return o->title().value_or(QString()); };
    RecipePipeline pipeline;
    // By length the order is Dal (3), Apple Pie (9), then banana bread and Cabbage Soup with 12
    // each. The two that tie are expected in their fetched order, so the pipeline's sort has to be
    // stable.
    pipeline.sortBlock = [&](const auto& a, const auto& b) { return title(a).size() < title(b).size(); };
    pipeline.excludeBlock = [&](const auto& o) { return title(o) == u"Dal"; };
    // The search is for a small b and minds the case: "banana bread" and the "bb" in "Cabbage
    // Soup" match, "Apple Pie" does not. Dal is already gone through the exclusion.
    pipeline.filterBlock = [&](const auto& o) { return title(o).contains(u'b'); };
    QStringList shown;
    for (const auto& object : pipeline.objects(fetched))
        shown.append(title(object));
    EXPECT_EQ(shown, QStringList({"banana bread", "Cabbage Soup"}));
    EXPECT_EQ(pipeline.filteredObjects.size(), 2u);

    // Without a filter, the three recipes that the exclusion leaves are returned. filteredObjects
    // has to be emptied by that call, or it would still hold the two recipes of the filtered one.
    pipeline.filterBlock = nullptr;
    EXPECT_EQ(pipeline.objects(fetched).size(), 3u);
    EXPECT_TRUE(pipeline.filteredObjects.empty());
}

TEST_F(LibraryCoreTest, recipesAddedInBatchesTakeTheOrderAWholeSortGives)
{
    // Ties in title and day, and a recipe without a title, across the batches.
    const QStringList titles = {"Dal",  "apple pie", "Cabbage Soup", "",   "Apple Pie", "banana bread",
                                "Dal",  "Éclair",    "zucchini",     "Ale", "dal",       ""};
    std::vector<RecipePipeline::Object> fetched;
    for (int i = 0; i < int(titles.size()); ++i) {
        // Twelve recipes fall on four days, three on each. "Dal" at index 6 and "dal" at index 10
        // are both on day 2, so neither the title without its case nor the date tells them apart.
        auto recipe = make({titles[i], {}, false, false, {}, {}, i % 4});
        // make() writes an empty title; taking the value away gives a recipe with no title at all,
        // which names() shows as "-".
        if (titles[i].isEmpty())
            recipe->setString(QStringLiteral("title"), std::nullopt);
        fetched.push_back(recipe);
    }
    // Date and title together tell most ties apart: the two "Dal" read Dal@1700000000 and
    // Dal@1700172800. The two untitled recipes are both on day 3 and look alike here, so a swap
    // between them goes unnoticed.
    const auto names = [](const std::vector<RecipePipeline::Object>& objects) {
        QStringList found;
        for (const auto& object : objects)
            found.append(object->title().value_or(QStringLiteral("-")) + QStringLiteral("@") +
                         QString::number(object->date()->toSecsSinceEpoch()));
        return found;
    };
    for (const int sort : {RecipeListQuery::byTitle, RecipeListQuery::newestFirst, RecipeListQuery::oldestFirst}) {
        const auto descriptor = RecipeListQuery::sortDescriptor(sort);
        // One object sorts all the batches of a sort in turn, while the static sort() starts
        // afresh on each. Anything wrongly carried over from a smaller batch would show as a
        // difference between the two.
        RecipeSortKeys kept;
        std::vector<RecipePipeline::Object> batches;
        // Each batch is a longer stretch of the same list, from its start: nothing, three recipes,
        // a single one more (the first without a title), five more, and then all twelve.
        for (const qsizetype end : {qsizetype(0), qsizetype(3), qsizetype(4), qsizetype(9), titles.size()}) {
            batches.assign(fetched.begin(), fetched.begin() + end);
            // Copied before kept sees the batch, so both sorts begin with the same unsorted order.
            auto whole = batches;
            RecipeSortKeys::sort(whole, descriptor);
            EXPECT_EQ(names(kept.sorted(batches, descriptor)), names(whole)) << "sort " << sort << ", " << end;
        }
    }
}

// A first list of thousands makes its recipes' URIs and title keys on several threads: they are
// those made one recipe at a time, saved recipes and unsaved ones, with and without titles.
TEST_F(LibraryCoreTest, keysMadeForManyRecipesAtOnceAreThoseMadeOneByOne)
{
    std::vector<std::shared_ptr<StoredRecipe>> recipes;
    for (int i = 0; i < 5000; ++i) {
        // The first letter runs through the alphabet while the number makes each title unique: "a
        // Éclair 0", "b Éclair 1", and "a Éclair 26" again. The accent gives the localized key
        // something to do beyond plain letters.
        auto recipe = make({QStringLiteral("%1 Éclair %2").arg(QChar(u'a' + i % 26)).arg(i), {}, false, false, {}, {}, 0});
        // Every 97th recipe, beginning with the first, loses its title: 52 of the 5000, spread
        // over saved and unsaved ones.
        if (i % 97 == 0)
            recipe->setString(QStringLiteral("title"), std::nullopt);
        recipes.push_back(recipe);
        // Runs once, after recipe 2499, so the first 2500 are saved and the other 2500 still have
        // the ids they got on insertion. Both kinds of URI are then in the one call to make().
        if (i == 2499)
            saveAll();
    }
    // Forgetting first means that make() has to build the keys, not find some that were kept from
    // earlier.
    RecipeListKeys::forget();
    RecipeListKeys::make(recipes, true);
    for (const auto& recipe : recipes) {
        const auto title = recipe->title();
        const RecipeSortKeys::Key& key = RecipeListKeys::title(*recipe);
        // A recipe without a title must still have a key, with present false and no bytes; present
        // tells it from a title whose key is merely empty.
        ASSERT_EQ(key.present, title.has_value());
        ASSERT_EQ(key.bytes, title ? platform::TextCompare::localizedSortKey(*title) : QByteArray());
        ASSERT_EQ(RecipeListKeys::uri(*recipe), recipe->objectID().uriRepresentation().toString());
    }
}

TEST(ObjectUriTextTest, isTheTextOfTheUriRepresentation)
{
    const QString uuid = QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
    // 9007199254740993 is 2^53 + 1, the first whole number that a double cannot hold, so a number
    // passed through a double would end in 992. The names with spaces and accents check that both
    // ways of making the text treat special characters alike. The last two are a temporary id and
    // one made by the default constructor.
    const platform::ObjectID ids[] = {
        platform::ObjectID::permanent(uuid, QStringLiteral("RecipeObject"), 1),
        platform::ObjectID::permanent(uuid, QStringLiteral("Recipe_Tag2"), 9007199254740993),
        platform::ObjectID::permanent(QStringLiteral("Store Ünï"), QStringLiteral("Recipe"), 7),
        platform::ObjectID::permanent(uuid, QStringLiteral("Réc ipe"), 7),
        platform::ObjectID::temporary(QStringLiteral("Recipe")),
        platform::ObjectID(),
    };
    for (const auto& id : ids)
        EXPECT_EQ(objectUriText(id), id.uriRepresentation().toString()) << objectUriText(id).toStdString();
}

// A row far from the screen takes the typical height, kept between layouts: it follows the
// thumbnail's place, the font and the text size.
TEST_F(LibraryCoreTest, theTypicalRowHeightFollowsThumbnailFontAndTextSize)
{
    auto& settings = pantry::Settings::shared();
    // Settings and text scale are shared by the whole process, so the test reads them here and
    // puts them back at its end. The checks between are all EXPECT, which lets a failed one still
    // reach the restoring lines.
    const auto thumbnail = settings.recipeListThumbnail();
    const auto fontStyle = settings.appAppearanceFontStyle();
    const double scale = platform::FontTable::contentSizeScale();
    RecipeRows rows;
    // Asks the cell afresh at each call, while rows is the same object throughout. A height that
    // rows kept after a setting had changed would therefore differ from this one.
    const auto expected = [&] { return RecipeListViewCell::typicalHeight(settings.recipeListThumbnail()); };
    // Small text leaves a row as tall as its thumbnail; large text makes it taller.
    std::vector<int> heights;
    for (const double textScale : {0.5, 2.0}) {
        platform::FontTable::setContentSizeScale(textScale);
        for (const auto place : {pantry::Appearance::ThumbnailPosition::left, pantry::Appearance::ThumbnailPosition::none}) {
            settings.setRecipeListThumbnail(place);
            EXPECT_EQ(rows.estimatedCellHeight(), expected());
            heights.push_back(rows.estimatedCellHeight().value_or(0));
        }
        // The thumbnail position is none by now, so a thumbnail's height cannot cover up a change
        // that the font makes.
        for (const auto design : {pantry::UIFontDescriptorSystemDesign::rounded, pantry::UIFontDescriptorSystemDesign::serif}) {
            settings.setAppAppearanceFontStyle(design);
            EXPECT_EQ(rows.estimatedCellHeight(), expected());
        }
    }
    // The four heights are, in order, small text with a thumbnail, small text without, large text
    // with and large text without. Without a thumbnail the text decides: smaller than the
    // thumbnail row at scale 0.5, and taller at 2.0 than at 0.5.
    EXPECT_EQ(heights[0], RecipeListViewCell::thumbnailRowHeight);
    EXPECT_LT(heights[1], heights[0]);
    EXPECT_GT(heights[3], heights[1]);
    platform::FontTable::setContentSizeScale(scale);
    settings.setAppAppearanceFontStyle(fontStyle);
    settings.setRecipeListThumbnail(thumbnail);
}

TEST(SearchTest, everyWordMustBeInSomeSelectedScope)
{
    test::FakeStore soup;
    soup.titleValue = QStringLiteral("Crème Soup");
    soup.ingredientsValue = QStringLiteral("2 Tomatoes\n1 onion");
    soup.linkValue = QStringLiteral("https://kitchen.example.org/soup");
    SearchScopes scopes;
    // Words match as parts of words: "tomato" is found in "Tomatoes". "cre\xCC\x80me" is UTF-8 for
    // an e followed by the combining grave accent U+0300, so it equals "crème" only once accents
    // are taken off. The letter after \x80 must not be a hex digit, or it would be read as part of
    // the escape.
    const struct {
        const char* text;
        bool matches;
    } cases[] = {
        {"tomato soup", true},      // one word in the title, one in the ingredients
        {"  tomato   soup ", true}, // spaces around and between words do not count
        {"tomato pie", false},      // every word must match
        {"creme", true},            // accents are ignored
        {"CRÈME", true},            // and letter case
        {"cre\xCC\x80me", true},    // and accents written as combining marks
        {"kitchen", false},         // the link is not searched by default
        {"", true},                 // no words match everything
        {" \n ", true},
    };
    for (const auto& each : cases)
        EXPECT_EQ(recipeMatches(soup, QString::fromUtf8(each.text), &scopes), each.matches) << each.text;

    // The source scope covers the link, whose host holds "kitchen"; the same word found nothing
    // while that scope was off.
    scopes.source.selected = true;
    EXPECT_TRUE(recipeMatches(soup, QStringLiteral("kitchen"), &scopes));
    for (SearchScope* scope : scopes.all())
        scope->selected = false;
    // With no scope selected a word has nowhere to be found, though "Soup" is in the title. A null
    // pointer for the scopes gives the same answer, not a search of everything.
    EXPECT_FALSE(recipeMatches(soup, QStringLiteral("soup"), &scopes));
    EXPECT_FALSE(recipeMatches(soup, QStringLiteral("soup"), nullptr));
    // Starts from all scopes switched off, so title and ingredients being on again is the work of
    // the reset.
    scopes.resetToDefaults();
    EXPECT_TRUE(scopes.title.selected && scopes.ingredients.selected && !scopes.notes.selected);

    QStringList order;
    // as_const picks the const form of all(), where the loop above needed the one that allows
    // changes. The list below fixes the order of both the scopes and their raw values.
    for (const SearchScope* scope : std::as_const(scopes).all())
        order.append(scope->rawValue);
    EXPECT_EQ(order, QStringList({"Title", "Ingredients", "Instructions", "Source", "Notes", "Description"}));
}

TEST_F(LibraryCoreTest, theSearchIndexAgreesWithTheRuleAndForgetsChangedRecipes)
{
    auto soup = make({QStringLiteral("Crème Soup"), {}, false, false, QStringLiteral("Tomatoes"), {}, 0});
    saveAll();
    SearchScopes scopes;
    SearchIndex index;
    EXPECT_TRUE(index.matches(*soup, searchWords(QStringLiteral("creme tomato")), &scopes));
    EXPECT_FALSE(index.matches(*soup, searchWords(QStringLiteral("stew")), &scopes));
    soup->setString(QStringLiteral("title"), QStringLiteral("Stew"));
    // The index answers from what it read at the first match, so a new title is not seen yet. Only
    // clear() makes it read the recipe again; code that changes recipes while an index is in use
    // has to call it.
    EXPECT_FALSE(index.matches(*soup, searchWords(QStringLiteral("stew")), &scopes));
    index.clear();
    EXPECT_TRUE(index.matches(*soup, searchWords(QStringLiteral("stew")), &scopes));
}

TEST_F(LibraryCoreTest, theDayTrackerTellsLiveOwnersOncePerDay)
{
    // The tracker is shared by the process and may already have other owners, so the test compares
    // observer counts with each other and not with a fixed number.
    DayTracker& tracker = DayTracker::shared();
    QStringList calls;
    QObject first, kept;
    auto* gone = new QObject;
    // The callbacks refer to the local calls, while the tracker outlives the test. The owners are
    // declared after calls and so are destroyed before it, and an owner that is gone is no longer
    // told.
    tracker.addObserver(&first, [&] { calls.append(QStringLiteral("first")); });
    tracker.addObserver(gone, [&] { calls.append(QStringLiteral("gone")); });
    tracker.addObserver(&kept, nullptr);
    // The same owner registers a second time; both callbacks are kept and run in the order they
    // were added.
    tracker.addObserver(&first, [&] { calls.append(QStringLiteral("again")); });
    delete gone;
    int posted = 0;
    auto token = platform::NotificationCenter::default_().addObserver(DayTracker::didChangeNotification, nullptr,
                                                                      [&](const auto&) { ++posted; });
    const int before = tracker.observerCount();

    // The day is still the same, so neither callbacks nor the notification may follow, even after
    // pending work has run.
    tracker.checkDay();
    driver->runPending();
    EXPECT_TRUE(calls.isEmpty());
    EXPECT_EQ(posted, 0);

    // Moves the driver's clock by 86400 seconds, one day. The second check finds the day already
    // noted, so it must not tell the owners again.
    driver->advance(86400);
    tracker.checkDay();
    tracker.checkDay();
    EXPECT_TRUE(calls.isEmpty()) << "owners are told on a later turn";
    driver->runPending();
    EXPECT_EQ(calls, QStringList({"first", "again"}));
    EXPECT_EQ(posted, 1);
    // The count before still included the entry of the deleted owner; it has been dropped by the
    // time the new day has been announced.
    EXPECT_EQ(tracker.observerCount(), before - 1);
    EXPECT_EQ(tracker.trackedDay(), platform::Clock::date().toLocalTime().date());
}

TEST_F(LibraryCoreTest, draggedRecipesCarryTheirDocumentAndAFileThatGoesWithTheDrag)
{
    // A slash cannot stand in a file name, so "Pea/Mint Soup" becomes "Pea_Mint Soup" there. For
    // that recipe only the part after the slash is looked for in the document's text.
    const struct {
        const char* title;
        const char* text;
        const char* file;
    } cases[] = {{"Recipe 0003", "Recipe 0003", "Recipe 0003.nimorecipe"},
                 {"Pea/Mint Soup", "Mint Soup", "Pea_Mint Soup.nimorecipe"}};
    for (const auto& each : cases) {
        SCOPED_TRACE(each.title);
        auto recipe = make({QString::fromUtf8(each.title), {}, false, false, QStringLiteral("Peas"), {}, 0});
        saveAll();
        // The caller owns the returned object; during a real drag, Qt takes it over.
        auto data = std::unique_ptr<QMimeData>(RecipeDrag::mimeData(recipe));
        ASSERT_TRUE(data->hasText());
        EXPECT_TRUE(data->text().contains(QString::fromUtf8(each.text)));
        EXPECT_TRUE(data->text().contains(QStringLiteral("Peas")));
        // The plain text and the recipe type carry the same document, the latter as UTF-8 bytes,
        // so a target may take either.
        EXPECT_EQ(data->data(RecipeDrag::recipeMimeType), data->text().toUtf8());
        ASSERT_EQ(data->urls().size(), 1);
        const QString path = data->urls().first().toLocalFile();
        EXPECT_EQ(QFileInfo(path).fileName(), QString::fromUtf8(each.file));
        EXPECT_TRUE(path.startsWith(temp_));
        EXPECT_TRUE(QFile::exists(path));
        // Destroying the data stands for the end of the drag, and the temporary file has to go
        // with it. A target that wants the file must copy it before then.
        data.reset();
        EXPECT_TRUE(leftovers().isEmpty()) << leftovers().join(u' ').toStdString();
    }

    // A recipe without a title gets the file name "Recipe". Two such files may exist at once
    // because each is written into a folder of its own; in a shared folder the second would
    // replace the first.
    auto untitled = std::make_shared<test::FakeStore>();
    const pantry::Recipe recipe(untitled, false);
    auto one = RecipeDrag::writeTemporaryFile(recipe);
    auto two = RecipeDrag::writeTemporaryFile(recipe);
    ASSERT_TRUE(one && two);
    EXPECT_EQ(QFileInfo(one->path).fileName(), QStringLiteral("Recipe.nimorecipe"));
    EXPECT_EQ(QFileInfo(one->path).fileName(), QFileInfo(two->path).fileName());
    EXPECT_NE(one->folder->path(), two->folder->path());
}

TEST_F(LibraryCoreTest, categoryTitlesAreUniqueIgnoringCaseAndHoldNoComma)
{
    const QStringList others = {QStringLiteral("Soups"), QStringLiteral("Quick Dinners")};
    const struct {
        const char* typed;
        bool free;
    } cases[] = {{"Bread", true}, {"soups", false}, {"  QUICK dinners ", false}, {"Soup", true}};
    // "soups" and "  QUICK dinners " are taken, since case and the blanks at the ends do not
    // count. "Soup" is free: being a part of "Soups" does not make it the same title.
    for (const auto& each : cases)
        EXPECT_EQ(EditCategoryController::isFreeTitle(QString::fromUtf8(each.typed), others), each.free) << each.typed;

    make({QStringLiteral("Dal"), {QStringLiteral("Soups")}, false, false, {}, {}, 0});
    saveAll();
    EditCategoryController editor(nullptr, nullptr);
    // The comma is dropped as it is typed and the blank after it stays, so "Fast, Easy" becomes
    // "Fast Easy". Real key clicks are needed here, because the rule applies to typing.
    QTest::keyClicks(editor.textField(), QStringLiteral("Fast, Easy"));
    EXPECT_EQ(editor.value(), QStringLiteral("Fast Easy"));
    EXPECT_TRUE(editor.saveButton()->isEnabled());
    editor.textField()->clear();
    // The leading blank does not make this a new title: it still counts as the stored "Soups", so
    // Save stays off.
    QTest::keyClicks(editor.textField(), QStringLiteral(" soups"));
    EXPECT_FALSE(editor.saveButton()->isEnabled()) << "a second Soups";
    editor.textField()->clear();
    QTest::keyClicks(editor.textField(), QStringLiteral("  Stews "));
    // Return in the field saves as the button would. The fetch below then finds "Stews", without
    // the blanks typed around it.
    QTest::keyClick(editor.textField(), Qt::Key_Return);
    auto request = RecipeTag::activeStoreFetchRequest();
    request.predicate = platform::Predicate::equal(QStringLiteral("title"), QStringLiteral("Stews"));
    EXPECT_EQ(view()->fetch(request).objects.size(), 1u) << "stored trimmed";
}

// Counts the saves the sheet asks of its editor.
class CountingSheet : public EditViewController {
public:
    using EditViewController::EditViewController;
    int saves = 0;

protected:
    void save() override { ++saves; }
};

TEST(EditSheetTest, bothVariantsPutTheTitleOverASeparatorAndCancelLeftOfSave)
{
    // Two texts make the sheet with a one-line field, a single one makes the sheet with a text
    // view; each is checked through the widget that takes its input.
    CountingSheet line(QStringLiteral("Soups"), QStringLiteral("A category"));
    CountingSheet text(QStringLiteral("Notes\u2026"));
    const struct {
        CountingSheet* sheet;
        QWidget* field;
    } variants[] = {{&line, line.textField()}, {&text, text.textView()}};
    for (const auto& [sheet, field] : variants) {
        SCOPED_TRACE(sheet->isTextView() ? "text view" : "text field");
        sheet->setWindowTitle(QStringLiteral("New Category"));
        sheet->resize(600, 400);
        sheet->show();
        // Widgets get their final places only when the window is laid out and shown, so the
        // positions are compared after that.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(sheet));
        const auto* title = sheet->findChild<QLabel*>();
        QWidget* separator = nullptr;
        // The separator is recognised only by being a visible direct child one pixel high. With
        // several such children the last one would be taken, so another thin line in the sheet
        // would upset this search.
        for (auto* child : sheet->findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
            if (child->isVisible() && child->height() == 1)
                separator = child;
        ASSERT_TRUE(title && separator);
        EXPECT_LT(title->geometry().bottom(), separator->geometry().top());
        EXPECT_LT(separator->geometry().bottom(), field->geometry().top());
        pantry::BarButton* cancel = nullptr;
        for (auto* button : sheet->findChildren<pantry::BarButton*>())
            if (button->type() == pantry::BarButton::BarButtonType::cancel)
                cancel = button;
        ASSERT_TRUE(cancel);
        EXPECT_LT(cancel->geometry().right(), sheet->saveButton()->geometry().left());
        EXPECT_EQ(cancel->geometry().top(), sheet->saveButton()->geometry().top());
        // Up to 8 pixels are allowed between the left edges, so the button need not line up
        // exactly with the field.
        EXPECT_LE(cancel->geometry().left(), field->geometry().left() + 8) << "Cancel keeps to the left";

        // Cancel never saves, whatever was written.
        QTest::keyClicks(field, QStringLiteral("Stews"));
        EXPECT_TRUE(sheet->saveButton()->isEnabled());
        QTest::mouseClick(cancel, Qt::LeftButton);
        EXPECT_EQ(sheet->saves, 0);
    }
    EXPECT_FALSE(text.textField()->isVisible());
    EXPECT_EQ(text.textView()->placeholderText(), QStringLiteral("Notes\u2026"));
}

} // namespace
