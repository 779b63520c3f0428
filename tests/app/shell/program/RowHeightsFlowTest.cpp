// Rows whose texts take two lines in the whole program: every line of a meal of the plan, of a
// feed's recipe and of a library recipe lies inside its row, under the row's separator, in the
// wide and the narrow window, across a resize and after the program starts again where it was
// left. Lists long enough to scroll are measured at the widths the wide window gives them, with
// the desktop's font and a larger one.
#include "app/browser/FeedRecipesController.h"
#include "app/browser/FeedsContent.h"
#include "app/planning/CalendarContent.h"
#include "app/planning/CalendarController.h"
#include "app/shell/RegularViewController.h"
#include "app/store/FeedObjects.h"
#include "app/store/LocalStore.h"
#include "framework/model/DateTime.h"
#include "framework/model/Settings.h"
#include "framework/services/Planning.h"
#include "platform/calendar/EventStore.h"
#include "platform/ui/FontTable.h"
#include "platform/ui/SnapshotListView.h"
#include "platform/ui/SplitView.h"
#include "tests/app/shell/program/EmptyLibrary.h"
#include "tests/app/shell/program/WholeProgram.h"
#include "tests/support/DrawnItems.h"
#include "tests/support/PointerDrags.h"
#include "tests/support/TempFolder.h"

#include <QScrollBar>
#include <QSplitter>

using namespace nimo;

namespace {

// Starts with "Slow-roasted", the word the plan's checks wait to see drawn before they measure, so
// a new title has to keep that start or the waits have to change with it.
const QString mealTitle = QStringLiteral("Slow-roasted tomato and white bean soup with a crust of garlic bread");
const QString feedRecipeTitle = QStringLiteral("Slow-roasted tomato and white bean soup with garlic bread");
const QString feedRecipeText = QStringLiteral("Sweet tomatoes roasted for an hour, then simmered with beans, "
                                              "thyme and stock until thick enough to stand a spoon in.");

// The desktop's font and the program's text a quarter larger, for as long as it lives.
struct LargerText {
    // Two settings grow by the same factor, the application's font and the FontTable's scale: a
    // desktop font of 10 points becomes 12.5 while the table goes from 1 to 1.25. A program that
    // is to start with the larger text has to start after this.
    LargerText()
    {
        QFont larger = desktop;
        larger.setPointSizeF(desktop.pointSizeF() * 1.25);
        QApplication::setFont(larger);
        platform::FontTable::setContentSizeScale(1.25);
    }
    // Runs however the enclosing block is left, so a failed assertion there can't hand the larger
    // text on to the next test. The scale goes back to 1, not to a remembered value.
    ~LargerText()
    {
        platform::FontTable::setContentSizeScale(1);
        QApplication::setFont(desktop);
    }
    // Initialised before the constructor's body runs, so it holds the font as it was before
    // setFont enlarges it.
    const QFont desktop = QApplication::font();
};

// Gives each test an event store in a temporary folder and an empty library, and holds the
// measuring the tests share. The tests wait for exact counts of rows and events, which hold only
// because both begin empty.
class RowHeightsFlow : public test::WholeProgram {
protected:
    void SetUp() override
    {
        // Put in place before the base class sets up, so that whatever it starts already finds the
        // planning that writes to the temporary folder.
        pantry::Planning::replaceShared(std::make_unique<pantry::Planning>(
            platform::EventStore::make(calendars.file(QStringLiteral("Calendars")))));
        WholeProgram::SetUp();
        test::emptyLibrary();
    }

    void TearDown() override
    {
        // The reverse of SetUp: the base class is torn down while the planning still exists, and
        // the planning goes before the folder its events lie in, which is a member and outlives
        // TearDown.
        WholeProgram::TearDown();
        pantry::Planning::replaceShared(nullptr);
    }

    // Ends the program and starts it again on the same stores and state, as the user does.
    void restart()
    {
        endProgram();
        startProgram();
        settle();
    }

    // Started again in the wide window where it was left, and again from the narrow one.
    void checkAfterRestarts(const std::function<void(const char*)>& check)
    {
        // The callers widen the window last, which makes this first start a wide one. Nothing
        // widens it again after the narrow start, so a test that goes on from here goes on in the
        // narrow window.
        restart();
        check("after a restart");
        resize(narrow, 800);
        restart();
        check("after a restart in the narrow window");
    }

