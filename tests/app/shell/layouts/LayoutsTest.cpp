// The window's layouts, the sidebar, the compact sheet, the menus' commands and recipe drops.
#include "app/shell/AppServices.h"
#include "app/shell/CompactViewController.h"
#include "app/shell/Content.h"
#include "app/shell/MainMenu.h"
#include "app/shell/RegularViewController.h"
#include "app/shell/RootViewController.h"
#include "app/shell/Sections.h"
#include "app/shell/SheetBar.h"
#include "app/shell/SheetViewController.h"
#include "app/shell/SidebarDrop.h"
#include "app/shell/SourceViewController.h"
#include "app/shell/WindowNavigationController.h"
#include "app/shell/WindowNavigationTransition.h"
#include "app/store/FeedObjects.h"
#include "app/store/LocalStore.h"
#include "app/store/RecipeObject.h"
#include "framework/ui/Appearance.h"
#include "framework/ui/Localized.h"
#include "platform/calendar/CalendarItem.h"
#include "platform/ui/Animator.h"
#include "platform/ui/CardTransition.h"
#include "platform/ui/NavigationStack.h"
#include "tests/app/shell/ShellFakes.h"
#include "tests/app/store/store/StoreFixture.h"
#include "tests/support/DrawnItems.h"
#include "tests/support/ForgetWindowState.h"
#include "tests/support/RecordingAlerts.h"

#include <QApplication>
#include <QCursor>
#include <QElapsedTimer>
#include <QMenuBar>
#include <QMimeData>
#include <QTest>
#include <QWheelEvent>
#include <algorithm>
#include <cmath>

using namespace nimo;

namespace {

// Builds the real window over a test store and drives it through the shared Content sections.
// Sections, defaults, services and alerts are shared by the whole process, so SetUp and TearDown
// put them back around each test. A test first fills the store or registers sections, then calls
// show() with a width that picks the layout: 390 gives the compact one, 1024 the regular one. What
// the window asks the user lands in alerts, where the test answers it.
class LayoutsTest : public test::StoreFixture {
protected:
    void SetUp() override
    {
        test::StoreFixture::SetUp();
        // Without animations a layout or a sheet reaches its final place at once, so the tests can
        // read positions without waiting.
        platform::Animator::setAnimationsEnabled(false);
        Content::reset();
        // A section or display mode left behind by an earlier window would otherwise decide what
        // this one opens with.
        test::forgetWindowState();
        alerts = &test::RecordingAlerts::install();
    }
    void TearDown() override
    {
        // The window goes first, while the sections, services and store it uses still exist. root
        // is null when a test never called show(), and deleting null does nothing.
        delete root;
        test::RecordingAlerts::uninstall();
        // Tests put lambdas in here that refer to their own local variables; fresh services keep
        // those from being called once the variables are gone.
        AppServices::shared() = AppServices();
        Content::reset();
        test::StoreFixture::TearDown();
    }

    RootViewController* show(int width)
    {
        root = new RootViewController;
        root->resize(width, 700);
        root->show();
        // Delivers the pending show and resize events, so the caller gets a window that has
        // already chosen its layout.
        QApplication::processEvents();
        return root;
    }

    // The id serves as the title too, so a question that names the recipe can be checked against
    // the id. The recipe is saved before it is returned; ingredients and link stay unset unless
    // given.
    std::shared_ptr<RecipeObject> library(const QString& id, const std::optional<QString>& ingredients = std::nullopt,
                                          const std::optional<QString>& link = std::nullopt)
    {
        auto recipe = view()->insert<RecipeObject>(QStringLiteral("RecipeObject"));
        recipe->setString(QStringLiteral("id"), id);
        recipe->setString(QStringLiteral("title"), id);
        recipe->setString(QStringLiteral("ingredients"), ingredients);
        recipe->setString(QStringLiteral("link"), link);
        EXPECT_TRUE(Store::shared().saveViewContext().ok());
        return recipe;
    }

    // Can be called before or after show(): a sidebar that is already open picks up the saved
    // category once events are processed.
    std::shared_ptr<RecipeTag> category(const QString& title)
    {
        auto tag = view()->insert<RecipeTag>(QStringLiteral("RecipeTag"));
        tag->setString(QStringLiteral("title"), title);
        EXPECT_TRUE(Store::shared().saveViewContext().ok());
        return tag;
    }

    // Reads the rows of the regular layout's sidebar, so it needs a window wide enough to have
    // one. Rows of other kinds are left out, and each level of depth puts one '>' in front: a
    // category one level down reads ">Soups", a section at depth 0 has the bare title.
    QStringList sidebarTitles() const
    {
        QStringList titles;
        for (const auto& row : root->regularController()->sourceViewController()->list()->rows())
            if (row.kind == ItemList::Row::Kind::item)
                titles << QString(row.depth, QLatin1Char('>')) + row.item.displayTitle();
        return titles;
    }

