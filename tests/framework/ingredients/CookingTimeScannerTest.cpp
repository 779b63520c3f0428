/*
 * Checks the scanner that finds cooking times in running text: where each one lies, its length in
 * seconds, its format pattern and its unit. Every test but the last passes a text and the full
 * list of expected finds to expectDurations(), so an extra find fails as surely as a missing one.
 * The cases go from single times through ranges and joined times to texts that hold no time, and
 * end with a very long input.
 */
#include "framework/ingredients/CookingTimeScanner.h"

#include <gtest/gtest.h>

using namespace pantry;

namespace {

struct Found {
    qsizetype location;
    qsizetype length;
    qint64 seconds;
    const char16_t* format; // nullptr: not checked
    const char16_t* unit;
};

void expectDurations(const QString& text, std::initializer_list<Found> expected)
{
    const auto found = String::durations(text);
    // The sizes must match before the loop indexes into the result. A failed ASSERT leaves only
    // this helper, so the calling test goes on with its next text.
    ASSERT_EQ(found.size(), qsizetype(expected.size())) << text.toStdString();
    qsizetype i = 0;
    for (const auto& e : expected) {
        const auto& d = found[i++];
        EXPECT_EQ(d.range, (NSRange{e.location, e.length})) << text.toStdString();
        EXPECT_EQ(d.string, text.mid(e.location, e.length)) << text.toStdString();
        EXPECT_EQ(d.seconds, e.seconds) << text.toStdString();
        if (e.format) {
            EXPECT_EQ(d.format, QString::fromUtf16(e.format)) << text.toStdString();
        }
        if (e.unit) {
            EXPECT_EQ(d.unit, QString::fromUtf16(e.unit)) << text.toStdString();
        }
    }
}

} // namespace

TEST(CookingTimeScanner, NumbersAndWords)
{
    // In the format, "d" stands for the digits and "a" for the unit, with the space kept; 25
    // minutes are 25 * 60 = 1500 seconds.
    expectDurations(u"Bake 25 minutes"_qs, {{5, 10, 1500, u"d a", u"minutes"}});
    expectDurations(u"25min"_qs, {{0, 5, 1500, u"da", u"min"}});
    // The dot after "Min" belongs to neither the range nor the unit.
    expectDurations(u"25 Min. stirring"_qs, {{0, 6, 1500, nullptr, u"Min"}});
    // Taking the length from the text itself demands that the whole text is one find, whichever
    // way 1.5 hours is written.
    for (const auto* text : {u"1.5 hours", u"1,5 Stunden", u"1 1/2 hours", u"1½ hours", u"1 ½ hours"})
        expectDurations(QString::fromUtf16(text), {{0, QString::fromUtf16(text).size(), 5400, nullptr, nullptr}});
    expectDurations(u"½ hour"_qs, {{0, 6, 1800, u"v a", nullptr}});
    expectDurations(u"2 Std. ruhen"_qs, {{0, 5, 7200, nullptr, nullptr}});
    expectDurations(u"5 s"_qs, {{0, 3, 5, nullptr, nullptr}});
    expectDurations(u"3 m"_qs, {{0, 3, 180, nullptr, nullptr}});
    expectDurations(u"30 sec"_qs, {{0, 6, 30, nullptr, nullptr}});
    expectDurations(u"1 ora"_qs, {{0, 5, 3600, nullptr, nullptr}});
    expectDurations(u"2 heures"_qs, {{0, 8, 7200, nullptr, nullptr}});
}

TEST(CookingTimeScanner, RangesCountTheirFirstNumber)
{
    for (const auto* text : {u"10-15 minutes", u"10 - 15 minutes", u"10–15 minutes", u"10 bis 15 Minuten",
                             u"10 a 15 minuti", u"10 à 15 minutes", u"10 a\u0300 15 minutes", u"10 to 15 minutes"})
        expectDurations(QString::fromUtf16(text), {{0, QString::fromUtf16(text).size(), 600, nullptr, nullptr}});
    // The word "to" appears in the format as "-", just like a written dash.
    expectDurations(u"10 to 15 minutes"_qs, {{0, 16, 600, u"d - d a", nullptr}});
    expectDurations(u"1.5-2 hours"_qs, {{0, 11, 5400, nullptr, nullptr}});
}

TEST(CookingTimeScanner, Joins)
{
    // The joined time adds up to 3600 + 1200 = 4800 seconds and reports the unit of its first
    // part.
    expectDurations(u"Simmer 10 to 15 minutes, then 1 hour 20 minutes."_qs,
                    {{7, 16, 600, nullptr, nullptr}, {30, 17, 4800, u"d a d a", u"hour"}});
    expectDurations(u"1h30min"_qs, {{0, 7, 5400, u"da da", u"h"}});
    expectDurations(u"1 Stunde 30 Minuten"_qs, {{0, 19, 5400, nullptr, nullptr}});
    expectDurations(u"2 min 30 sec"_qs, {{0, 12, 150, nullptr, nullptr}});
    expectDurations(u"1 hour, 30 minutes"_qs, {{0, 6, 3600, nullptr, nullptr}, {8, 10, 1800, nullptr, nullptr}});
    // A join takes two parts at the most, so the seconds become a find of their own.
    expectDurations(u"1 hour 20 minutes 30 seconds"_qs,
                    {{0, 17, 4800, nullptr, nullptr}, {18, 10, 30, nullptr, nullptr}});
    // A range does not join with the time after it, nor does a smaller unit with a larger one that
    // follows.
    expectDurations(u"1-2 hours 30 minutes"_qs, {{0, 9, 3600, nullptr, nullptr}, {10, 10, 1800, nullptr, nullptr}});
    expectDurations(u"30 minutes 1 hour"_qs, {{0, 10, 1800, nullptr, nullptr}, {11, 6, 3600, nullptr, nullptr}});
}

TEST(CookingTimeScanner, WhatIsNoTime)
{
    for (const auto* text : {u"10-minute timer", u"10 minutes-ish", u"Step 2: bake", u"½ sec", u"no digits here",
                             u"٣ minutes", u"", u"1/0 hours", u"0/0 hours", u"99999999999999999999 hours", u"2 apples"})
        expectDurations(QString::fromUtf16(text), {});
    // A failed start does not end the scan: it finds "5 sec" inside "1.5 sec", and "3.1 hours"
    // (3.1 * 3600 = 11160 seconds) inside "5.3.1 hours".
    expectDurations(u"1.5 sec"_qs, {{2, 5, 5, nullptr, nullptr}});
    expectDurations(u"5.3.1 hours"_qs, {{2, 9, 11160, nullptr, nullptr}});
    expectDurations(u"1/0 hours, then 5 minutes"_qs, {{16, 9, 300, nullptr, nullptr}});
}

TEST(CookingTimeScanner, LongTextsStayLinear)
{
    QString text;
    // These 200,000 characters of broken numbers, and the 200,000 digits after them, would make a
    // scanner that rereads its input from every position run very long. The assertions themselves
    // only check that ranges stay inside the text.
    for (int i = 0; i < 20000; ++i)
        text += u"1/2/3.4,5 "_qs;
    text += QString(200000, u'7') + u" minutes"_qs;
    const auto found = String::durations(text);
    for (const auto& d : found)
        EXPECT_LE(d.range.end(), text.size());
}