    // The lines of text drawn below the bottom of the row they start in, or where no row is.
    static QStringList textsBeyondTheirRows(platform::SnapshotListView* view)
    {
        QStringList faults;
        // Where no row lies, indexAt gives an invalid index and visualRect an empty rectangle,
        // which the isValid test below tells from a real row.
        const auto rowAt = [view](QPoint at) { return view->visualRect(view->indexAt(at)); };
        for (const test::DrawnItem& item : test::drawnItems(view->viewport())) {
            if (item.kind != test::DrawnItem::Kind::text)
                continue;
            // Rounds outwards to whole pixels: a text from 10.2 to 29.6 gets the top 10 and the
            // bottom 29, as QRect's bottom is the last pixel inside.
            const QRect text = item.rect.toAlignedRect();
            // Looks one pixel below the top because of that rounding. In a row that starts at 60,
            // a text at 59.8 gets the top 59, which is still the row above; 60 finds its own row.
            const QRect row = rowAt(QPoint(text.left(), text.top() + 1));
            // One pixel past the end is allowed for the outward rounding: in a row whose last
            // pixel is 59, a text ending at 60 passes and one ending at 61 is a fault.
            if (!row.isValid())
                faults << QStringLiteral("\"%1\" at %2 lies in no row").arg(item.text).arg(text.top());
            else if (text.bottom() > row.bottom() + 1)
                faults << QStringLiteral("\"%1\" ends at %2 below its row's end at %3")
                              .arg(item.text)
                              .arg(text.bottom())
                              .arg(row.bottom());
        }
        return faults;
    }

    // The texts beyond their rows anywhere in the list, scrolled from its top to its end half a
    // screen at a time as a user reads it.
    static QStringList textsBeyondTheirRowsAnywhere(platform::SnapshotListView* view)
    {
        QStringList faults;
        view->verticalScrollBar()->setValue(0);
        settle();
        // Measures before it asks whether the end is reached, so a list too short to scroll, whose
        // maximum is 0, is still measured once, and so is the last screen of a long one.
        for (;;) {
            faults += textsBeyondTheirRows(view);
            // The maximum is read again on each round, since rows laid out on the way can change
            // the length of the list.
            QScrollBar* bar = view->verticalScrollBar();
            if (bar->value() >= bar->maximum())
                break;
            // With a viewport 600 high and a maximum of 700 the stops are 0, 300, 600 and 700.
            // Half of each screen is seen again in the next, so a row cut off at the lower edge is
            // met whole, and the minimum makes the last step land on the end.
            bar->setValue(std::min(bar->maximum(), bar->value() + view->viewport()->height() / 2));
            settle();
        }
        // Positions count from the top of the viewport, so only messages with the same text and
        // the same positions fall together.
        faults.removeDuplicates();
        return faults;
    }

    // Every line of every row of the list lies inside its row.
    static void expectWholeRows(platform::SnapshotListView* view, const QString& when)
    {
        // Lets pending layout finish before anything is measured. Afterwards the list stays
        // scrolled to its end, which is where the next row finds it when a test adds one.
        settle();
        const QStringList faults = textsBeyondTheirRowsAnywhere(view);
        EXPECT_TRUE(faults.isEmpty()) << when.toStdString() << ", in a list " << view->viewport()->width() << " wide:\n"
                                      << faults.join(QStringLiteral("\n")).toStdString();
    }

    static bool drawsText(platform::SnapshotListView* view, const QString& words)
    {
        // The words must lie within a single drawn item, so callers ask for a few words that a
        // line break is unlikely to part.
        for (const test::DrawnItem& item : test::drawnItems(view->viewport()))
            if (item.kind == test::DrawnItem::Kind::text && item.text.contains(words))
                return true;
        return false;
    }

