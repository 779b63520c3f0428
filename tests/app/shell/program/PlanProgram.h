#pragma once

#include "app/planning/CalendarContent.h"
#include "app/planning/CalendarController.h"
#include "app/planning/PlannedRecipeScreen.h"
#include "framework/model/DateTime.h"
#include "framework/services/Planning.h"
#include "platform/calendar/EventStore.h"
#include "tests/app/shell/program/WholeProgram.h"
#include "tests/support/TempFolder.h"

namespace nimo::test {

// The whole program with its meal plan in a calendar file of the test's own, access given.
class PlanProgram : public WholeProgram {
protected:
    void SetUp() override
    {
        pantry::Planning::replaceShared(std::make_unique<pantry::Planning>(
            platform::EventStore::make(calendars.file(QStringLiteral("Calendars")))));
        WholeProgram::SetUp();
        if (HasFatalFailure())
            return;
        ASSERT_TRUE(waitFor([] { return pantry::Planning::shared().granted(); }));
    }

    void TearDown() override
    {
        WholeProgram::TearDown();
        pantry::Planning::replaceShared(nullptr);
    }

    static QDateTime today() { return pantry::Date::day(QDateTime::currentDateTime()); }
    static CalendarController* plan() { return static_cast<CalendarContent&>(Content::calendar()).calendar(); }
    static PlannedRecipeScreen* meal() { return static_cast<CalendarContent&>(Content::calendar()).recipe(); }

    // The Plan section in front with its meals listed, the meal that covers it in the narrow
    // window closed with its round button.
    void showPlan()
    {
        Content::setCurrent(Content::calendar());
        settle();
        if (meal()->isPushedOverLayout())
            QTest::mouseClick(meal()->closeButton(), Qt::LeftButton);
        ASSERT_TRUE(waitFor([] { return plan() && plan()->isVisible() && plan()->isReady(); }));
        settle();
    }

    TempFolder calendars;
};

} // namespace nimo::test
