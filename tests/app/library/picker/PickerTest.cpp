// The recipe picker over a small library, the link it puts into a recipe's text, and the
// recipe screen's base: which source it shows, its placeholder, its busy indicator, what a
// deletion elsewhere does to it, and the planned dates the lists show.
#include "app/library/Install.h"
#include "app/library/RecipeControllerBase.h"
#include "app/library/RecipeListViewCell.h"
#include "app/library/RecipeSelector.h"
#include "app/library/RecipesContent.h"
#include "app/shell/Content.h"
#include "app/shell/Localized.h"
#include "app/store/FeedObjects.h"
#include "app/store/LocalStore.h"
#include "framework/extraction/Pantry.h"
#include "framework/model/DateTime.h"
#include "framework/model/Recipe.h"
#include "framework/model/Settings.h"
#include "framework/services/Planning.h"
#include "framework/text/MarkdownParser.h"
#include "framework/textviews/TextView.h"
#include "framework/ui/Button.h"
#include "platform/calendar/EventStore.h"
#include "tests/app/library/LibraryFixture.h"
#include "tests/support/TempFolder.h"
#include "tests/support/Wait.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QMenu>
#include <QPointer>
#include <QTest>
#include <gtest/gtest.h>

using namespace nimo;

namespace {

class PickerTest : public test::LibraryFixture {
protected:
    void SetUp() override
    {
        LibraryFixture::SetUp();
        // Removes the stored sidebar entry before Content is reset and the library installed, so
        // that no earlier selection carries over.
        platform::Defaults::standard().remove(QStringLiteral("state.content.recipes.item"));
        Content::reset();
        installLibrary();
        // Marks decide the order before the title does; case never does.
        const auto add = [this](const QString& title, bool favorite, bool wantToCook,
                                const std::optional<QString>& instructions = std::nullopt) {
            Made made;
            made.title = title;
            made.favorite = favorite;
            made.wantToCook = wantToCook;
            // apple, Egg and Apricot get no instructions value and cherry an empty one, two ways
            // of having no steps. Only Banana and date have some.
            make(made)->setString(QStringLiteral("instructions"), instructions);
        };
        add(QStringLiteral("apple"), true, false);
        add(QStringLiteral("Egg"), false, false);
        add(QStringLiteral("cherry"), false, true, QString());
        add(QStringLiteral("Banana"), true, true, QStringLiteral("Peel."));
        add(QStringLiteral("date"), false, false, QStringLiteral("Chop."));
        add(QStringLiteral("Apricot"), true, false);
        saveAll();
        window = std::make_unique<QWidget>();
        window->resize(800, 600);
        window->show();
    }

    void TearDown() override
    {
        // The window goes first, with the screens under it, and queued events run before the base
        // fixture takes its part down.
        window.reset();
        QApplication::processEvents();
        Content::reset();
        LibraryFixture::TearDown();
    }

    static QStringList titles(const RecipeSelector& picker)
    {
        QStringList titles;
        for (const auto& object : picker.objects())
            titles.append(object->title().value_or(QString()));
        return titles;
    }

