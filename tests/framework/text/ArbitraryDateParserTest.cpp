/*
 * Turns free-form date text into UTC times and checks the result against fixed ones, with an empty
 * optional where no date can be read. Two tables run whole texts through String::date, while a
 * third test asks the parser directly how it classifies single tokens and converts zones and times
 * to seconds. A last group feeds extreme text and only asks that the call returns. Expected values
 * go through one helper, so both sides of a comparison are in UTC.
 */
#include "framework/text/ArbitraryDateParser.h"

#include "tests/support/Printers.h"

#include <gtest/gtest.h>

using namespace pantry;

namespace {
// Builds an expected value from ISO text that carries no zone. The optional is filled even if the
// text cannot be parsed, so a mistyped literal would not stand for "no date".
std::optional<QDateTime> utc(const char* iso)
{
    QDateTime d = QDateTime::fromString(QString::fromLatin1(iso), Qt::ISODateWithMs);
    // Text without a zone is read as local time. Setting the spec keeps the clock reading and
    // changes only its zone, whereas a conversion would shift the hours on machines outside UTC.
    d.setTimeSpec(Qt::UTC);
    return d;
}
} // namespace

TEST(ArbitraryDateParser, ReadsTheFormsFeedsUse)
{
    // "Mar 5" names no year and is expected in the current one, so that row is built at run time.
    const int year = QDate::currentDate().year();
    const QString thisYear = QString::number(year);
    // Offsets are subtracted to reach UTC: 10:30 at +0100 becomes 09:30. Slashed dates are read
    // day first, so 05/03/2024 is 5 March, but 12/25/2023 has no month 25 and is read month first.
    // Days past the end of a month roll over: 31 Feb 2023 is three days after the 28th, giving 3
    // March. The first day of 1970 and a 1960 date both count as no date.
    const std::vector<std::pair<QString, std::optional<QDateTime>>> cases = {
        {"Tue, 05 Mar 2024 10:30:00 +0100", utc("2024-03-05T09:30:00")},
        {"Tue, 05 Mar 2024 10:30:00 GMT", utc("2024-03-05T10:30:00")},
        {"Tue, 05 Mar 2024 10:30:00 PST", utc("2024-03-05T18:30:00")},
        {"2024-03-05T10:30:00Z", utc("2024-03-05T10:30:00")},
        {"2024-03-05T10:30:00.250-05:00", utc("2024-03-05T15:30:00.250")},
        {"2024-03-05T10:30:00+01:00", utc("2024-03-05T09:30:00")},
        {"March 5th, 2024 at 7:45 pm", utc("2024-03-05T19:45:00")},
        {"March 5th, 2024 at 7:45 p.m.", utc("2024-03-05T19:45:00")},
        {"05.03.2024", utc("2024-03-05T00:00:00")},
        {"05-03-2024", utc("2024-03-05T00:00:00")},
        {"05/03/2024", utc("2024-03-05T00:00:00")},
        {"12/25/2023", utc("2023-12-25T00:00:00")},
        {"2024-03-05", utc("2024-03-05T00:00:00")},
        {"05/03/24", utc("2024-03-05T00:00:00")},
        {"5 Mar 24", utc("2024-03-05T00:00:00")},
        {"1999 June 10", utc("1999-06-10T00:00:00")},
        {"5. März 2024", utc("2024-03-05T00:00:00")},
        // Month names written with combining accents.
        {QStringLiteral("5. Ma\u0308rz 2024"), utc("2024-03-05T00:00:00")},
        {QStringLiteral("12 fe\u0301vrier 2024"), utc("2024-02-12T00:00:00")},
        {QStringLiteral("15 aou\u0302t 2024"), utc("2024-08-15T00:00:00")},
        {"Mar 5", utc((thisYear + "-03-05T00:00:00").toLatin1())},
        {"5 3 2024", utc("2024-03-05T00:00:00")},
        {"1ST Jan 2020", utc("2020-01-01T00:00:00")},
        {"31 Feb 2023", utc("2023-03-03T00:00:00")},
        {"5 3", std::nullopt},
        {"10:30", std::nullopt},
        {"yesterday", std::nullopt},
        {"1970-01-01", std::nullopt},
        {"Mar", std::nullopt},
        {"01/01/1960", std::nullopt},
        {"", std::nullopt},
        {"T10:30 -0500", std::nullopt},
    };
    for (const auto& [text, expected] : cases)
        EXPECT_EQ(String::date(text), expected) << text.toStdString();
}

