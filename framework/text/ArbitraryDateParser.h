#pragma once

#include "framework/text/CharacterSet.h"

#include <QDateTime>
#include <QHash>
#include <QString>
#include <QStringList>
#include <QTimeZone>
#include <mutex>
#include <optional>

namespace pantry {

// Reads dates written in the many shapes feeds use ("Tue, 05 Mar 2024 10:30:00 +0100",
// "2024-03-05T10:30:00Z", "March 5th, 2024 at 7:45 pm") without being told the format.
// Numeric dates read day first ("03/05/2024" is 3 May); nothing before 1970 is read.
class ArbitraryDateParser {
public:
    enum TokenType : int {
        Unknown = 0,
        TimezoneAbbreviation = 1,
        TimezoneValue = 2,
        TimeValue = 3,
        EuropeanDate = 4,
        AmericanDate = 5,
        DotDate = 6,
        Iso8601 = 7,
        Meridiem = 8,
        Month = 9,
        Day = 10,
        Number = 11,
    };

    ArbitraryDateParser();

    // Seconds since 1970 UTC as a date; nothing when the text holds no date after 1970.
    std::optional<QDateTime> dateFromString(const QString& text);
    // Seconds since 1970 UTC, or -1 when the tokens hold no date.
    double timeIntervalSince1970ForTokens(const QList<QStringView>& tokens) const;
    TokenType typeForToken(QStringView token) const;
    double timeIntervalForTimezoneString(QStringView token) const;
    double timeIntervalForTimezoneValue(QStringView token) const;
    double timeIntervalForTimeValue(QStringView token) const;
    // Seconds since 1970 of 00:00 UTC of a numeric date, read day first.
    double dateIntervalSince1970ForEuropeanDateString(QStringView token, QStringView separator) const;
    double dateIntervalSince1970ForEuropeanDateString(QStringView token) const;
    double dateIntervalSince1970ForAmericanDateString(QStringView token) const;
    double dateIntervalSince1970ForDotDateString(QStringView token) const;

    QHash<QString, int> timezoneValues;
    CharacterSet timeValueCharacterSet;
    CharacterSet europeanDateValueCharacterSet;
    CharacterSet americanDateValueCharacterSet;
    CharacterSet dotDateValueCharacterSet;
    CharacterSet iso8601CharacterSet;
    CharacterSet iso8601TimeAndTimezoneValueCharacterSet;
    QStringList postMeridiemTokens;
    QStringList anteMeridiemTokens;
    QHash<QString, int> monthTokens;
    QStringList dayTokens;
    CharacterSet decimalCharacterSet;
    // The time zone whose calendar year a date without a year falls in.
    QTimeZone calendar;

private:
    double iso8601Interval(QStringView token) const;
    int currentYear() const;

    std::mutex mutex_;
};

namespace String {
// The shared parser, made once.
ArbitraryDateParser& dateParser();
// The text read by the shared parser.
std::optional<QDateTime> date(const QString& text);
} // namespace String

} // namespace pantry