    std::unique_ptr<QWidget> window;
};

TEST_F(PickerTest, listsTheWholeLibraryMarkedFirstAndHandsOverOneChoice)
{
    // An entry that would show only two of the six recipes is selected, to prove that the picker
    // takes no more than its title from the sidebar.
    Content::recipes().setSelectedItem(*Content::recipes().item(QStringLiteral("recipes.want-to-cook")));
    auto* picker = new RecipeSelector;
    QList<std::shared_ptr<RecipeObject>> chosen;
    picker->handler = [&chosen](const std::shared_ptr<RecipeObject>& recipe) { chosen.append(recipe); };
    // The picker may delete itself after closing, so the last check has to work with either a
    // hidden picker or one that is gone.
    QPointer<RecipeSelector> alive(picker);
    picker->present(window.get());
    ASSERT_TRUE(test::waitFor([&] { return picker->isVisible(); }));
    // Want to Cook ranks above favorite: Banana has both marks, cherry only the first, apple and
    // Apricot only the second, date and Egg none. Within a group the title decides, whatever its
    // case.
    EXPECT_EQ(titles(*picker), QStringList({"Banana", "cherry", "apple", "Apricot", "date", "Egg"}));
    EXPECT_EQ(picker->windowTitle(), QStringLiteral("Want to Cook"));

    // Another entry in the sidebar changes the title, never what the picker lists.
    Content::recipes().setSelectedItem(*Content::recipes().item(QStringLiteral("recipes.favorites")));
    EXPECT_EQ(picker->windowTitle(), QStringLiteral("Favorites"));
    EXPECT_EQ(picker->objects().size(), 6u);

    std::unique_ptr<QMenu> menu(picker->makeMoreMenu(picker));
    ASSERT_EQ(menu->actions().size(), 1) << "search only, no sort choices";
    EXPECT_EQ(menu->actions().first()->text(), nimo::localized::withEllipsis(QStringLiteral(".Search")));

    // "AP" is found in "apple" and "Apricot", ignoring case. The result is waited for, since the
    // list need not follow each key at once.
    QTest::keyClicks(picker->searchField(), QStringLiteral("AP"));
    ASSERT_TRUE(test::waitFor([&] { return picker->objects().size() == 2; }));
    EXPECT_EQ(titles(*picker), QStringList({"apple", "Apricot"}));

    picker->choose(1);
    // Only the first choice may reach the handler, even if a second one arrives before the picker
    // has closed.
    picker->choose(0);
    ASSERT_EQ(chosen.size(), 1);
    EXPECT_EQ(chosen.first()->title(), QStringLiteral("Apricot"));
    EXPECT_TRUE(test::waitFor([&] { return !alive || !alive->isVisible(); }));
}

TEST_F(PickerTest, withInstructionsOnlyLeavesOutRecipesWithoutSteps)
{
    RecipeSelector picker;
    // Set before the view loads, so the first fetch already follows it. cherry is left out too,
    // although its instructions hold an empty text and are not missing.
    picker.withInstructionsOnly = true;
    picker.loadViewIfNeeded();
    EXPECT_EQ(titles(picker), QStringList({"Banana", "date"}));
    picker.cancel();
}

// The link command leaves "[title](target)"; the picked recipe fills both parts.
TEST(RecipeLinkTest, fillsTitleAndAddressAndSelectsWhatReallyChanged)
{
    // Turns down a change only when the new text equals refused, so a case can block the title
    // alone or the address alone.
    struct Refusing : pantry::TextViewDelegate {
        QString refused;
        bool textViewShouldChangeText(pantry::TextViewBase*, pantry::NSRange, const QString& text) override
        {
            return text != refused;
        }
    };
    const QString address = QStringLiteral("nimo://recipe/id-1");
    // selected is where the address begins, counted in UTF-16 units. It starts at 11 and moves by
    // the change in title length: "Pasta" is one longer than "Soup" (12), "No Title" four longer
    // (15), and two emoji take four units like "Soup" itself (11). A blank or missing title
    // becomes "No Title".
    const struct {
        std::optional<QString> title;
        QString refused;
        QString text;
        qsizetype selected;
        bool inserted;
    } cases[] = {
        {QStringLiteral("Pasta"), {}, QStringLiteral("see [Pasta](nimo://recipe/id-1) now"), 12, true},
        {QStringLiteral("   "), {}, QStringLiteral("see [No Title](nimo://recipe/id-1) now"), 15, true},
        {std::nullopt, {}, QStringLiteral("see [No Title](nimo://recipe/id-1) now"), 15, true},
        {QStringLiteral("\U0001F35D\U0001F35D"),
         {},
         QStringLiteral("see [\U0001F35D\U0001F35D](nimo://recipe/id-1) now"),
         11,
         true},
        // A title the text refuses leaves the old one, and the address where it went.
        {QStringLiteral("Pasta"), QStringLiteral("Pasta"), QStringLiteral("see [Soup](nimo://recipe/id-1) now"), 11,
         true},
        {QStringLiteral("Pasta"), address, QStringLiteral("see [Soup]() now"), 0, false},
    };
    for (const auto& each : cases) {
        pantry::TextView view;
        Refusing delegate;
        delegate.refused = each.refused;
        view.delegate = &delegate;
        view.setString(QStringLiteral("see [Soup]() now"));
        // The link command runs in a text being edited; the picker takes the focus from it.
        view.setEditable(true);
        view.becomeFirstResponder();
        view.resignFirstResponder();
        // In "see [Soup]() now" the address goes to position 11, between the round brackets, and
        // the old title covers four characters from position 5.
        const pantry::MarkdownLinkConfiguration link{QString(), {11, 0}, {5, 4}};
        const auto selection = RecipeControllerBase::insertRecipeLink(view, link, address, each.title);
        EXPECT_EQ(view.string(), each.text) << each.title.value_or("(none)").toStdString();
        // When the address is refused there is no selection and the old title stays as well,
        // although the new one was acceptable; the text then does not name a recipe that its link
        // does not reach.
        EXPECT_EQ(selection.has_value(), each.inserted);
        if (selection) {
            EXPECT_EQ(*selection, (pantry::NSRange{each.selected, address.size()}));
            EXPECT_EQ(view.string().mid(selection->location, selection->length), address);
        }
        // The delegate was declared after the view and is destroyed before it, so the view has to
        // let go of it here.
        view.delegate = nullptr;
    }
}

// A link to a recipe reads back as one link to that recipe, showing its title, whatever the title
// holds: mark-up characters, a bracket and an address that would end the link early, blanks at its
// ends, a first character that joins the bracket before it, a line break, in any script.
TEST_F(PickerTest, aLinkToARecipeReadsBackAsThatLinkWhateverItsTitleHolds)
{
    const QString address = QStringLiteral("nimo://recipe/id-1");
    const QString titles[] = {
        QStringLiteral("Soup](https://example.org) [x"),
        QStringLiteral("snake_case pie"),
        QStringLiteral("**Bold** and _italic_ *stew*"),
        QStringLiteral("[recipe:Soup]"),
        QStringLiteral("a]b[c"),
        QStringLiteral("_"),
        QStringLiteral("]("),
        QStringLiteral(" Soup "),
        QStringLiteral("\u0301Accent first"),
        QStringLiteral("Two\nlines"),
        QStringLiteral("Pasta \U0001F35D_"),
        // Scripts whose syllables the platform walks by rules of their own.
        QStringLiteral("Pad Thai ผัดไทย [vegan]"),
        QStringLiteral("ส้มตำ_"),
        QStringLiteral("दाल] *मखनी*"),
        QStringLiteral("*ཐུག་པ["),
        QStringLiteral("လက်ဖက်__"),
        QStringLiteral("_អាម៉ុក"),
        QStringLiteral("\u0E31 mark first"),
    };
    for (const QString& title : titles) {
        SCOPED_TRACE(title.toStdString());
        pantry::TextView view;
        view.setString(QStringLiteral("see [Soup]() now"));
        const pantry::MarkdownLinkConfiguration link{QString(), {11, 0}, {5, 4}};
        const auto selection = RecipeControllerBase::insertRecipeLink(view, link, address, title);
        ASSERT_TRUE(selection);
        EXPECT_EQ(view.string().mid(selection->location, selection->length), address);
        pantry::MarkdownParser parser(view.string(), false, 0);
        parser.parse();
        const auto& pairs = parser.controlCharacterGroups();
        // Exactly one group may be found. Mark-up in the title that still worked would add groups
        // of its own, and a bracket that closed the link early would change its address or its
        // content.
        ASSERT_EQ(pairs.size(), 1) << view.string().toStdString();
        EXPECT_EQ(pairs[0]->link, address);
        const auto content = pairs[0]->contentRange();
        ASSERT_TRUE(content);
        QString shown = view.string().mid(content->location, content->length);
        // U+034F, the combining grapheme joiner, and U+2060, the word joiner, are invisible. They
        // may stand in the link's text to keep its characters from acting as mark-up, so they are
        // taken out before the title is compared.
        shown.remove(QChar(0x034F)).remove(QChar(0x2060));
        // Apart from a line break, which reads back as a blank, the title has to return unchanged,
        // including the blanks around " Soup ".
        EXPECT_EQ(shown, QString(title).replace(u'\n', u' '));
    }
}

TEST_F(PickerTest, aSavedPagesRecipeOpensAsTheLibraryRecipe)
{
    RecipeControllerBase screen;
    pantry::Pantry saved, fresh;
    saved._id = {{QStringLiteral("id-date")}};
    fresh._id = {{QStringLiteral("id-never-saved")}};
    const auto savedCopy = std::make_shared<pantry::Pantry>(saved);
    const auto freshCopy = std::make_shared<pantry::Pantry>(fresh);
    // The fixture gave "date" the id "id-date", so this copy resolves to the library's recipe. The
    // id of the other copy is in no library recipe, and the very object passed in comes back; so
    // does a recipe that already belongs to the library.
    const auto used = std::dynamic_pointer_cast<RecipeObject>(screen.shouldUse(savedCopy));
    ASSERT_TRUE(used);
    EXPECT_EQ(used->title(), QStringLiteral("date"));
    EXPECT_EQ(screen.shouldUse(freshCopy), freshCopy);
    const auto library = RecipeObject::find(QStringLiteral("id-Egg"));
    EXPECT_EQ(screen.shouldUse(library), library);
}

TEST_F(PickerTest, thePlaceholderStandsInWhileNothingIsShownOrEdited)
{
    auto* screen = new RecipeControllerBase(window.get());
    screen->resize(600, 500);
    screen->show();
    screen->loadViewIfNeeded();
    screen->setRecipe(nullptr, true);
    EXPECT_TRUE(screen->placeholder()->isVisible());
    // There is still no saved recipe on the screen, but editing alone is enough to put the
    // placeholder away, and cancel() brings it back.
    screen->add();
    EXPECT_FALSE(screen->placeholder()->isVisible()) << "a new recipe is being edited";
    screen->cancel();
    EXPECT_TRUE(screen->placeholder()->isVisible());

    // The shown recipe deleted elsewhere leaves the screen.
    const auto egg = RecipeObject::find(QStringLiteral("id-Egg"));
    screen->showObject(egg, true);
    EXPECT_FALSE(screen->placeholder()->isVisible());
    view()->delete_(egg);
    saveAll();
    // The screen learns of the deletion through pending work, so that has to run before the result
    // is looked at.
    driver->runPending();
    // After a deletion recipe() still returns a recipe, now one over the empty store, so callers
    // need not expect null.
    EXPECT_TRUE(screen->recipe()->usesEmptyStore());
    EXPECT_TRUE(screen->placeholder()->isVisible());
}

TEST_F(PickerTest, aReloadedStoreRebindsTheShownRecipeAndKeepsFollowingIt)
{
    RecipeControllerBase screen;
    screen.loadViewIfNeeded();
    const auto before = RecipeObject::find(QStringLiteral("id-Egg"));
    screen.showObject(before, true);
    // The setting is flipped, not set to a fixed value, so it is a real change whatever it was
    // before; that change makes the store load again.
    pantry::Settings::shared().setICloudSyncEnabled(!pantry::Settings::shared().iCloudSyncEnabled());
    const auto after = std::dynamic_pointer_cast<RecipeObject>(screen.recipe()->store());
    ASSERT_TRUE(after);
    // before is still held, so the new object cannot have taken its address, and different
    // pointers really mean different objects.
    EXPECT_NE(after, before);
    EXPECT_EQ(after, RecipeObject::find(QStringLiteral("id-Egg")));

    // Changes arrive from the new view context.
    Store::shared().viewContext()->delete_(after);
    saveAll();
    driver->runPending();
    EXPECT_TRUE(screen.recipe()->usesEmptyStore());
}

TEST_F(PickerTest, aFeedRecipeSavedIntoTheLibraryGivesWayToItsCopyButNeverAnEdit)
{
    RecipeControllerBase screen;
    screen.loadViewIfNeeded();
    // Puts the recipe into the local store and not into the library's, and saves it there. The
    // titles "Feed f1" and "Library f1" later tell which copy is on the screen.
    const auto feedRecipe = [](const QString& id) {
        auto feed = LocalStore::shared().viewContext()->insert<FeedRecipeObject>(QStringLiteral("FeedRecipeObject"));
        feed->setString(QStringLiteral("id"), id);
        feed->setString(QStringLiteral("title"), QStringLiteral("Feed ") + id);
        EXPECT_TRUE(LocalStore::shared().saveViewContext().ok());
        return feed;
    };
    const auto libraryCopy = [this](const QString& id) {
        Made made;
        made.title = QStringLiteral("Library ") + id;
        // make() set the id "id-Library f1"; it is replaced before the save, so that the library's
        // copy has the same id as the feed's.
        make(made)->setString(QStringLiteral("id"), id);
        saveAll();
        driver->runPending();
    };

    screen.showObject(feedRecipe(QStringLiteral("f1")), true);
    libraryCopy(QStringLiteral("f1"));
    EXPECT_EQ(screen.recipe()->title(), QStringLiteral("Library f1"));
    EXPECT_TRUE(std::dynamic_pointer_cast<RecipeObject>(screen.recipe()->store()));

    // While the feed's copy is being edited with changes, the library's waits for the edit.
    screen.showObject(feedRecipe(QStringLiteral("f2")), true);
    screen.add();
    // add() puts the screen into editing, and since the test types nothing, the changes are
    // declared by hand.
    screen.setHasEditingChanges(true);
    libraryCopy(QStringLiteral("f2"));
    EXPECT_TRUE(screen.isEditingRecipe());
    EXPECT_EQ(screen.recipe()->title(), QStringLiteral("Feed f2"));
}

TEST_F(PickerTest, theBusyIndicatorStopsOnlyASecondAfterTheLastBusyReport)
{
    RecipeControllerBase screen;
    screen.loadViewIfNeeded();
    screen.browserIsBusy(true);
    EXPECT_TRUE(screen.isIndicatorSpinning());
    // This report would stop the indicator a second later, but the busy one right after it has to
    // call that off. Waiting 1100 ms goes past the moment at which the first stop would have come.
    screen.browserIsBusy(false);
    screen.browserIsBusy(true);
    QTest::qWait(1100);
    EXPECT_TRUE(screen.isIndicatorSpinning()) << "a new page began within the second";
    QElapsedTimer clock;
    // Started before the report, so the measured time covers the whole delay and cannot come out
    // short.
    clock.start();
    screen.browserIsBusy(false);
    EXPECT_TRUE(screen.isIndicatorSpinning());
    EXPECT_TRUE(test::waitFor([&] { return !screen.isIndicatorSpinning(); }));
    EXPECT_GE(clock.elapsed(), 1000) << "it stopped before the second was over";
}

TEST_F(PickerTest, listsShowTheNextPlannedDateFromTodayOn)
{
    test::TempFolder calendars;
    // Replaces the planning that the whole process uses with one whose calendars lie in a
    // temporary folder; the last line of the test undoes it.
    pantry::Planning::replaceShared(
        std::make_unique<pantry::Planning>(platform::EventStore::make(calendars.file(QStringLiteral("Calendars")))));
    // The calendar appears only some time after the store is made, and the meals created below
    // need it.
    ASSERT_TRUE(test::waitFor([] { return bool(pantry::Planning::shared().calendar()); }));
    const QDateTime today = pantry::Date::day(QDateTime::currentDateTime());
    // Egg is planned for 01:00 yesterday only. "date" has a meal two days ago and one at 19:00
    // today, so the past one has to be passed over.
    pantry::Planning::shared().create(*RecipeObject::find(QStringLiteral("id-Egg")), today.addDays(-1).addSecs(3600));
    pantry::Planning::shared().create(*RecipeObject::find(QStringLiteral("id-date")), today.addDays(-2));
    pantry::Planning::shared().create(*RecipeObject::find(QStringLiteral("id-date")), today.addSecs(3600 * 19));
    ASSERT_TRUE(test::waitFor([] { return pantry::Planning::shared().events().size() == 3; }));

    EXPECT_EQ(RecipeListViewCell::plannedDate(QStringLiteral("id-Egg")), std::nullopt) << "only yesterday";
    // The count starts with the day and not with the present hour: at eight in the evening the
    // meal of 19:00 is still the one shown.
    EXPECT_EQ(RecipeListViewCell::plannedDate(QStringLiteral("id-date")), today.addSecs(3600 * 19));
    const auto info = RecipeListViewCell::infoLine(*RecipeObject::find(QStringLiteral("id-date")));
    ASSERT_FALSE(info.isEmpty());
    EXPECT_EQ(info.first(), (RecipeListViewCell::InfoEntry{QStringLiteral("calendar"),
                                                          pantry::relativeDate(today, QLocale().name())}));
    // With the display off, plannedDate() gives nothing even for a recipe that has a coming meal.
    // The setting is shared, so it is switched on again afterwards.
    pantry::Settings::shared().setCalendarDisplayInRecipeLists(false);
    EXPECT_EQ(RecipeListViewCell::plannedDate(QStringLiteral("id-date")), std::nullopt);
    pantry::Settings::shared().setCalendarDisplayInRecipeLists(true);
    // Lets go of the planning while the folder that holds its calendars still exists.
    pantry::Planning::replaceShared(nullptr);
}

} // namespace