    // A member, so that the planned meals are still there when restart() starts the program again
    // within a test.
    test::TempFolder calendars;
};

TEST_F(RowHeightsFlow, aMealWhoseTitleTakesTwoLinesShowsBothInEveryLayoutAndAfterARestart)
{
    ASSERT_TRUE(test::waitFor([] { return pantry::Planning::shared().granted(); }));
    // A day and 19 hours are added to today, so the meal is still to come at whatever hour the
    // test runs.
    const QDateTime tomorrow = pantry::Date::day(QDateTime::currentDateTime()).addDays(1).addSecs(3600 * 19);
    auto recipe = libraryRecipe(mealTitle);
    pantry::Planning::shared().create(*recipe, tomorrow);
    ASSERT_TRUE(test::waitFor([] { return !pantry::Planning::shared().events().isEmpty(); }));

    // Asked anew at each use: a pointer kept across restart() would belong to the program that has
    // ended.
    const auto plan = [] { return static_cast<CalendarContent&>(Content::calendar()).calendar(); };
    const auto check = [&](const char* when) {
        SCOPED_TRACE(when);
        ASSERT_TRUE(test::waitFor([&] { return plan() && plan()->isVisible() && plan()->isReady(); }));
        platform::SnapshotListView* view = plan()->collectionView();
        // A list that has drawn nothing yet has no faults and would pass, so the check waits for
        // the title before it measures.
        ASSERT_TRUE(test::waitFor([&] { return drawsText(view, QStringLiteral("Slow-roasted")); }));
        settle();
        const QStringList faults = textsBeyondTheirRows(view);
        EXPECT_TRUE(faults.isEmpty()) << faults.join(QStringLiteral("\n")).toStdString();
    };
    Content::setCurrent(Content::calendar());
    settle();
    // Each width breaks the title elsewhere, one of them just where a line ends.
    QWidget* column = Content::calendar().supplementaryViewController();
    // Sixty-one widths, two pixels apart, each settled and checked before the next.
    for (int width = 300; width <= 420; width += 2) {
        column->setFixedWidth(width);
        settle();
        check(qPrintable(QStringLiteral("a list %1 wide").arg(width)));
    }
    // setFixedWidth set both the minimum and the maximum. Both are released, or the column would
    // stay at 420 and the resizes below could not lay it out.
    column->setMinimumWidth(0);
    column->setMaximumWidth(QWIDGETSIZE_MAX);
    resize(narrow, 800);
    check("narrow");
    resize(wide, 800);
    check("wide again");
    checkAfterRestarts(check);
    // The recipe goes from the library here; the meal planned from it goes with the temporary
    // calendars folder.
    Store::shared().viewContext()->delete_(recipe);
    EXPECT_TRUE(Store::shared().saveViewContext().ok());
}

TEST_F(RowHeightsFlow, aFeedRecipeWithTwoLinesOfTitleAndDescriptionShowsThemAllInEveryLayoutAndAfterARestart)
{
    const auto feed = subscribedFeed(QStringLiteral("Weeknight Soups"));
    const auto recipe =
        feedRecipe(feed, feedRecipeTitle,
                   {{QStringLiteral("text"), feedRecipeText},
                    {QStringLiteral("ingredients"), QStringLiteral("1 kg tomatoes\n1 can of white beans")}});

    // Waits for the feed's name instead of the recipe's title, for the same reason as in the plan:
    // a list not yet drawn would pass.
    const auto check = [&](const char* when) {
        SCOPED_TRACE(when);
        ASSERT_TRUE(test::waitFor([&] { return feedList() && feedList()->isVisible(); }));
        platform::SnapshotListView* view = feedList()->rows()->collectionView();
        ASSERT_TRUE(test::waitFor([&] { return drawsText(view, QStringLiteral("Weeknight Soups")); }));
        settle();
        const QStringList faults = textsBeyondTheirRows(view);
        EXPECT_TRUE(faults.isEmpty()) << faults.join(QStringLiteral("\n")).toStdString();
    };
    // Changes a setting shared by the whole process, not one of the list, so it holds across the
    // restarts too.
    const auto showPictures = [](bool shown) {
        pantry::Settings::shared().setRecipeListThumbnail(shown ? pantry::Appearance::ThumbnailPosition::left
                                                                : pantry::Appearance::ThumbnailPosition::none);
        settle();
    };
    showPictures(false);
    Content::setCurrent(Content::feeds());
    settle();
    check("without pictures");
    // The pictures narrow the texts of the rows on screen: the title and the description wrap
    // once more.
    showPictures(true);
    check("with pictures switched on");
    resize(narrow, 800);
    check("narrow");
    // Off and on without a check between: the rows have to come back to their taller height after
    // a change that was undone at once.
    showPictures(false);
    showPictures(true);
    check("narrow, with pictures switched off and on");
    resize(wide, 800);
    check("wide again");
    checkAfterRestarts(check);
    // The feed's recipe lives in the local store and the feed itself in the main one, so each is
    // deleted from its own context and each context is saved.
    LocalStore::shared().viewContext()->delete_(recipe);
    EXPECT_TRUE(LocalStore::shared().saveViewContext().ok());
    Store::shared().viewContext()->delete_(feed);
    EXPECT_TRUE(Store::shared().saveViewContext().ok());
    pantry::Settings::shared().setRecipeListThumbnail(pantry::Appearance::ThumbnailPosition::left);
}

TEST_F(RowHeightsFlow, libraryRowsWithTitlesOfSeveralLinesGrowAtTheWidthsOfTheWideWindow)
{
    const QString description = QStringLiteral("Everything goes into one pot and simmers slowly on a low flame until "
                                               "the kitchen smells of it and the neighbours knock at the door.");
    // Short titles stand between long ones, so neighbouring rows need different heights and a
    // height carried over from one row to another shows as a fault.
    const QStringList titles = {
        QStringLiteral("Slow-roasted tomato and white bean soup with a crust of garlic bread"),
        QStringLiteral("Lentils"),
        QStringLiteral("Braised red cabbage with apples, juniper berries and a spoon of redcurrant jelly"),
        QStringLiteral("Crisp potato rösti with smoked trout, horseradish cream and pickled cucumber"),
        QStringLiteral("Pear tart"),
        QStringLiteral("Barley risotto with roasted squash, sage butter and a shower of grated hard cheese"),
        QStringLiteral("Chickpea and spinach curry with coconut milk and ginger"),
        QStringLiteral("Buttermilk pancakes with blueberries, lemon zest and maple syrup for a slow Sunday"),
        QStringLiteral("Toast"),
    };
    const auto list = [] { return recipes().list()->rows()->collectionView(); };
    // Waits for at least as many rows as there are titles, since after a restart the list may
    // still be filling and a part of it would pass too easily.
    const auto check = [&](const QString& when) {
        showList();
        ASSERT_TRUE(test::waitFor([&] {
            return list()->isVisible() && recipes().list()->rows()->snapshot().numberOfItems() >= titles.size();
        }));
        expectWholeRows(list(), when);
    };
    const auto checkWidths = [&](const QString& font) {
        resize(wide, 720);
        check(font + QStringLiteral(", as the wide window lays the list out"));
        // Fetched on each call, because checkWidths runs again after a restart has replaced the
        // screens.
        QWidget* column = Content::recipes().supplementaryViewController();
        // Each drag narrows the list further, so titles break into more lines and rows have to
        // grow in place. The message names the width the column really has, which need not be the
        // one asked for.
        for (int width : {300, 260, 215}) {
            dragListTo(column, width);
            check(font + QStringLiteral(", the list dragged to %1 wide").arg(column->width()));
        }
        resize(narrow, 720);
        check(font + QStringLiteral(", narrow"));
        resize(wide, 720);
        check(font + QStringLiteral(", wide again"));
    };

    // One recipe after another, as imports bring them: the list comes to scroll on the way.
    resize(wide, 720);
    std::vector<std::shared_ptr<RecipeObject>> made;
    for (const QString& title : titles) {
        auto recipe = libraryRecipe(title);
        recipe->setString(QStringLiteral("text"), description);
        // The count is taken before the recipe is added to it, so the links end in 0 to 8 and no
        // two recipes share one.
        recipe->setString(QStringLiteral("link"), QStringLiteral("https://kitchen.example/%1").arg(made.size()));
        ASSERT_TRUE(Store::shared().saveViewContext().ok());
        made.push_back(recipe);
        // Waits for the exact count, so the measuring below covers the row just added. One of
        // these additions brings the scroll bar, which can take width from rows already laid out.
        ASSERT_TRUE(
            test::waitFor([&] { return recipes().list()->rows()->snapshot().numberOfItems() == int(made.size()); }));
        expectWholeRows(list(), QStringLiteral("%1 recipes").arg(made.size()));
    }
    // Without a scroll bar the widths below would be checked on a list that never scrolls, so the
    // test stops here if the titles become too few or the window too high.
    ASSERT_TRUE(list()->verticalScrollBar()->isVisible()) << "the list is meant to scroll";
    checkWidths(QStringLiteral("the desktop's font"));
    restart();
    checkWidths(QStringLiteral("the desktop's font, at a start"));
    {
        // Set before the restart, so the program builds its rows with the larger text from the
        // start. The block's end puts the desktop's font back before the recipes are deleted.
        const LargerText larger;
        restart();
        checkWidths(QStringLiteral("a larger font, at a start"));
    }
    for (const auto& recipe : made)
        Store::shared().viewContext()->delete_(recipe);
    EXPECT_TRUE(Store::shared().saveViewContext().ok());
}

// Feed recipes come one after another as a feed is read, and meals as they are planned: each
// list stays whole as it comes to scroll, and the plan again when the program starts.
TEST_F(RowHeightsFlow, feedRecipesAndMealsAddedOneAfterAnotherStayWholeAsTheirListsComeToScroll)
{
    resize(wide, 720);
    const auto feed = subscribedFeed(QStringLiteral("Weeknight Soups"));
    // Another test may have left another feed chosen.
    chooseFeed(QStringLiteral("Weeknight Soups"));
    settle();
    std::vector<std::shared_ptr<FeedRecipeObject>> feedRecipes;
    for (int i = 1; i <= 8; ++i) {
        // Odd numbers get the long title and even ones a short "Soup 2", "Soup 4" and so on, all
        // with the same long description, so tall and lower rows alternate.
        feedRecipes.push_back(feedRecipe(feed, i % 2 ? feedRecipeTitle : QStringLiteral("Soup %1").arg(i),
                                         {{QStringLiteral("text"), feedRecipeText}},
                                         QDateTime::currentDateTime().addSecs(-i)));
        // Counts the recipes of the feed on show, which is why the feed had to be chosen first:
        // with another one chosen the count would not follow i.
        ASSERT_TRUE(test::waitFor([&] { return int(feedList()->recipes().size()) == i; }));
        expectWholeRows(feedList()->rows()->collectionView(), QStringLiteral("%1 feed recipes").arg(i));
    }
    const std::pair<int, const char*> windows[] = {{narrow, "narrow"}, {wide, "wide again"}};
    for (const auto& [width, name] : windows) {
        resize(width, 720);
        ASSERT_TRUE(test::waitFor([&] { return feedList()->isVisible(); }));
        expectWholeRows(feedList()->rows()->collectionView(), QStringLiteral("feed recipes, %1").arg(name));
    }

    ASSERT_TRUE(test::waitFor([] { return pantry::Planning::shared().granted(); }));
    Content::setCurrent(Content::calendar());
    settle();
    const auto plan = [] { return static_cast<CalendarContent&>(Content::calendar()).calendar(); };
    ASSERT_TRUE(test::waitFor([&] { return plan() && plan()->isVisible() && plan()->isReady(); }));
    const QDateTime tomorrow = pantry::Date::day(QDateTime::currentDateTime()).addDays(1).addSecs(3600 * 19);
    auto meal = libraryRecipe(mealTitle);
    // One recipe planned for six days running, from tomorrow on. The count after each is day + 1
    // because the event store began empty.
    for (int day = 0; day < 6; ++day) {
        pantry::Planning::shared().create(*meal, tomorrow.addDays(day));
        ASSERT_TRUE(test::waitFor([&] { return pantry::Planning::shared().events().size() == day + 1; }));
        expectWholeRows(plan()->collectionView(), QStringLiteral("%1 meals").arg(day + 1));
    }
    restart();
    Content::setCurrent(Content::calendar());
    ASSERT_TRUE(test::waitFor([&] { return plan() && plan()->isVisible() && plan()->isReady(); }));
    // Being ready does not mean drawn: after a start the rows are waited for, so that the
    // measuring does not pass on an empty plan.
    ASSERT_TRUE(test::waitFor([&] { return drawsText(plan()->collectionView(), QStringLiteral("Slow-roasted")); }));
    expectWholeRows(plan()->collectionView(), QStringLiteral("the plan, at a start"));
    // Taken after the restart, so it is the column of the program now running.
    QWidget* planColumn = Content::calendar().supplementaryViewController();
    for (int width : {300, 260, 215}) {
        dragListTo(planColumn, width);
        expectWholeRows(plan()->collectionView(),
                        QStringLiteral("the plan dragged to %1 wide").arg(planColumn->width()));
    }

    // The feed's recipes are deleted and saved before the feed they belong to. The one library
    // recipe behind all six meals goes with the feed in the main store's save.
    for (const auto& recipe : feedRecipes)
        LocalStore::shared().viewContext()->delete_(recipe);
    EXPECT_TRUE(LocalStore::shared().saveViewContext().ok());
    Store::shared().viewContext()->delete_(feed);
    Store::shared().viewContext()->delete_(meal);
    EXPECT_TRUE(Store::shared().saveViewContext().ok());
}

} // namespace