TEST(ArbitraryDateParser, NoonMidnightAndFarZones)
{
    // 12 pm stays 12 and 12 am becomes 0. The German "am" before a day is no meridiem, so 12:30
    // stays. A zone can change the day: 10:00 at +14:00 is 20:00 the day before. A lone "a" acts
    // as a zone one hour ahead, and "+3600" also moves the time by just one hour.
    const std::vector<std::pair<QString, std::optional<QDateTime>>> cases = {
        {"2024-03-05 12:30 pm", utc("2024-03-05T12:30:00")},
        {"2024-03-05 12:30 am", utc("2024-03-05T00:30:00")},
        {"2024-03-05 7:30 AM", utc("2024-03-05T07:30:00")},
        {"2024-03-05 11:59 pm", utc("2024-03-05T23:59:00")},
        {"12:30 Uhr am 5. März 2024", utc("2024-03-05T12:30:00")},
        {"2024-03-05 10:00 +14:00", utc("2024-03-04T20:00:00")},
        {"2024-03-05 10:00 -1200", utc("2024-03-05T22:00:00")},
        {"2024-03-05 10:00 +05:30", utc("2024-03-05T04:30:00")},
        {"2024-03-05 10:00 +3600", utc("2024-03-05T09:00:00")},
        {"2024-03-05 10:00 a", utc("2024-03-05T09:00:00")},
    };
    for (const auto& [text, expected] : cases)
        EXPECT_EQ(String::date(text), expected) << text.toStdString();
}

TEST(ArbitraryDateParser, ClassifiesTokensAndReadsParts)
{
    ArbitraryDateParser parser;
    using T = ArbitraryDateParser;
    // The separator decides the kind of date: dashes give EuropeanDate, slashes AmericanDate and
    // dots DotDate, whichever part comes first. A date joined to a time by "T" is one Iso8601
    // token, while "T" alone is a zone abbreviation.
    const std::vector<std::pair<QString, T::TokenType>> types = {
        {"gmt", T::TimezoneAbbreviation},
        {"T", T::TimezoneAbbreviation},
        {"ChST", T::Unknown},
        {"+0100", T::TimezoneValue},
        {"10:30", T::TimeValue},
        {"2024-03-05", T::EuropeanDate},
        {"3/5", T::AmericanDate},
        {"5.3.24", T::DotDate},
        {"2024-03-05T10:30Z", T::Iso8601},
        {"P.M", T::Meridiem},
        {"Juillet", T::Month},
        {"3月", T::Month},
        {"22nd", T::Day},
        {"2024", T::Number},
        {"at", T::Unknown},
    };
    for (const auto& [token, type] : types)
        EXPECT_EQ(parser.typeForToken(token), type) << token.toStdString();
    // The table sizes are pinned, so adding or removing a zone or month name means changing these
    // counts too.
    EXPECT_EQ(parser.timezoneValues.size(), 206);
    EXPECT_EQ(parser.monthTokens.size(), 74);
    // 3 hours and 30 minutes are 10800 + 1800 = 12600 seconds, and the sign applies to the whole
    // sum.
    EXPECT_EQ(parser.timeIntervalForTimezoneValue(u"-0330"), -12600);
    // 25 hours are 90000 seconds; the expected value is that less one day of 86400.
    EXPECT_EQ(parser.timeIntervalForTimeValue(u"25:00"), 3600);
    EXPECT_EQ(parser.timeIntervalForTimeValue(u"10"), 0);
    EXPECT_DOUBLE_EQ(parser.timeIntervalForTimeValue(u"00:00:01.5"), 1.5);
}

TEST(ArbitraryDateParser, SurvivesHostileText)
{
    // The inputs hold numbers too large for 64 bits, the smallest 64-bit integer, a ten-digit
    // year, very long runs of separators or letters, and half of a surrogate pair. The returned
    // date is not compared.
    for (const QString& text :
         {QString("99999999999999999999 Mar 99999999999999999999"), QString("-9223372036854775808/-1/2024"),
          QString("9999999999-12-31"), QString(100000, u','), QString("T").repeated(1000), QString(QChar(0xDC00))})
        EXPECT_NO_FATAL_FAILURE(String::date(text));
}
