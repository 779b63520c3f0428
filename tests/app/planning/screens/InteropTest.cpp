#include "app/planning/ShoppingListController.h"
#include "framework/textviews/IngredientsTextView.h"
#include "tests/app/planning/screens/PlanningFixture.h"
#include "tests/support/OtherCalendarProgram.h"
#include "tests/support/ScopedTimeZone.h"

#include <QLineEdit>

using namespace nimo;
using namespace nimo::test;

namespace {

using ScreensInterop = PlanningFixture;

// What the screens write, another calendar program reads with its times, zone and texts, and
// what that program adds shows in the plan.
TEST_F(ScreensInterop, AnotherProgramReadsWhatTheScreensPlannedAndTheirPlanShowsItsEvents)
{
    ScopedTimeZone newYork("America/New_York");
    pantry::Date::clearDayCache();
    auto tart = library(QStringLiteral("tart-1"), QStringLiteral("Plum tart « fresh »"));
    pantry::Settings::shared().setCalendarDinner({23, 30});
    auto* planner = new CalendarController(tart);
    planner->resize(500, 700);
    planner->show();
    ASSERT_TRUE(waitFor([planner] { return planner->isReady(); }));
    const QDateTime day = pantry::Date::today().addDays(2);
    QMenu* menu = planner->addMenu(day, planner);
    menu->actions()[2]->trigger();
    ASSERT_TRUE(waitFor([] { return pantry::Planning::shared().events().size() == 1; }));

    auto* groceries = new ShoppingListController(ShoppingListViewController::Mode::all);
    groceries->resize(400, 500);
    groceries->show();
    ASSERT_TRUE(waitFor([groceries] { return groceries->isReady(); }));
    groceries->createItem();
    ASSERT_TRUE(waitFor([groceries] { return groceries->editor()->title()->hasFocus(); }));
    groceries->editor()->title()->insertPlainText(QStringLiteral("crème fraîche"));
    QTest::keyClick(groceries->editor()->title(), Qt::Key_Return);
    QTest::keyClicks(groceries->editor()->amount(), QStringLiteral("200 ml"));
    groceries->finishEditing();
    ASSERT_TRUE(waitFor([] { return pantry::Shopping::shared().reminders().size() == 1; }));

    const QJsonArray seen = runOtherProgram({calendars->folder(), "list"});
    const QDateTime dinner = pantry::Date::with(day, 23, 30);
    const QJsonObject event = itemTitled(seen, QStringLiteral("Plum tart « fresh »"));
    EXPECT_EQ(event.value("start").toString(), isoWithOffset(dinner));
    EXPECT_EQ(event.value("end").toString(), isoWithOffset(dinner.addSecs(3600)));
    EXPECT_EQ(event.value("zone").toString(), "America/New_York");
    EXPECT_EQ(pantry::URL::recipeId(event.value("url").toString()), QStringLiteral("tart-1"));
    const QJsonObject item = itemTitled(seen, QStringLiteral("crème fraîche"));
    EXPECT_EQ(item.value("notes").toString(), "200 ml");
    EXPECT_FALSE(item.value("done").toBool());

    const QDateTime lunch = pantry::Date::with(pantry::Date::today().addDays(3), 12, 0);
    runOtherProgram({calendars->folder(), "add", "Nimo", isoWithOffset(lunch)});
    calendars->reload();
    ASSERT_TRUE(waitFor([planner] {
        for (const PlanEntry& entry : planner->snapshot().itemIdentifiers())
            if (entry->event && entry->event->title == u"Curry")
                return entry->event->startDate == pantry::Date::with(pantry::Date::today().addDays(3), 12, 0);
        return false;
    })) << "the other program's meal shows in the plan";
    delete planner;
    delete groceries;
    pantry::Date::clearDayCache();
}

} // namespace
