/*
 * Splits seconds into hours, minutes and seconds, writes them as a label and as a timer, and
 * formats counts with digit grouping. The counting test switches the process-wide default locale
 * between calls to show that formatting follows it, and restores it last.
 */
#include "framework/text/Durations.h"

#include "tests/support/Printers.h"

#include <QLocale>
#include <gtest/gtest.h>

using namespace pantry;

TEST(Durations, SplitsAndWritesSeconds)
{
    struct Case {
        qint64 seconds;
        Int::Duration parts;
        QString string;
        QString timer;
    };
    // 3725 is 3600 + 2 * 60 + 5. Timer parts are not padded, and the hour is left out when it is
    // 0. Division truncates toward zero, so -90 splits into -1 minute and -30 seconds; the label
    // then falls back to "0s" while the timer keeps both signs.
    const std::vector<Case> cases = {
        {3725, {1, 2, 5}, "1h 2m 5s", "1:2:5"}, {600, {0, 10, 0}, "10m", "10:0"},    {0, {0, 0, 0}, "0s", "0:0"},
        {7200, {2, 0, 0}, "2h", "2:0:0"},       {-90, {0, -1, -30}, "0s", "-1:-30"},
    };
    for (const auto& c : cases) {
        const auto d = Int::duration(c.seconds);
        EXPECT_EQ(d, c.parts) << c.seconds;
        EXPECT_EQ(d.string(), c.string) << c.seconds;
        EXPECT_EQ(d.timerString(), c.timer) << c.seconds;
    }
}

TEST(Durations, CountsInTheUsersLocale)
{
    // A default-constructed QLocale copies the current default, so this must come before the first
    // setDefault.
    const QLocale saved;
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    EXPECT_EQ(Int::localizedString(1234567), "1,234,567");
    EXPECT_EQ(Int::itemsNamed(1, "recipe", "recipes"), "1 recipe");
    // Both 1 and -1 take the singular. Zero takes the plural unless a text of its own is passed.
    EXPECT_EQ(Int::itemsNamed(-1, "recipe", "recipes"), "-1 recipe");
    EXPECT_EQ(Int::itemsNamed(0, "recipe", "recipes", QString("No recipes")), "No recipes");
    EXPECT_EQ(Int::itemsNamed(0, "recipe", "recipes"), "0 recipes");
    EXPECT_EQ(Int::itemsNamed(2000, "recipe", "recipes"), "2,000 recipes");
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    EXPECT_EQ(Int::localizedString(1234567), "1.234.567");
    QLocale::setDefault(saved);
}
