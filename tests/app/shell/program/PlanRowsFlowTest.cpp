// The meal plan's rows under the pointer in the whole program: a right-click shows a row's menu
// and leaves the plan as it was, so that the next click still opens the meal; a day header is
// never drawn as chosen; a meal chosen in the wide window closes the sidebar; the meal's card
// keeps the meal while it slides away; and the plan keeps today in sight when the window narrows
// with a meal open.
#include "framework/ui/Button.h"
#include "platform/calendar/EventStore.h"
#include "platform/ui/CardTransition.h"
#include "platform/ui/SnapshotListView.h"
#include "tests/app/shell/program/PlanProgram.h"

#include <QItemSelectionModel>
#include <QKeySequence>
#include <QPointer>
#include <QScrollBar>

using namespace nimo;

namespace {

class PlanRowsFlow : public test::PlanProgram {
protected:
    void SetUp() override
    {
        PlanProgram::SetUp();
        if (HasFatalFailure())
            return;
        recipe = libraryRecipe(QStringLiteral("Barley soup"));
        pantry::Planning::shared().create(*recipe, today().addSecs(3600 * 19));
        ASSERT_TRUE(test::waitFor([] { return !pantry::Planning::shared().events().isEmpty(); }));
    }

    void TearDown() override
    {
        Store::shared().viewContext()->delete_(recipe);
        EXPECT_TRUE(Store::shared().saveViewContext().ok());
        PlanProgram::TearDown();
    }

    // The row of the planned meal, or of today's header, scrolled into sight.
    static QModelIndex row(bool header)
    {
        for (const PlanEntry& entry : plan()->snapshot().itemIdentifiers()) {
            const bool wanted = header ? entry->isSection && entry->day == today() : bool(entry->event);
            if (wanted) {
                const QModelIndex index = plan()->modelIndex(entry);
                plan()->collectionView()->scrollTo(index);
                return index;
            }
        }
        return {};
    }

    // A click of the button on the row's middle, as the window system delivers it; the menu
    // that comes up, where one is awaited, is closed with Escape, as a user leaves it. True when
    // a menu came.
    bool clickRow(const QModelIndex& index, Qt::MouseButton button, bool awaitMenu = false)
    {
        QWidget* viewport = plan()->collectionView()->viewport();
        const QPoint at = viewport->mapTo(window, plan()->collectionView()->visualRect(index).center());
        bool menuShown = false;
        QTimer watch;
        watch.setInterval(5);
        QObject::connect(&watch, &QTimer::timeout, [&] {
            if (QWidget* popup = QApplication::activePopupWidget(); popup && popup->isVisible()) {
                menuShown = true;
                QTest::keyClick(popup, Qt::Key_Escape);
            }
        });
        watch.start();
        QTest::mouseMove(window->windowHandle(), at);
        QTest::mouseClick(window->windowHandle(), button, {}, at);
        if (awaitMenu)
            test::waitFor([&] { return menuShown; });
        watch.stop();
        settle();
        return menuShown;
    }

    static bool selected(const QModelIndex& index)
    {
        return plan()->collectionView()->selectionModel()->isSelected(index);
    }

    static bool showsMeal()
    {
        PlannedRecipeScreen* screen = meal();
        return screen && screen->isVisible() && screen->recipe() && screen->recipe()->store() == recipe;
    }