    // Becomes null by itself if the window is destroyed early, so TearDown can't delete it twice.
    QPointer<RootViewController> root;
    test::RecordingAlerts* alerts = nullptr;
};

TEST_F(LayoutsTest, theWindowSwapsLayoutsAcrossTheCompactWidthAndKeepsTheFrontSection)
{
    show(1024);
    ASSERT_TRUE(root->regularController());
    EXPECT_FALSE(pantry::Appearance::prefersCompactAppearance());
    Content::setCurrent(Content::browser());
    // 500 points is below the compact width and 1000 above it. The controller of the layout that
    // was left must be gone each time, while the section in front stays the same object.
    root->resize(500, 700);
    QApplication::processEvents();
    ASSERT_TRUE(root->compactController());
    EXPECT_FALSE(root->regularController());
    EXPECT_TRUE(pantry::Appearance::prefersCompactAppearance());
    // The compact buttons are counted from 0. The browser is at 2, so the new layout took its
    // selection from the current section instead of starting at the first button.
    EXPECT_EQ(root->compactController()->selectedIndex(), 2);
    EXPECT_EQ(&Content::current(), &Content::browser());
    root->resize(1000, 700);
    QApplication::processEvents();
    ASSERT_TRUE(root->regularController());
    EXPECT_FALSE(root->compactController());
    EXPECT_EQ(&Content::current(), &Content::browser());
    // The sections' screens survive both swaps.
    EXPECT_TRUE(Content::browser().compactViewController());
}

TEST_F(LayoutsTest, theSidebarListsSectionsWithFoldableCategoriesAndFollowsTheSelection)
{
    category(QStringLiteral("Soups"));
    show(1024);
    SourceViewController* sidebar = root->regularController()->sourceViewController();
    EXPECT_TRUE(sidebarTitles().contains(QStringLiteral(">Soups")));
    EXPECT_EQ(sidebarTitles().last(), pantry::localized::text(QStringLiteral(".Settings")));
    // Added while the window is open: the sidebar has to notice the save without being built
    // again.
    category(QStringLiteral("Bread"));
    QApplication::processEvents();
    EXPECT_TRUE(sidebarTitles().contains(QStringLiteral(">Bread")));
    // Each row's title follows its symbol 4 points after it.
    QList<test::DrawnItem> drawn = test::drawnItems(sidebar);
    for (const QString& title : {QStringLiteral("Bread"), pantry::localized::text(QStringLiteral("recipes.Favorites"))}) {
        const auto text = std::find_if(drawn.begin(), drawn.end(),
                                       [&](const test::DrawnItem& item) { return item.text == title; });
        ASSERT_NE(text, drawn.end()) << title.toStdString();
        // The symbol is the first picture that ends left of the title and whose middle is less
        // than 4 points above or below the title's middle, which keeps the symbols of neighbouring
        // rows out.
        const auto symbol = std::find_if(drawn.begin(), drawn.end(), [&](const test::DrawnItem& item) {
            return item.kind == test::DrawnItem::Kind::picture && item.rect.right() <= text->rect.left() &&
                   std::abs(item.rect.center().y() - text->rect.center().y()) < 4;
        });
        ASSERT_NE(symbol, drawn.end()) << title.toStdString();
        EXPECT_NEAR(text->rect.left() - symbol->rect.right(), 4, 1) << title.toStdString();
    }
    // Folding is remembered in the defaults under "source.expanded." followed by the entry's id,
    // and the categories below a folded entry leave the rows altogether.
    sidebar->setExpanded(false, QStringLiteral("recipes.all"));
    EXPECT_FALSE(platform::Defaults::standard().value(QStringLiteral("source.expanded.recipes.all")).toBool());
    EXPECT_FALSE(sidebarTitles().contains(QStringLiteral(">Soups")));

    // Every change of section closes the sidebar, in a window of the usual width as in one too
    // narrow for three columns.
    using Mode = RegularViewController::DisplayMode;
    const Source::Item plan = Content::calendar().sourceRegular().entries.first();
    const Source::Item browser = Content::browser().sourceRegular().entries.first();
    root->window()->resize(1100, 720);
    QApplication::processEvents();
    ASSERT_EQ(root->regularController()->displayMode(), Mode::twoDisplaceSecondary);
    // The plan comes twice so that the browser is left as well as entered. The last choice is the
    // plan, which is what the checks after the loop expect to be current and stored.
    for (const Source::Item& entry : {plan, browser, plan}) {
        // Opens the sidebar again before every choice; otherwise the second and third rounds would
        // pass on the mode the first one left.
        root->regularController()->setDisplayMode(Mode::twoDisplaceSecondary);
        sidebar->choose(entry, {});
        EXPECT_EQ(root->regularController()->displayMode(), Mode::oneBesideSecondary) << entry.id.toStdString();
        EXPECT_FALSE(sidebar->isVisible()) << entry.id.toStdString();
    }
    EXPECT_EQ(&Content::current(), &Content::calendar());
    EXPECT_EQ(platform::Defaults::standard().value(QStringLiteral("state.content")).toString(), Content::Id::calendar);
    // 800 points still gives the regular layout, so the sidebar pointer taken at the start is used
    // again here.
    root->window()->resize(800, 720);
    QApplication::processEvents();
    ASSERT_TRUE(root->regularController());
    root->regularController()->setDisplayMode(Mode::twoDisplaceSecondary);
    sidebar->choose(browser, {});
    EXPECT_EQ(root->regularController()->displayMode(), Mode::oneBesideSecondary) << "too narrow for three columns";
    // Settings is no section: choosing it presents a screen over the window.
    sidebar->choose(sidebar->settingsItem(), {});
    EXPECT_TRUE(root->isPresenting());
}

TEST_F(LayoutsTest, theDisplayModeIsRestoredWithoutFullScreen)
{
    using Mode = RegularViewController::DisplayMode;
    // With nothing stored the sidebar starts open. The raw values 1 and 2 both restore to the mode
    // with the sidebar closed, and 4 to the one with it open.
    EXPECT_EQ(RegularViewController::restoredDisplayMode({}), Mode::twoDisplaceSecondary);
    EXPECT_EQ(RegularViewController::restoredDisplayMode(1), Mode::oneBesideSecondary);
    EXPECT_EQ(RegularViewController::restoredDisplayMode(2), Mode::oneBesideSecondary);
    EXPECT_EQ(RegularViewController::restoredDisplayMode(4), Mode::twoDisplaceSecondary);
    EXPECT_NEAR(*RegularViewController::supplementaryFraction(Content::browser(), 1000), 0.618, 1e-9);
    // 0.618 of 700 would be about 433 and leave the recipe 267 points. The recipe keeps 320
    // instead, so the list column gets 700 - 320 = 380. At 1000 the same share leaves 382, and
    // nothing has to give.
    EXPECT_NEAR(*RegularViewController::supplementaryFraction(Content::browser(), 700), 380.0 / 700, 1e-9);
    EXPECT_EQ(RegularViewController::supplementaryFraction(Content::shopping(), 900), 0.5);
    // No value means that this section sets no share of its own, which differs from a share of 0.
    EXPECT_FALSE(RegularViewController::supplementaryFraction(Content::recipes(), 900));
}

// The list column's width of what the sidebar leaves: the browser's page leaves its recipe the
// width the user gave it, and neither column goes below 320 points where the width allows.
TEST_F(LayoutsTest, theBrowsersRecipeKeepsTheWidthGivenAndBothColumnsReadable)
{
    // beside is the width left next to the sidebar, and recipe the width the user gave the recipe
    // column; left out, the section's own share applies.
    const auto width = [](const Content& content, int beside, std::optional<int> recipe = std::nullopt) {
        return RegularViewController::supplementaryWidth(content, beside, recipe);
    };
    EXPECT_EQ(width(Content::browser(), 1000), 618);
    // 0.618 of 840 is 519.12, taken as 519. That leaves the recipe 321 points, just above the
    // least it may have.
    EXPECT_EQ(width(Content::browser(), 840), 519);
    // With a given width the page takes the rest: 840 - 400 = 440. A given 100 counts as 320 and
    // leaves 520, while a given 700 would leave only 140, so the page is raised to 320.
    EXPECT_EQ(width(Content::browser(), 840, 400), 440);
    EXPECT_EQ(width(Content::browser(), 840, 100), 520) << "the recipe keeps 320";
    EXPECT_EQ(width(Content::browser(), 840, 700), 320) << "the page keeps 320";
    // The recipe's 320 would leave the page 180 of 500 points. The page's own least width is
    // applied last and wins, so the recipe ends up with 180.
    EXPECT_EQ(width(Content::browser(), 500, 100), 320) << "too narrow for both: the page first";
    EXPECT_EQ(width(Content::shopping(), 800, 100), 400) << "only the browser's recipe is given a width";
    EXPECT_FALSE(width(Content::recipes(), 800));
}

TEST(SheetBarMathTest, pullsAreDampedAndTheRadiusNeverDividesByZero)
{
    // A pull below zero is held at 0, and up to the limit of 300 the sheet follows the finger
    // exactly.
    EXPECT_EQ(SheetBarMath::bandedTranslation(-20, 300, 800), 0);
    EXPECT_EQ(SheetBarMath::bandedTranslation(200, 300, 800), 200);
    // 100 points past the limit may add something, but less than 0.55 of them, so the result lies
    // between 300 and 355.
    const double beyond = SheetBarMath::bandedTranslation(400, 300, 800);
    EXPECT_GT(beyond, 300);
    EXPECT_LT(beyond, 300 + 0.55 * 100);
    // With 0 as the last argument there is no length to damp against, and the pull comes back
    // unchanged.
    EXPECT_EQ(SheetBarMath::bandedTranslation(400, 300, 0), 400);
    // A comparison with NaN is false, so a check such as "limit <= 0" alone would let it through
    // to the division. Each of these limits has to give a radius of 0.
    for (double limit : {0.0, -40.0, std::nan("")}) {
        EXPECT_EQ(SheetBarMath::cornerRadius(0, limit), 0);
        EXPECT_EQ(SheetBarMath::cornerRadius(50, limit), 0);
    }
    // The radius grows with the share of the way covered: 150 of 300 is half and gives 8, and 900
    // of 300 is held at the full 16.
    EXPECT_EQ(SheetBarMath::cornerRadius(150, 300), 8);
    EXPECT_EQ(SheetBarMath::cornerRadius(900, 300), 16);
    EXPECT_EQ(SheetBarMath::buttonStackTop(34), 7);
    EXPECT_EQ(SheetBarMath::buttonStackTop(20), 4);
    EXPECT_EQ(SheetBarMath::buttonStackTop(0), 0);
    EXPECT_FALSE(SheetBarMath::panMayBegin(true, 30, 5, true, true)) << "sideways";
    // With the first argument true, the two flags at the end each permit one direction: the first
    // a positive vertical movement, the second a negative one. A mainly sideways pan is refused
    // whatever they say. With the first argument false, even a sideways pan with both flags off
    // may begin.
    EXPECT_TRUE(SheetBarMath::panMayBegin(true, 0, 5, true, false));
    EXPECT_FALSE(SheetBarMath::panMayBegin(true, 0, 5, false, true));
    EXPECT_TRUE(SheetBarMath::panMayBegin(true, 0, -5, false, true));
    EXPECT_TRUE(SheetBarMath::panMayBegin(false, 30, 0, false, false));
    EXPECT_EQ(SheetViewController::contentHeight({3, 1}, 15, 2), 225);
}

TEST_F(LayoutsTest, theCompactButtonsSwitchSectionsAndTheCurrentOneTogglesTheSheet)
{
    show(390);
    RootViewControllerCompactViewController* compact = root->compactController();
    ASSERT_TRUE(compact);
    SheetBar* bar = compact->sheetBar();
    EXPECT_EQ(bar->items().size(), 5);
    // The recipes are already in front in a fresh window, so choosing their button again raises
    // the sheet instead of switching sections.
    compact->setSelectedIndex(0);
    EXPECT_TRUE(bar->isExpanded());
    EXPECT_GT(bar->translation(), 10);
    EXPECT_TRUE(bar->isTinted());
    // Choosing another section's button switches to it and lowers the sheet all the way, to a
    // translation of exactly 0.
    compact->setSelectedIndex(3);
    EXPECT_EQ(&Content::current(), &Content::calendar());
    EXPECT_FALSE(bar->isExpanded());
    EXPECT_EQ(bar->translation(), 0);
    // Set from outside the bar: the selected button follows, but this path must not count as a
    // tap, which could raise the sheet.
    Content::setCurrent(Content::shopping());
    EXPECT_EQ(compact->selectedIndex(), 4);
    EXPECT_FALSE(bar->isExpanded()) << "a change from elsewhere leaves the sheet alone";
    // The documents have no button in the compact layout, so the window falls back to the first
    // one and the current section becomes the recipes.
    Content::setCurrent(Content::documents());
    EXPECT_EQ(compact->selectedIndex(), 0);
    EXPECT_EQ(&Content::current(), &Content::recipes());
}

TEST_F(LayoutsTest, theSheetListsTheSectionsGroupsAndChoosingARowLowersIt)
{
    category(QStringLiteral("Soups"));
    show(390);
    SheetBar* bar = root->compactController()->sheetBar();
    bar->expand();
    SheetViewController* sheet = bar->contentController();
    const auto groups = sheet->groups();
    // Stops the test here on a different count, because the lines below index the groups directly.
    ASSERT_EQ(groups.size(), 4) << "actions, entries, categories, settings";
    EXPECT_EQ(groups[2].first().displayTitle(), QStringLiteral("Soups"));
    EXPECT_EQ(groups[3].first().id, QStringLiteral("settings"));
    // Every row is as tall as its text needs, and the open sheet shows them all.
    const int rows = int(groups[0].size() + groups[1].size() + groups[2].size() + groups[3].size());
    // 30 points a row is only a lower bound, so the check holds whatever the font makes of the
    // exact row height.
    EXPECT_GT(sheet->contentHeight(), rows * 30.0);
    // The part of the sheet in view is its translation plus the tab bar. It has to hold the title
    // and all the content, with one point allowed for rounding.
    EXPECT_GE(bar->translation() + SheetBar::tabBarHeight, SheetBar::titleHeight + sheet->contentHeight() - 1);
    // A taller window gives an open sheet room for what it lists.
    root->resize(390, 300);
    QApplication::processEvents();
    // At a window height of 300 the content is cut short. Growing to 900 while the sheet stays
    // open must lengthen it again, without closing and reopening.
    const double squeezed = sheet->contentHeight();
    root->resize(390, 900);
    QApplication::processEvents();
    EXPECT_GT(sheet->contentHeight(), squeezed);
    // The second group holds the section's entries, and the favorites are the fourth of them.
    sheet->choose(groups[1][3]);
    EXPECT_EQ(Content::recipes().selectedItem()->id, QStringLiteral("recipes.favorites"));
    // The selection changes at once; the lowering is checked only after the driver's pending work
    // has run.
    driver->runPending();
    EXPECT_FALSE(bar->isExpanded());

    Content::setCurrent(Content::calendar());
    EXPECT_EQ(sheet->groups().size(), 1) << "the plan lists no entries in the sheet";
}

TEST(WindowNavigationTest, aBackPanBeginsOnlyWithAScreenBelowAndNothingElseClaimingIt)
{
    using WindowNavigationTransition::PanStart;
    // The first row is the plain case: two screens, nothing else claiming the pan, and a movement
    // of 10 to the right and 2 down. The rows after it each bring one reason to refuse: no screen
    // below, typing, a transition already running, a horizontal scroller under the pan, or the
    // wrong direction. The scroller's limit includes 30 itself, so 30 begins and 31 doesn't.
    const struct {
        PanStart start;
        bool begins;
    } cases[] = {
        {{2, false, false, false, 200, {10, 2}}, true},
        {{1, false, false, false, 200, {10, 2}}, false},
        {{3, true, false, false, 200, {10, 2}}, false},
        {{3, false, true, false, 200, {10, 2}}, false},
        // A horizontal scroller keeps its pans but those of the first 30 points.
        {{2, false, false, true, 31, {10, 2}}, false},
        {{2, false, false, true, 30, {10, 2}}, true},
        // More up or down than to the right, or to the left.
        {{2, false, false, false, 200, {5, -8}}, false},
        {{2, false, false, false, 200, {-10, 0}}, false},
    };
    for (const auto& each : cases)
        EXPECT_EQ(WindowNavigationTransition::panMayBegin(each.start), each.begins)
            << each.start.controllers << each.start.typing << each.start.transitionRunning << " x " << each.start.x
            << " moved " << each.start.translation.x() << "," << each.start.translation.y();
}

TEST(WindowNavigationTest, aReleaseCompletesByDistanceOrSpeedAndAnEditOnlyStretches)
{
    // Every row is judged against a width of 400. Speed decides at exactly 300, where 299 still
    // springs back, and a negative speed cancels even a pan that has covered the whole width.
    const struct {
        bool canPop;
        double translation, velocity;
        bool completes;
    } cases[] = {
        {true, 200, 50, false},                           // a slow drag short of the width
        {true, 400, 0, true},                             // the whole width
        {true, 40, 300, true},                            // a flick of 300 points a second
        {true, 40, 299, false},   {true, 400, -1, false}, // any leftward speed at release
        {false, 400, 900, false},                         // never away from an edit
    };
    for (const auto& each : cases)
        EXPECT_EQ(WindowNavigationTransition::popCompletes(each.canPop, each.translation, each.velocity, 400),
                  each.completes)
            << each.canPop << " " << each.translation << " at " << each.velocity;

    EXPECT_DOUBLE_EQ(WindowNavigationTransition::popProgress(100, 400, true), 0.25);
    // Twice the width is held at 1, so the card never travels past the window's edge.
    EXPECT_DOUBLE_EQ(WindowNavigationTransition::popProgress(800, 400, true), 1.0);
    // An edit stretches the pan: 0.55 of the way at first, ever less, never the whole width.
    EXPECT_NEAR(WindowNavigationTransition::popProgress(40, 400, false), 0.055 / 1.055, 1e-9);
    // Ten widths of pan count as 0.55 * 10 = 5.5, and 5.5 / 6.5 is about 0.846. The 40 points
    // above are a tenth of the width: 0.055 / 1.055, about 0.052.
    EXPECT_LT(WindowNavigationTransition::popProgress(4000, 400, false), 0.85);
}

TEST(WindowNavigationTest, theCardsCornersAndShrinkingFollowTheWindowsPlaceOnItsScreen)
{
    const QRect screen(0, 0, 1920, 1080);
    // QRect takes x, y, width and height. The second window therefore runs from the middle to the
    // screen's right edge and the third from its left edge to the middle, both at full height.
    // Only the first stands clear of all edges, and it alone keeps its covered card at full size.
    const struct {
        QRect window;
        double radius, scale;
    } cases[] = {
        {{100, 100, 400, 700}, 18, 1.0}, // a floating window
        {{960, 0, 960, 1080}, 5, 0.9},   // beside another, full height
        {{0, 0, 960, 1080}, 0, 0.9},     // at the screen's left edge
    };
    for (const auto& each : cases) {
        EXPECT_EQ(WindowNavigationTransition::displayCornerRadius(each.window, screen), each.radius);
        EXPECT_EQ(WindowNavigationTransition::coveredScale(each.window, screen), each.scale);
    }
}

TEST_F(LayoutsTest, aTouchpadSwipeMovesTheCardAndGoesBackOnlyWhenFarOrFastEnough)
{
    show(390);
    WindowNavigationController* stack = root->compactContainerController();
    QPointer<pantry::ViewControllerBase> screen = new pantry::ViewControllerBase;
    platform::NavigationStack* pages = stack->stack();
    // Gives the longest the stack can have seen between two steps: a busy machine stretches them.
    const auto swipe = [&](QList<int> steps, int pause) {
        // Puts the real cursor where the events claim to be, so code that asks QCursor and code
        // that reads the event see the same point.
        QCursor::setPos(stack->mapToGlobal(QPoint(200, 300)));
        const QPointF at(200, 300);
        const auto send = [&](int dx, Qt::ScrollPhase phase) {
            QWheelEvent event(at, stack->mapToGlobal(at), QPoint(dx, 0), QPoint(dx, 0), Qt::NoButton, Qt::NoModifier,
                              phase, false);
            QApplication::sendEvent(pages, &event);
        };
        QElapsedTimer clock;
        clock.start();
        qint64 previousStart = 0, longestStep = 0;
        send(steps.takeFirst(), Qt::ScrollBegin);
        for (const int dx : steps) {
            if (pause > 0)
                QTest::qWait(pause);
            const qint64 start = clock.elapsed();
            send(dx, Qt::ScrollUpdate);
            // Measured from the start of the step before to the end of this one, so the time spent
            // handling both events counts as well as the pause. The result can be too long but
            // never too short, which is the side the retry below needs.
            longestStep = std::max(longestStep, clock.elapsed() - previousStart);
            previousStart = start;
        }
        // Has to be looked for before ScrollEnd, since the release may already take the card away.
        EXPECT_TRUE(pages->findChild<platform::CardTransitionView*>()) << "the card follows the fingers";
        send(0, Qt::ScrollEnd);
        QApplication::processEvents();
        return longestStep;
    };
    stack->push(screen, false);
    ASSERT_EQ(pages->count(), 2);

    // 10 points every 60 ms or more is at most about 167 points a second, below the 300 that
    // complete, and 40 points are far short of the window's 390. Neither distance nor speed lets
    // the swipe go back.
    swipe({10, 10, 10, 10}, 60);
    EXPECT_EQ(pages->count(), 2) << "a slow, short swipe springs back";
    EXPECT_FALSE(pages->findChild<platform::CardTransitionView*>()) << "and leaves no card behind";
    EXPECT_EQ(stack->topContentController(), screen);

    // 30 points within 100 ms is past the speed that completes; a flick the machine slowed is tried again.
    for (int attempt = 0; attempt < 20 && pages->count() == 2; ++attempt)
        if (swipe({30, 30, 30, 30}, 0) < 100)
            break;
    EXPECT_EQ(pages->count(), 1) << "a flick goes back";
    EXPECT_FALSE(pages->findChild<platform::CardTransitionView*>());
    // Objects given to deleteLater() are destroyed here, before the test deletes the screen it
    // pushed. Should the screen have gone with them, the QPointer is null and the delete does
    // nothing.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    delete screen;
}

TEST_F(LayoutsTest, aPushedScreenComesInItsOwnStackAndGoesWithoutTheSectionsScreens)
{
    show(390);
    WindowNavigationController* stack = root->compactContainerController();
    QPointer<pantry::ViewControllerBase> screen = new pantry::ViewControllerBase;
    stack->push(screen, false);
    EXPECT_EQ(stack->topContentController(), screen);
    stack->popToRoot(false);
    QApplication::processEvents();
    // Runs the deletions that are still queued. Without this a screen the stack had wrongly marked
    // for deletion would still be alive at the check below.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    // What remains is the section's own screen at the bottom of the stack, which popToRoot never
    // removes.
    EXPECT_EQ(stack->viewControllers().size(), 1);
    EXPECT_TRUE(screen) << "a pushed screen belongs to whoever pushed it";
    delete screen;
}

using Facts = MainMenu::Facts;
using Command = MainMenu::Command;

TEST(MainMenuTest, recipeCommandsFollowTheRecipeInFront)
{
    // A recipe on screen that isn't in the library. The edit command then offers to add it, under
    // another title and symbol, and whatever needs a stored recipe is off.
    Facts found;
    found.hasScreen = true;
    found.recipeEmpty = false;
    found.store = Facts::Store::notManaged;
    const auto add = MainMenu::validate(Command::edit, found);
    EXPECT_TRUE(add.enabled);
    EXPECT_EQ(add.titleKey, QStringLiteral("recipe.AddThis"));
    EXPECT_EQ(add.symbol, QStringLiteral("plus.circle"));
    for (Command off : {Command::favorite, Command::wantToCook, Command::delete_, Command::copyNimoLink})
        EXPECT_FALSE(MainMenu::validate(off, found).enabled);

    // Being edited turns the commands around: save is on, while edit and print are off until the
    // editing ends.
    Facts stored = found;
    stored.store = Facts::Store::recipe;
    stored.editing = true;
    stored.favorite = true;
    EXPECT_TRUE(MainMenu::validate(Command::save, stored).enabled);
    EXPECT_FALSE(MainMenu::validate(Command::edit, stored).enabled);
    EXPECT_FALSE(MainMenu::validate(Command::print, stored).enabled);
    EXPECT_EQ(MainMenu::validate(Command::favorite, stored).checked, true);
    EXPECT_EQ(MainMenu::validate(Command::wantToCook, stored).checked, false);

    // The same recipe seen from the plan: delete now means taking it out of the plan, which
    // changes the title and drops the ellipsis.
    Facts planned = stored;
    planned.calendarCurrent = true;
    const auto remove = MainMenu::validate(Command::delete_, planned);
    EXPECT_EQ(remove.titleKey, QStringLiteral("plan.DeleteRecipe"));
    EXPECT_FALSE(remove.ellipsis);
    Facts feed = found;
    feed.store = Facts::Store::feedRecipe;
    EXPECT_EQ(MainMenu::validate(Command::delete_, feed).titleKey, QStringLiteral("feeds.DeleteRecipe"));
    // No screen and no recipe here: the selected event alone is enough to enable delete.
    Facts event;
    event.calendarCurrent = true;
    event.calendarHasSelectedEvent = true;
    EXPECT_TRUE(MainMenu::validate(Command::delete_, event).enabled);

    // Starts from the stored recipe being edited, for which save was enabled above, so it is the
    // presented screen that turns the commands off.
    Facts presenting = stored;
    presenting.presenting = true;
    for (Command each : {Command::save, Command::edit, Command::wantToCook, Command::favorite, Command::print,
                         Command::copyNimoLink, Command::openInBrowser, Command::delete_})
        EXPECT_FALSE(MainMenu::validate(each, presenting).enabled);
    EXPECT_FALSE(MainMenu::validate(Command::save, Facts{}).enabled) << "groceries and documents have no recipe screen";
}

// A section whose recipe screen and planned meal the test sets.
class ScreenContent : public Content {
public:
    explicit ScreenContent(QString identifier) : identifier_(std::move(identifier)) { }
    QString identifier() const override { return identifier_; }
    RecipeScreen* recipeController() const override { return screen; }
    std::shared_ptr<platform::Event> selectedEvent() const override { return event; }
    // Not owned. The tests point it at a screen on their own stack, which has to outlive every use
    // of this section.
    RecipeScreen* screen = nullptr;
    std::shared_ptr<platform::Event> event;

private:
    QString identifier_;
};

TEST_F(LayoutsTest, theDeleteKeyAsksFirstAndDeletesTheRecipeTheQuestionNamed)
{
    test::FakeRecipeScreen screen;
    // An empty weak_ptr: the event belongs to no store, which is enough for a question that ends
    // in Cancel.
    auto event = std::make_shared<platform::Event>(std::weak_ptr<platform::EventStore>());
    event->title = QStringLiteral("Soup");
    // Registered before show(), so the window is built with these sections. Both share one screen,
    // but only the calendar has a planned meal. The factory copies id and event and keeps a
    // reference to the local screen.
    for (const QString& id : {Content::Id::recipes, Content::Id::calendar})
        Content::registerSection(id, [id, &screen, event] {
            auto made = std::make_unique<ScreenContent>(id);
            made->screen = &screen;
            if (id == Content::Id::calendar)
                made->event = event;
            return made;
        });
    show(1024);
    QMenuBar bar;
    MainMenu menu(&bar, root);
    screen.shown = std::make_shared<pantry::Recipe>(library(QStringLiteral("soup")), false);
    Content::setCurrent(Content::recipes());
    menu.perform(Command::delete_);
    ASSERT_EQ(alerts->shown.size(), 1u);
    EXPECT_EQ(alerts->shown[0].alertSpec.message, QStringLiteral("soup"));
    // Before the answer the screen has moved on to another recipe.
    screen.shown = std::make_shared<pantry::Recipe>(library(QStringLiteral("bread")), false);
    // The answer must act on the recipe the question named, so the command has to hold on to that
    // recipe instead of asking the screen again.
    alerts->choose(pantry::localized::text(QStringLiteral(".Delete")));
    settle();
    EXPECT_FALSE(RecipeObject::find(QStringLiteral("soup")));
    EXPECT_TRUE(RecipeObject::find(QStringLiteral("bread")));
    // The deletion didn't go through the screen, which shows the bread by now and would have
    // deleted that one.
    EXPECT_EQ(screen.deletes, 0);

    // A planned meal is removed only after a question, even by the bare key.
    Content::setCurrent(Content::calendar());
    menu.perform(Command::delete_);
    // One again, not two: answering the first question took it off the list.
    ASSERT_EQ(alerts->shown.size(), 1u);
    EXPECT_EQ(alerts->shown[0].alertSpec.title, pantry::localized::text(QStringLiteral("plan.RemoveQuestion")));
    EXPECT_EQ(alerts->shown[0].alertSpec.buttons[0].role, platform::AlertSpec::Role::destructive);
    alerts->choose(pantry::localized::text(QStringLiteral(".Cancel")));
    // The factories refer to the local screen, so they are taken out before it goes out of scope.
    for (const QString& id : {Content::Id::recipes, Content::Id::calendar})
        Content::registerSection(id, nullptr);
}

TEST_F(LayoutsTest, recipesDropOnTheEntriesThatTakeThem)
{
    const auto soup =
        library(QStringLiteral("soup"), QStringLiteral("1 onion"), QStringLiteral("https://example.org/soup"));
    // Lacks both things a target may ask for: it has no ingredients for the groceries, and its
    // link is a file, not a web page the browser could open.
    const auto bare = library(QStringLiteral("bare"), std::nullopt, QStringLiteral("file:///etc/passwd"));
    // Feed recipes live in the local store, not in the library's, so they are inserted and saved
    // through a context of their own.
    auto feed = LocalStore::shared().viewContext()->insert<FeedRecipeObject>(QStringLiteral("FeedRecipeObject"));
    feed->setString(QStringLiteral("ingredients"), QStringLiteral("2 eggs"));
    ASSERT_TRUE(LocalStore::shared().saveViewContext().ok());
    const auto tag = category(QStringLiteral("Soups"));
    const Source::Item all = Content::recipes().sourceRegular().entries[0];
    const Source::Item favorites = Content::recipes().sourceRegular().entries[3];
    const Source::Item browser = Content::browser().sourceRegular().entries[0];
    const Source::Item groceries = Content::shopping().sourceRegular().entries[0];
    const Source::Item plan = Content::calendar().sourceRegular().entries[0];
    const Source::Item soups = Source::categoryItem(tag, all);
    using Recipes = std::vector<std::shared_ptr<StoredRecipe>>;
    // Every recipe of a drop must suit the target: the browser takes the soup but not the soup
    // together with the bare one. The entry for all recipes refuses one from the library and takes
    // one from a feed, the plan does the reverse, and an empty drop is refused even by a category.
    const struct {
        const Source::Item& target;
        Recipes recipes;
        bool accepted;
    } cases[] = {
        {soups, {soup, bare}, true},    {all, {soup}, false},      {all, {feed}, true},
        {favorites, {bare}, true},      {browser, {soup}, true},   {browser, {bare}, false},
        {browser, {soup, bare}, false}, {groceries, {soup}, true}, {groceries, {bare}, false},
        {plan, {soup}, true},           {plan, {feed}, false},     {soups, {}, false},
    };
    for (const auto& each : cases)
        EXPECT_EQ(SidebarDrop::accepts(each.target, each.recipes), each.accepted) << each.target.id.toStdString();

    // No drag is started that would take over the data, so the unique_ptr deletes it.
    std::unique_ptr<QMimeData> data(SidebarDrop::mimeData({soup, feed}));
    const auto carried = SidebarDrop::objects(data.get());
    ASSERT_EQ(carried.size(), 2u);
    // The first object read back from the data must be the soup itself, as the category is then
    // looked for on the original object. The order of the recipes has to survive the trip too.
    SidebarDrop::drop(soups, {carried[0]});
    EXPECT_EQ(soup->categories(), QStringList{QStringLiteral("Soups")});
    SidebarDrop::drop(favorites, {soup});
    settle();
    EXPECT_TRUE(soup->favorite());
    EXPECT_FALSE(view()->hasChanges()) << "a drop is saved at once";
}

TEST_F(LayoutsTest, groceriesTakeTheDroppedRecipesOwnIngredientsUnlessTheScreenShowsThatVeryRecipe)
{
    test::FakeRecipeScreen screen;
    Content::registerSection(Content::Id::recipes, [&screen] {
        auto made = std::make_unique<ScreenContent>(Content::Id::recipes);
        made->screen = &screen;
        return made;
    });
    QStringList added;
    // Records what reaches the service, so the test can tell this path from the one through the
    // screen, which counts in screen.groceries.
    AppServices::shared().addToGroceries = [&added](const QString& ingredients, const std::optional<QString>&) {
        added << ingredients;
    };
    auto shownFeed = LocalStore::shared().viewContext()->insert<FeedRecipeObject>(QStringLiteral("FeedRecipeObject"));
    shownFeed->setString(QStringLiteral("ingredients"), QStringLiteral("shown"));
    auto dropped = LocalStore::shared().viewContext()->insert<FeedRecipeObject>(QStringLiteral("FeedRecipeObject"));
    dropped->setString(QStringLiteral("ingredients"), QStringLiteral("dropped"));
    ASSERT_TRUE(LocalStore::shared().saveViewContext().ok());
    // The screen shows one feed recipe while another is dropped. Neither has an id, so comparing
    // the ids alone would find two missing ones equal and add "shown" instead of "dropped".
    screen.shown = std::make_shared<pantry::Recipe>(shownFeed, false);
    Content::setCurrent(Content::recipes());
    SidebarDrop::addToGroceries(dropped);
    EXPECT_EQ(added, QStringList{QStringLiteral("dropped")}) << "two recipes without ids are not the same recipe";
    EXPECT_EQ(screen.groceries, 0);

    const auto soup = library(QStringLiteral("soup"), QStringLiteral("1 onion"));
    screen.shown = std::make_shared<pantry::Recipe>(soup, false);
    // Now the dropped recipe is the one on screen, so the request goes to the screen.
    SidebarDrop::addToGroceries(soup);
    EXPECT_EQ(screen.groceries, 1);

    // A recipe whose ingredients were never set. The user gets a message instead of a drop that
    // seems to do nothing.
    auto empty = LocalStore::shared().viewContext()->insert<FeedRecipeObject>(QStringLiteral("FeedRecipeObject"));
    ASSERT_TRUE(LocalStore::shared().saveViewContext().ok());
    SidebarDrop::addToGroceries(empty);
    ASSERT_EQ(alerts->shown.size(), 1u) << "nothing to add is said";
    EXPECT_EQ(alerts->shown[0].alertSpec.title, pantry::localized::text(QStringLiteral("groceries.NothingToAdd")));
    // Takes out the factory that refers to the local screen before the screen is destroyed.
    Content::registerSection(Content::Id::recipes, nullptr);
}

} // namespace
