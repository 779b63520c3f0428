#include "app/library/DayTracker.h"
#include "app/library/RecipeSelector.h"
#include "app/planning/CalendarContent.h"
#include "app/planning/CreateNotesController.h"
#include "app/planning/Install.h"
#include "app/planning/PlannedRecipeScreen.h"
#include "app/shell/RootViewController.h"
#include "framework/model/Recipe.h"
#include "framework/services/AppLinks.h"
#include "framework/textviews/TextView.h"
#include "framework/ui/Button.h"
#include "framework/viewer/LabeledStackView.h"
#include "platform/dispatch/DispatchDriver.h"
#include "tests/app/planning/screens/PlanningFixture.h"
#include "tests/support/ScopedTimeZone.h"

#include <QHBoxLayout>
#include <QPlainTextEdit>
#include <QPushButton>

using namespace nimo;
using namespace nimo::test;
using pantry::Date::Time;

namespace {

using PlanScreens = PlanningFixture;

// The Plan section's list and meal side by side, as the wide window shows them; the caller
// deletes the window.
QWidget* showColumns(CalendarContent& section)
{
    QWidget* regular = new QWidget;
    regular->resize(1100, 700);
    auto* layout = new QHBoxLayout(regular);
    layout->addWidget(section.supplementaryViewController());
    layout->addWidget(section.secondaryViewController());
    regular->show();
    return regular;
}

// Day headers are local midnights, one per day, across the changes to and from daylight
// saving time, and meals keep their time of day when they move over one.
TEST_F(PlanScreens, DaysAndMealTimesHoldAcrossDaylightSavingChanges)
{
    for (const char* zone : {"Europe/Berlin", "America/New_York"}) {
        ScopedTimeZone scoped(zone);
        SCOPED_TRACE(zone);
        pantry::Date::clearDayCache();
        CalendarViewController list;
        const QList<PlanEntry> rows = list.makeSnapshot({});
        ASSERT_EQ(rows.size(), 366 + 14);
        for (qsizetype i = 0; i < rows.size(); ++i) {
            ASSERT_EQ(rows[i]->day.time(), QTime(0, 0)) << rows[i]->day.toString(Qt::ISODate).toStdString();
            if (i > 0) {
                ASSERT_EQ(rows[i - 1]->day.date().addDays(1), rows[i]->day.date());
            }
        }

        const struct {
            QDate from, to;
            Time time;
        } moves[] = {
            {{2026, 3, 27}, {2026, 3, 30}, {12, 30}},  // Berlin springs forward on 29 March
            {{2026, 10, 23}, {2026, 10, 26}, {8, 0}},  // and falls back on 25 October
            {{2026, 3, 6}, {2026, 3, 9}, {18, 15}},    // New York springs forward on 8 March
            {{2026, 10, 30}, {2026, 11, 2}, {23, 30}}, // and falls back on 1 November
        };
        for (const auto& each : moves) {
            platform::Event event{std::weak_ptr<platform::EventStore>()};
            event.startDate = QDateTime(each.from, QTime(each.time.hour, each.time.minute));
            event.endDate = event.startDate.addSecs(5400);
            pantry::PlanDays::move(event, QDateTime(each.to, QTime(0, 0)));
            EXPECT_EQ(event.startDate, QDateTime(each.to, QTime(each.time.hour, each.time.minute)));
            EXPECT_EQ(event.startDate.secsTo(event.endDate), 3600) << "a moved meal lasts one hour, past midnight too";
        }
        platform::Event late{std::weak_ptr<platform::EventStore>()};
        late.startDate = QDateTime(QDate(2026, 3, 28), QTime(7, 30));
        late.allDay = true;
        pantry::PlanDays::setMeal(late, {23, 30});
        EXPECT_FALSE(late.allDay);
        EXPECT_EQ(late.endDate, QDateTime(QDate(2026, 3, 29), QTime(0, 30)));
    }
    pantry::Date::clearDayCache();
}

TEST_F(PlanScreens, ListsDaysFromTwoWeeksAgoWithTheirMealsAndFollowsTheCalendar)
{
    const auto old = plan(QStringLiteral("r-old"), QStringLiteral("Old soup"), inDays(-100, 12, 0));
    const auto late = plan(QStringLiteral("r-late"), QStringLiteral("Far feast"), inDays(360, 18, 0));
    planned(2);
    auto* list = showPlan(new CalendarController);
    const QList<PlanEntry> rows = list->snapshot().itemIdentifiers();
    EXPECT_TRUE(row(list, old)) << "a day before the two weeks shows when it holds a meal";
    EXPECT_TRUE(row(list, late)) << "meals a full year ahead are listed";
    EXPECT_EQ(rows.size(), 1 + 1 + (365 + 14 + 1) + 1);
    EXPECT_EQ(list->collectionView()->indexAt(QPoint(10, 5)), list->modelIndex(header(list, pantry::Date::today())))
        << "the list opens at today";

    plan(QStringLiteral("r-new"), QStringLiteral("Fresh bread"), inDays(2, 8, 0));
    ASSERT_TRUE(waitFor([&] { return bool(plannedTitled(QStringLiteral("Fresh bread"))); }));
    ASSERT_TRUE(waitFor([&] { return bool(row(list, plannedTitled(QStringLiteral("Fresh bread")))); }))
        << "a meal added elsewhere shows without the user doing anything";
    delete list;
}

// The plan's today is the program's day tracker's: a new day it notices (after the machine slept
// over midnight, when no timer of the list's own would have run) moves the plan's days at once.
TEST_F(PlanScreens, ANewDayTheDayTrackerNoticesMovesThePlansDays)
{
    auto* list = showPlan(new CalendarController);
    const QDateTime today = pantry::Date::today();
    ASSERT_EQ(list->snapshot().itemIdentifiers().first()->day, today.addDays(-14));
    {
        platform::DispatchDriver driver;
        driver.advance(86400);
        DayTracker::shared().checkDay();
        driver.runPending();
        EXPECT_EQ(pantry::Date::today(), today.addDays(1));
        EXPECT_EQ(list->snapshot().itemIdentifiers().first()->day, today.addDays(-13))
            << "the plan still starts two weeks before yesterday";
    }
    // The tracker back on the real day, for the tests after this one.
    DayTracker::shared().checkDay();
    QApplication::processEvents();
    delete list;
}

// Headers and meals are divided from where their texts begin, never under the day number or
// the meal's symbol, left to right and right to left.
TEST_F(PlanScreens, RowsAreDividedFromTheirTexts)
{
    const auto soup = plan(QStringLiteral("r-soup"), QStringLiteral("Soup"), inDays(1, 12, 0));
    plan(QStringLiteral("r-pie"), QStringLiteral("Pie"), inDays(1, 18, 0));
    planned(2);
    for (const Qt::LayoutDirection direction : {Qt::LeftToRight, Qt::RightToLeft}) {
        SCOPED_TRACE(direction == Qt::LeftToRight ? "left to right" : "right to left");
        auto* list = new CalendarController;
        list->setLayoutDirection(direction);
        showPlan(list);
        for (const PlanEntry& entry : {header(list, inDays(1, 0, 0)), row(list, soup)}) {
            ASSERT_TRUE(entry);
            list->collectionView()->scrollTo(list->modelIndex(entry));
            QApplication::processEvents();
            const QRect shown = list->collectionView()->visualRect(list->modelIndex(entry));
            const int text = 16 + CalendarCell::dayHeight() + 8 + 4;
            EXPECT_FALSE(dividedAt(list->collectionView(), shown, text / 2)) << "a line under the day or the meal";
            EXPECT_TRUE(dividedAt(list->collectionView(), shown, text + 10));
        }
        delete list;
    }
}

TEST_F(PlanScreens, PlansTheCarriedRecipeOrAPickedOneFromADaysMenu)
{
    auto soup = library(QStringLiteral("soup-1"), QStringLiteral("Soup"));
    library(QStringLiteral("bread-1"), QStringLiteral("Bread"));
    pantry::Settings::shared().setCalendarLunch({12, 45});

    // The recipe's "Add to Plan" (its menu, or a drop on the sidebar's Plan) opens the planner.
    installPlanning();
    auto* root = new RootViewController;
    root->resize(1000, 700);
    root->show();
    AppServices::shared().addToCalendar(soup);
    CalendarController* planner = nullptr;
    ASSERT_TRUE(waitFor([&] { return (planner = shown<CalendarController>()) && planner->isReady(); }));
    planner->window()->resize(500, 700);
    QApplication::processEvents();
    QMenu* menu = openAddMenu(planner, inDays(3, 0, 0));
    ASSERT_TRUE(menu);
    EXPECT_FALSE(menuAction(menu, QStringLiteral("Notes"))) << "no notes while planning one recipe";
    menuAction(menu, QStringLiteral("Lunch"))->trigger();
    auto events = planned(1);
    EXPECT_EQ(events[0]->title, QStringLiteral("Soup"));
    EXPECT_EQ(events[0]->startDate, inDays(3, 12, 45));
    EXPECT_EQ(pantry::URL::recipeId(*events[0]->url), QStringLiteral("soup-1"));
    menu->close();
    delete root;

    auto* list = showPlan(new CalendarController);
    chooseFromAddMenu(list, inDays(1, 0, 0), QStringLiteral("Dinner…"));
    RecipeSelector* picker = nullptr;
    ASSERT_TRUE(waitFor([&] { return (picker = shown<RecipeSelector>()) != nullptr; }));
    const auto titles = [&picker] {
        QStringList titles;
        for (const auto& object : picker->objects())
            titles.append(object->title().value_or(QString()));
        return titles;
    };
    EXPECT_EQ(titles(), (QStringList{QStringLiteral("Bread"), QStringLiteral("Soup")}));
    QTest::keyClicks(picker->searchField(), QStringLiteral("bre"));
    ASSERT_TRUE(waitFor([&] { return titles() == QStringList{QStringLiteral("Bread")}; }));
    picker->choose(0);
    planned(2);
    EXPECT_EQ(plannedTitled(QStringLiteral("Bread"))->startDate, inDays(1, 18, 0));
    delete list;
}

// What the plan writes is what other calendar programs read back: a recipe without a title,
// missing or blank, is planned as "Recipe", and a meal's notes emptied again leave no empty
// property, which a reader refuses with an error line of its own that every save would add to.
TEST_F(PlanScreens, AnUntitledRecipeIsPlannedAsARecipeAndEmptiedNotesLeaveNoEmptyProperty)
{
    library(QStringLiteral("untitled-1"), QString());
    library(QStringLiteral("blank-1"), QStringLiteral("  "));
    installPlanning();
    int days = 0;
    for (const QString& id : {QStringLiteral("untitled-1"), QStringLiteral("blank-1")}) {
        SCOPED_TRACE(id.toStdString());
        auto* root = new RootViewController;
        root->resize(1000, 700);
        root->show();
        AppServices::shared().addToCalendar(RecipeObject::find(id));
        CalendarController* planner = nullptr;
        ASSERT_TRUE(waitFor([&] { return (planner = shown<CalendarController>()) && planner->isReady(); }));
        QMenu* menu = openAddMenu(planner, inDays(++days, 0, 0));
        ASSERT_TRUE(menu);
        menuAction(menu, QStringLiteral("Lunch"))->trigger();
        planned(days);
        menu->close();
        delete root;
    }
    for (const auto& event : planned(2))
        EXPECT_EQ(event->title, QStringLiteral("Recipe"));

    auto& section = static_cast<CalendarContent&>(Content::calendar());
    QWidget* regular = showColumns(section);
    CalendarController* list = section.calendar();
    ASSERT_TRUE(waitFor([list] { return list->isReady(); }));
    PlannedRecipeScreen* screen = section.recipe();
    click(list, row(list, planned(2).first()));
    ASSERT_TRUE(screen->recipe());
    const QString id = screen->recipe()->id().value_or(QString());
    const auto notes = [id]() -> std::optional<QString> {
        for (const auto& event : pantry::Planning::shared().events())
            if (event->url && pantry::URL::recipeId(*event->url) == id)
                return event->notes;
        return QStringLiteral("<no meal>");
    };
    // Written and emptied twice: the second time would add a second error line.
    for (int time = 0; time < 2; ++time) {
        screen->calendarNotes()->becomeFirstResponder();
        QTest::keyClicks(screen->calendarNotes(), QStringLiteral("double it"));
        calendars->reload();
        ASSERT_TRUE(waitFor([&] { return notes() == QStringLiteral("double it"); }));
        QTest::keyClick(screen->calendarNotes(), Qt::Key_A, Qt::ControlModifier);
        QTest::keyClick(screen->calendarNotes(), Qt::Key_Backspace);
        calendars->reload();
        ASSERT_TRUE(waitFor([&] { return notes().value_or(QString()).isEmpty(); }));
    }
    const QByteArray written = calendarFiles();
    EXPECT_EQ(written.count("SUMMARY:Recipe"), 2) << written.toStdString();
    EXPECT_FALSE(written.contains("DESCRIPTION")) << written.toStdString();
    EXPECT_FALSE(written.contains("X-LIC-ERROR")) << written.toStdString();
    delete regular;
}

TEST_F(PlanScreens, WritesADayNoteFromTheNotesMenu)
{
    auto* list = showPlan(new CalendarController);
    CreateNotesController* editor = openNoteEditor(list, inDays(0, 0, 0), QStringLiteral("Breakfast"));
    ASSERT_TRUE(editor);
    EXPECT_EQ(editor->windowTitle(), QStringLiteral("Notes: Breakfast"));
    ASSERT_TRUE(editor->isTextView());
    EXPECT_TRUE(editor->textView()->isVisible());
    EXPECT_FALSE(editor->textField()->isVisible());
    EXPECT_EQ(editor->textView()->placeholderText(), QStringLiteral("Notes\u2026"));
    ASSERT_TRUE(waitFor([&] { return editor->textView()->hasFocus(); })) << "the note is written at once";
    EXPECT_FALSE(editor->saveButton()->isEnabled());
    QTest::keyClicks(editor->textView(), QStringLiteral("   "));
    QTest::keyClick(editor->textView(), Qt::Key_Return);
    EXPECT_FALSE(editor->saveButton()->isEnabled()) << "blanks are no note";
    QTest::keyClicks(editor->textView(), QStringLiteral("Buy bread"));
    QTest::keyClick(editor->textView(), Qt::Key_Return);
    ASSERT_TRUE(editor->saveButton()->isEnabled());
    QTest::mouseClick(editor->saveButton(), Qt::LeftButton);
    const auto events = planned(1);
    EXPECT_EQ(events[0]->title, QStringLiteral("Buy bread"));
    EXPECT_EQ(events[0]->startDate, inDays(0, 8, 0));
    EXPECT_EQ(events[0]->startDate.secsTo(events[0]->endDate), 3600);
    EXPECT_EQ(pantry::URL::recipeId(*events[0]->url), QStringLiteral("note"));
    delete list;
}

TEST_F(PlanScreens, DraggingAMealOntoAnotherDayKeepsItsTimeForOneHour)
{
    const auto lunch = plan(QStringLiteral("r-1"), QStringLiteral("Pasta"), inDays(1, 12, 30));
    lunch->endDate = inDays(1, 14, 0);
    ASSERT_TRUE(calendars->save(*lunch, true));
    const auto late = plan(QStringLiteral("r-2"), QStringLiteral("Midnight snack"), inDays(2, 23, 30));
    const auto past = plan(QStringLiteral("r-3"), QStringLiteral("Old stew"), inDays(-40, 19, 0));
    planned(3);
    auto* list = showPlan(new CalendarController);

    EXPECT_FALSE(drop(list, row(list, plannedTitled("Pasta")), header(list, inDays(1, 0, 0)))) << "its own day";
    EXPECT_FALSE(drop(list, row(list, plannedTitled("Pasta")), row(list, plannedTitled("Midnight snack"))))
        << "a meal row";
    EXPECT_FALSE(drop(list, row(list, plannedTitled("Pasta")), header(list, inDays(-40, 0, 0))))
        << "a day more than two weeks ago";
    ASSERT_TRUE(drop(list, row(list, plannedTitled("Pasta")), header(list, inDays(4, 0, 0))));
    auto moved = plannedTitled(QStringLiteral("Pasta"));
    EXPECT_EQ(moved->startDate, inDays(4, 12, 30));
    EXPECT_EQ(moved->endDate, inDays(4, 13, 30));
    EXPECT_EQ(pantry::Date::day(row(list, moved)->date()), pantry::Date::day(inDays(4, 0, 0)));

    ASSERT_TRUE(drop(list, row(list, plannedTitled("Midnight snack")), header(list, inDays(5, 0, 0))));
    EXPECT_EQ(plannedTitled(QStringLiteral("Midnight snack"))->endDate, inDays(6, 0, 30))
        << "a meal at 23:30 ends at 00:30 the next day, never at the time of the drop";
    calendars->reload();
    ASSERT_TRUE(waitFor([] {
        auto event = plannedTitled(QStringLiteral("Pasta"));
        return event && event->startDate == pantry::Date::with(pantry::Date::today().addDays(4), 12, 30);
    })) << "the move was saved";
    Q_UNUSED(late);
    Q_UNUSED(past);
    delete list;
}

TEST_F(PlanScreens, OpensMealsAndNotesAndSavesTheirCalendarNotes)
{
    library(QStringLiteral("soup-1"), QStringLiteral("Soup"));
    plan(QStringLiteral("soup-1"), QStringLiteral("Soup"), inDays(1, 18, 0));
    plan(QStringLiteral("gone"), QStringLiteral("Deleted cake"), inDays(1, 19, 0));
    plan(QStringLiteral("note"), QStringLiteral("Buy milk"), inDays(2, 10, 0));
    plan(QStringLiteral("note"), QStringLiteral("Thaw the fish"), inDays(2, 15, 30));
    planned(4);
    installPlanning();
    auto& section = static_cast<CalendarContent&>(Content::calendar());
    QWidget* regular = showColumns(section);
    CalendarController* list = section.calendar();
    ASSERT_TRUE(waitFor([list] { return list->isReady(); }));
    PlannedRecipeScreen* screen = section.recipe();

    click(list, row(list, plannedTitled("Soup")));
    ASSERT_TRUE(screen->recipe());
    EXPECT_EQ(screen->recipe()->title(), QStringLiteral("Soup"));
    EXPECT_TRUE(screen->calendarNotesViewStack()->isVisibleTo(screen));
    screen->calendarNotes()->becomeFirstResponder();
    QTest::keyClicks(screen->calendarNotes(), QStringLiteral("double it "));
    calendars->reload();
    ASSERT_TRUE(waitFor([] { return plannedTitled(QStringLiteral("Soup"))->notes == QStringLiteral("double it"); }))
        << "notes are saved as they are typed, trimmed";

    // A note shows the meal of its end: 10:00 to 11:00 is lunch, 15:30 to 16:30 dinner.
    click(list, row(list, plannedTitled("Buy milk")));
    EXPECT_EQ(screen->titleView()->string(), QStringLiteral("Lunch"));
    EXPECT_FALSE(screen->placeholder()->isVisible()) << "nothing covers the note";
    EXPECT_EQ(screen->calendarNotes()->string(), QStringLiteral("Buy milk"));
    click(list, row(list, plannedTitled("Thaw the fish")));
    EXPECT_EQ(screen->titleView()->string(), QStringLiteral("Dinner"));

    click(list, row(list, plannedTitled("Deleted cake")));
    EXPECT_EQ(screen->titleView()->string(), QStringLiteral("Deleted cake"));
    EXPECT_EQ(screen->descriptionView()->string(), QStringLiteral("This recipe was not found in your collection."));
    EXPECT_EQ(section.selectedEvent()->title, QStringLiteral("Deleted cake"));

    // The chosen meal removed, no other row is chosen in its place and the screen empties.
    pantry::Planning::shared().delete_(*section.selectedEvent());
    planned(3);
    QApplication::processEvents();
    EXPECT_FALSE(list->selectedEntry());
    EXPECT_TRUE(screen->placeholder()->isVisible());
    delete regular;
}

TEST_F(PlanScreens, RemovingAMealCanBeUndoneAndMealTimesComeFromTheSettings)
{
    plan(QStringLiteral("r-1"), QStringLiteral("Pancakes"), inDays(1, 7, 30));
    planned(1);
    auto* list = showPlan(new CalendarController);
    PlanEntry entry = row(list, plannedTitled("Pancakes"));
    const pantry::IndexPath path = *list->indexPath(entry);
    EXPECT_TRUE(list->leadingSwipeActions(path, header(list, inDays(1, 0, 0))).isEmpty());
    const auto meals = list->leadingSwipeActions(path, entry);
    ASSERT_EQ(meals.size(), 3);
    for (const auto& meal : meals)
        EXPECT_FALSE(meal.title.startsWith(QStringLiteral("✓"))) << "07:30 is no meal time";
    auto lunch = meals[1];
    lunch.perform();
    EXPECT_EQ(plannedTitled(QStringLiteral("Pancakes"))->startDate, inDays(1, 12, 0));
    ASSERT_TRUE(waitFor([&] { return list->leadingSwipeActions(path, entry)[1].title.startsWith("✓"); }));

    auto remove = list->trailingSwipeActions(path, entry);
    ASSERT_EQ(remove.size(), 1);
    remove[0].perform();
    planned(0);
    ASSERT_TRUE(list->undoBar()->isVisible());
    QTest::mouseClick(list->undoBar()->findChild<QPushButton*>(QStringLiteral("undo")), Qt::LeftButton);
    const auto back = planned(1);
    EXPECT_EQ(back[0]->title, QStringLiteral("Pancakes"));
    EXPECT_EQ(back[0]->startDate, inDays(1, 12, 0));
    EXPECT_EQ(pantry::URL::recipeId(*back[0]->url), QStringLiteral("r-1"));
    EXPECT_EQ(pantry::URL::eventId(*back[0]->url), back[0]->eventIdentifier()) << "the link names the new event";
    EXPECT_FALSE(list->undoBar()->isVisible());
    delete list;
}

TEST_F(PlanScreens, ACalendarLinkOpensItsMealOnceThePlanHasLoaded)
{
    library(QStringLiteral("soup-1"), QStringLiteral("Soup"));
    const auto event = plan(QStringLiteral("soup-1"), QStringLiteral("Soup"), inDays(5, 18, 0));
    planned(1);
    installPlanning();
    auto& section = static_cast<CalendarContent&>(Content::calendar());
    section.openLink(QUrl(*event->url));
    QWidget* list = section.supplementaryViewController();
    QWidget* screen = section.secondaryViewController();
    list->resize(500, 600);
    screen->resize(600, 600);
    list->show();
    screen->show();
    ASSERT_TRUE(waitFor([&] { return bool(section.selectedEvent()); }));
    EXPECT_EQ(&Content::current(), &section);
    EXPECT_EQ(section.selectedEvent()->title, QStringLiteral("Soup"));
    ASSERT_TRUE(waitFor([&] { return bool(section.recipe()->recipe()) && section.recipe()->recipe()->id(); }));
    EXPECT_EQ(section.recipe()->recipe()->id(), QStringLiteral("soup-1"));
}

} // namespace