    static inline std::shared_ptr<RecipeObject> recipe;
};

TEST_F(PlanRowsFlow, aRightClickShowsTheMealsMenuAndTheNextClickStillOpensIt)
{
    for (const int width : {wide, narrow}) {
        SCOPED_TRACE(width == wide ? "wide" : "narrow");
        resize(width, 800);
        showPlan();
        plan()->collectionView()->clearSelection();
        settle();

        const QModelIndex header = row(true);
        ASSERT_TRUE(header.isValid());
        clickRow(header, Qt::RightButton);
        EXPECT_FALSE(selected(header)) << "a right-click chose today's header";
        clickRow(header, Qt::LeftButton);
        EXPECT_FALSE(selected(header)) << "a click chose today's header";

        const QModelIndex event = row(false);
        ASSERT_TRUE(event.isValid());
        EXPECT_TRUE(clickRow(event, Qt::RightButton, true)) << "no menu for the meal";
        EXPECT_FALSE(showsMeal()) << "a right-click opened the meal";
        clickRow(event, Qt::LeftButton);
        EXPECT_TRUE(test::waitFor(showsMeal)) << "the click after a right-click opened nothing";
        EXPECT_TRUE(selected(event));
    }
}

// The arrow keys go from meal to meal across the days, opening each as a click does; no day is
// ever chosen, and past the last meal the keys stay on it. The narrow window's meal covers the
// plan, which lets go of its meal when it comes back: the keys start again from the days in sight.
TEST_F(PlanRowsFlow, theArrowKeysMoveBetweenMealsAndNeverChooseADay)
{
    const auto porridge = libraryRecipe(QStringLiteral("Oat porridge"));
    pantry::Planning::shared().create(*porridge, today().addDays(2).addSecs(3600 * 8));
    ASSERT_TRUE(test::waitFor([] { return pantry::Planning::shared().events().size() == 2; }));
    const auto shows = [](const std::shared_ptr<RecipeObject>& planned) {
        return test::waitFor([&] {
            PlannedRecipeScreen* screen = meal();
            return screen && screen->isVisible() && screen->recipe() && screen->recipe()->store() == planned;
        });
    };
    const auto noDayChosen = [] {
        for (const PlanEntry& entry : plan()->snapshot().itemIdentifiers())
            if (entry->isSection && selected(plan()->modelIndex(entry)))
                return false;
        return true;
    };
    for (const int width : {wide, narrow}) {
        SCOPED_TRACE(width == wide ? "wide" : "narrow");
        resize(width, 800);
        showPlan();
        plan()->collectionView()->clearSelection();
        plan()->scrollToToday();
        plan()->collectionView()->setFocus();
        settle();
        const auto press = [&](Qt::Key key) {
            QTest::keyClick(plan()->collectionView(), key);
            settle();
        };
        const auto down = [&] { press(Qt::Key_Down); };
        const auto up = [&] { press(Qt::Key_Up); };
        down();
        EXPECT_TRUE(shows(recipe)) << "the first key chose no meal";
        EXPECT_TRUE(noDayChosen());
        if (width == narrow) {
            EXPECT_TRUE(meal()->isPushedOverLayout());
            showPlan();
            EXPECT_TRUE(noDayChosen());
            continue;
        }
        down();
        EXPECT_TRUE(shows(porridge)) << "the key did not go on to the next day's meal";
        EXPECT_TRUE(noDayChosen());
        down();
        EXPECT_TRUE(shows(porridge)) << "past the last meal";
        up();
        EXPECT_TRUE(shows(recipe));
        EXPECT_TRUE(noDayChosen());
    }
    for (const auto& event : pantry::Planning::shared().events())
        if (event->title == porridge->title())
            pantry::Planning::shared().delete_(*event);
    Store::shared().viewContext()->delete_(porridge);
    EXPECT_TRUE(Store::shared().saveViewContext().ok());
}

// The planner that Add to Calendar… opens over the library chooses neither a day nor a meal:
// its navigation keys only scroll its days, from where it opened.
TEST_F(PlanRowsFlow, thePlannersKeysOnlyScrollItsDays)
{
    for (const int width : {wide, narrow}) {
        SCOPED_TRACE(width == wide ? "wide" : "narrow");
        resize(width, 800);
        showList();
        QAbstractItemView* rows = recipes().list()->rows()->collectionView();
        ASSERT_TRUE(choose([&] { rightClick(rows->viewport(), rowCentre(recipe)); }, QStringLiteral("Add to Calendar…")));
        // The Plan section's own list is not shown: the Recipes section is in front.
        CalendarController* planner = nullptr;
        ASSERT_TRUE(test::waitFor([&] {
            planner = shownWidget<CalendarController>(0);
            return planner && planner->isAdding() && planner->isReady();
        })) << "no planner";
        settle();
        QAbstractItemView* days = planner->collectionView();
        days->setFocus(Qt::OtherFocusReason);
        QScrollBar* bar = days->verticalScrollBar();
        ASSERT_GT(bar->value(), 0) << "the planner opens at today, two weeks in";
        const struct {
            Qt::Key key;
            int sign;
        } presses[] = {{Qt::Key_Down, 1}, {Qt::Key_Down, 1}, {Qt::Key_Up, -1}, {Qt::Key_PageDown, 1}, {Qt::Key_PageUp, -1}};
        for (const auto& press : presses) {
            const int before = bar->value();
            QTest::keyClick(days, press.key);
            settle();
            EXPECT_EQ(bar->value() > before ? 1 : bar->value() < before ? -1 : 0, press.sign)
                << QKeySequence(press.key).toString().toStdString() << " from " << before << " to " << bar->value();
            EXPECT_TRUE(days->selectionModel()->selectedIndexes().isEmpty())
                << QKeySequence(press.key).toString().toStdString() << " chose a row";
        }
        const QPointer<CalendarController> shown(planner);
        planner->window()->close();
        ASSERT_TRUE(test::waitFor([&] { return !shown || !shown->isVisible(); }));
        settle();
    }
}

TEST_F(PlanRowsFlow, narrowingTheWindowWithAMealOpenKeepsTodayInSight)
{
    resize(wide, 800);
    showPlan();
    clickRow(row(false), Qt::LeftButton);
    ASSERT_TRUE(test::waitFor(showsMeal));

    resize(narrow, 800);
    showPlan();
    const PlanEntry first = plan()->entryAt(QPoint(plan()->collectionView()->viewport()->width() / 2, 1));
    ASSERT_TRUE(first);
    EXPECT_GE(pantry::Date::day(first->day), today())
        << "the plan shows " << first->day.toString(Qt::ISODate).toStdString() << " at its top";
}

// A meal chosen in the wide window, or chosen again, closes the sidebar however wide the window:
// the meal takes its room beside the plan.
TEST_F(PlanRowsFlow, aMealChosenInTheWideWindowClosesTheSidebar)
{
    for (const QSize size : {QSize(1100, 720), QSize(1016, 508)}) {
        SCOPED_TRACE(QStringLiteral("%1x%2").arg(size.width()).arg(size.height()).toStdString());
        resize(size.width(), size.height());
        showPlan();
        plan()->collectionView()->clearSelection();
        RegularViewController* regular = root()->regularController();
        ASSERT_TRUE(regular);
        for (const char* when : {"chosen", "chosen again"}) {
            SCOPED_TRACE(when);
            showSidebar(regular);
            clickRow(row(false), Qt::LeftButton);
            EXPECT_TRUE(test::waitFor(showsMeal));
            EXPECT_TRUE(test::waitFor([&] { return !regular->splitView()->isSidebarVisible(); }))
                << "the sidebar stays open beside the meal";
        }
    }
}

// The meal that covers a narrow window follows a drag to the right with the button held as a
// card over the plan: a short drag springs back with the meal still open, a long quick one takes
// it away and the plan comes back with no meal chosen. The wide window has no card: the meal
// stays open beside the plan.
TEST_F(PlanRowsFlow, aDragOverTheMealMovesItAsACard)
{
    recipe->setString(QStringLiteral("text"), QStringLiteral("A thick soup of pearl barley, leeks and carrots."));
    ASSERT_TRUE(Store::shared().saveViewContext().ok());
    const auto cardShown = [this] {
        auto* card = window->findChild<platform::CardTransitionView*>();
        return card && card->isVisible();
    };
    // A point of the meal's description, so far in from its left edge.
    const auto descriptionAt = [this](int x) {
        pantry::TextView* text = meal()->descriptionView();
        return text->mapTo(window, QPoint(x, text->height() / 2));
    };
    const auto openMeal = [&] {
        showPlan();
        plan()->collectionView()->clearSelection();
        clickRow(row(false), Qt::LeftButton);
        ASSERT_TRUE(test::waitFor(showsMeal));
        ASSERT_TRUE(test::waitFor([] { return meal()->descriptionView()->isVisible(); }));
        settle();
    };
    for (const int height : {800, 600}) {
        SCOPED_TRACE(height);
        resize(narrow, height);
        openMeal();
        ASSERT_TRUE(meal()->isPushedOverLayout());
        for (const int by : {12, 20, 36}) {
            SCOPED_TRACE(by);
            bool followed = false;
            test::drag(window, {descriptionAt(40), descriptionAt(40 + by), 6, 60, 60}, [&] {
                followed = cardShown();
                EXPECT_TRUE(meal()->isPushedOverLayout()) << "the meal went while the button was held";
            });
            EXPECT_TRUE(followed) << "no card follows the pointer";
            EXPECT_TRUE(test::waitFor([&] { return !cardShown(); })) << "the card does not spring back";
            EXPECT_TRUE(meal()->isPushedOverLayout()) << "a short drag took the meal away";
            EXPECT_TRUE(showsMeal());
        }
        test::drag(window, {descriptionAt(20), descriptionAt(narrow - 40), 10, 16});
        ASSERT_TRUE(test::waitFor([] { return !meal()->isPushedOverLayout() && plan()->isVisible(); }))
            << "a long quick drag leaves the meal over the plan";
        EXPECT_FALSE(cardShown());
        EXPECT_TRUE(plan()->collectionView()->selectionModel()->selectedIndexes().isEmpty())
            << "the plan came back with the meal chosen";
    }

    resize(1024, 600);
    openMeal();
    test::drag(window, {descriptionAt(40), descriptionAt(76), 6, 60, 60});
    EXPECT_FALSE(cardShown());
    EXPECT_TRUE(showsMeal()) << "a drag over the meal beside the plan closed it";
}

// Going back from a meal over the narrow window, the card that slides away still shows the meal
// all the way: the plan lets go of it, choosing nothing, only once the card has gone. Every way
// back: the round button, Alt+Left, the mouse's back button and a quick drag to the right.
TEST_F(PlanRowsFlow, theMealsCardShowsTheMealUntilItHasGone)
{
    recipe->setString(QStringLiteral("text"), QStringLiteral("A thick soup of pearl barley, leeks and carrots."));
    ASSERT_TRUE(Store::shared().saveViewContext().ok());
    const auto cardShown = [this] {
        auto* card = window->findChild<platform::CardTransitionView*>();
        return card && card->isVisible();
    };
    const auto stillShown = [] {
        return meal()->recipe() && meal()->recipe()->store() == recipe && !meal()->isEmpty() &&
               plan()->selectedEvent() != nullptr;
    };
    const struct {
        const char* way;
        std::function<void()> back;
    } ways[] = {
        {"round button", [] { QTest::mouseClick(meal()->closeButton(), Qt::LeftButton); }},
        {"Alt+Left", [] { QTest::keyClick(meal(), Qt::Key_Left, Qt::AltModifier); }},
        {"mouse's back button", [] { QTest::mouseClick(meal()->titleView(), Qt::BackButton); }},
        {"quick drag",
         [this] {
             pantry::TextView* text = meal()->descriptionView();
             const auto at = [&](int x) { return text->mapTo(window, QPoint(x, text->height() / 2)); };
             test::drag(window, {at(20), at(narrow - 40), 10, 16});
         }},
    };
    resize(narrow, 800);
    for (const auto& each : ways) {
        SCOPED_TRACE(each.way);
        showPlan();
        plan()->collectionView()->clearSelection();
        clickRow(row(false), Qt::LeftButton);
        ASSERT_TRUE(test::waitFor(showsMeal));
        ASSERT_TRUE(meal()->isPushedOverLayout());
        settle();
        platform::Animator::setAnimationsEnabled(true);
        each.back();
        // The card is made as the way back starts and slides for half a second.
        const bool sliding = cardShown();
        EXPECT_TRUE(sliding) << "no card slides away";
        if (sliding) {
            EXPECT_TRUE(stillShown()) << "the card slides away without the meal";
        }
        EXPECT_TRUE(test::waitFor([&] { return !cardShown() && !meal()->isPushedOverLayout(); }))
            << "the meal does not go";
        platform::Animator::setAnimationsEnabled(false);
        EXPECT_TRUE(test::waitFor([] { return !plan()->selectedEvent() && meal()->isEmpty(); }))
            << "the plan came back with the meal chosen";
    }
}

// The bar's today button, with the day's timeline for its symbol, brings today's header back to
// the top of a list scrolled far away.
TEST_F(PlanRowsFlow, theTodayButtonBringsTodayToTheTop)
{
    for (const int width : {wide, narrow}) {
        SCOPED_TRACE(width == wide ? "wide" : "narrow");
        resize(width, 800);
        showPlan();
        pantry::Button* todayButton = nullptr;
        for (auto* button : window->findChildren<pantry::Button*>(QStringLiteral("today")))
            if (button->isVisible())
                todayButton = button;
        ASSERT_TRUE(todayButton);
        EXPECT_EQ(todayButton->imageName(), QStringLiteral("calendar.day.timeline.left"));
        QScrollBar* bar = plan()->collectionView()->verticalScrollBar();
        bar->setValue(bar->maximum());
        settle();
        QTest::mouseClick(todayButton, Qt::LeftButton);
        settle();
        const PlanEntry first = plan()->entryAt(QPoint(plan()->collectionView()->viewport()->width() / 2, 1));
        ASSERT_TRUE(first);
        EXPECT_TRUE(first->isSection && first->day == today())
            << "the plan shows " << first->day.toString(Qt::ISODate).toStdString() << " at its top";
    }
}

} // namespace
