/*
 * Reads a point in time from free text by sorting its tokens into kinds instead of matching whole
 * formats. dateFromString() splits the text; timeIntervalSince1970ForTokens() trims and classifies
 * each token and lets it set the zone, the time, the date or the month, or join a list of bare
 * numbers. The result is date plus time minus zone, in seconds since 1970, with -1 for "no date".
 * An ISO 8601 token is split up and sent through the same pass again, and numeric dates share one
 * reader that is given the separator. The lookup tables are filled in the constructor.
 */
#include "framework/text/ArbitraryDateParser.h"

#include "framework/text/StringHelpers.h"

#include <QLocale>
#include <QVarLengthArray>
#include <algorithm>
#include <cmath>

namespace pantry {

namespace {
constexpr double kDay = 86400;
constexpr double kHalfDay = 43200;
// Years beyond this are out of any calendar arithmetic we do; they still give far dates.
constexpr qint64 kYearLimit = 1'000'000'000;

// Offsets are seconds east of UTC and are subtracted from the local time: "PST" at -28800 turns
// 10:00 into 18:00 UTC.
struct Zone {
    int offset;
    const char* abbreviations;
};

constexpr Zone kZones[] = {
    {-43200, "Y"},
    {-39600, "NUT SST X"},
    {-32400, "AKST GAMT HADT HNY MART V"},
    {-28800, "AKDT HAY HNP PST PT U"},
    {-25200, "HAP HNR MST PDT T"},
    {-21600, "CST EAST GALT HAR HNC MDT S"},
    {-18000, "COT EASST ECT EST ET HAC HNE PET R"},
    {-14400, "AMT AST BOT CDT CLT EDT FKT GYT HAE HLV HNA PYT Q VET"},
    {-10800, "ADT AMST ART BRT CLST FKST GFT HAA HNT NST P PMST PYST SRT UYT WGT"},
    {-7200, "BRST FNT HAT NDT O PMDT UYST WGST"},
    {-3600, "AZOT CVT EGT N"},
    {0, "AZOST ChST CKT EGST GMT HAST K LHST PGT TAHT TKT VLAT W WET WT YAKST YAPT Z"},
    {3600, "A BST CET WAT WEST WST"},
    {7200, "B CAT CEST EET IST SAST WAST"},
    {10800, "C EAT EEST IDT IRST MSK"},
    {14400, "AZT D GET GST IRDT KUYT MSD MUT RET SAMT SCT"},
    {16200, "AFT"},
    {18000, "AQTT AZST E MAWT MVT PKT TFT TJT TMT UZT YEKT"},
    {20700, "NPT"},
    {21600, "ALMT BTT CCT F IOT KGT MMT NOVT OMST YEKST"},
    {25200, "CXT DAVT G HOVT ICT KRAT NOVST OMSST WIB"},
    {28800, "BNT CAST H HKT IRKT KRAST MYT PHT SGT ULAT WITA"},
    {32400, "I IRKST JST KST PWT TLT WDT WIT YAKT"},
    {39600, "L LHDT MAGT NCT NFT PONT SBT VLAST VUT"},
    {43200, "ANAST ANAT FJT GILT M MAGST MHT NZST PETST PETT TVT WFT"},
    {45900, "CHAST"},
    {46800, "FJST NZDT PHOT"},
    {49500, "CHADT"},
    {50400, "LINT"},
};

// The words are separated by single spaces and must be lower-case, since tokens are lowered before
// the lookup.
struct MonthWords {
    int month;
    const char* words;
};

constexpr MonthWords kMonths[] = {
    {1, "1月 enero jan januar january janvier"},
    {2, "2月 feb februar february febuary fév février"},
    {3, "3月 mar march mars marzo mrt mrz mär märz"},
    {4, "4月 abr apr april avr avril"},
    {5, "5月 mai may mayo"},
    {6, "6月 jui juin jun june juni"},
    {7, "7月 ju1 juil juillet jul juli july"},
    {8, "8月 agosto août aug august"},
    {9, "9月 sep sept september septembre set"},
    {10, "10月 oct october octobre okt oktober"},
    {11, "11月 nov november novembre"},
    {12, "12月 dec december dez dezember dic déc décembre"},
};

// Lower-cased forms are what the month and ordinal tables hold; the longest is "septembre".
constexpr qsizetype kLongestWord = 12;

bool isSeparator(QChar c)
{
    return c == u',' || CharacterSet::whitespacesAndNewlines().contains(c.unicode());
}

// These marks are cut from both ends of a token but kept inside it, so "Jan." is found as "Jan"
// while "5.3.2014" stays whole.
bool isTrimmed(QChar c)
{
    return c == u',' || c == u'.' || c == u';' || c == u'"';
}

QStringView trimmedToken(QStringView token)
{
    qsizetype start = 0, end = token.size();
    while (start < end && isTrimmed(token[start]))
        ++start;
    while (end > start && isTrimmed(token[end - 1]))
        --end;
    return token.mid(start, end - start);
}

// True when no character of the token is in the given set. Surrogate pairs are joined first so
// that they are tested as one character. An empty token fits every set.
bool fits(QStringView token, const CharacterSet& disqualifying)
{
    for (qsizetype i = 0; i < token.size(); ++i) {
        char32_t c = token[i].unicode();
        if (token[i].isHighSurrogate() && i + 1 < token.size() && token[i + 1].isLowSurrogate()) {
            c = QChar::surrogateToUcs4(token[i], token[i + 1]);
            ++i;
        }
        if (disqualifying.contains(c))
            return false;
    }
    return true;
}

// Gives the set of characters that rule a token out, which is the form fits() expects.
CharacterSet allExceptDigitsAnd(QStringView characters)
{
    return CharacterSet::decimalDigits().united(CharacterSet(characters)).inverted();
}

// Days from 1970-01-01 to a proleptic Gregorian date; the month may lie outside 1-12 and the
// day outside the month, as a lenient calendar resolves them.
double daysFromCivil(qint64 year, qint64 month, qint64 day)
{
    year = std::clamp(year, -kYearLimit, kYearLimit);
    month = std::clamp(month, -12 * kYearLimit, 12 * kYearLimit);
    // Months outside 1-12 are carried into the year, rounding down: month 13 is January of the
    // next year, month 0 December of the one before.
    qint64 zeroBasedMonth = month - 1;
    year += zeroBasedMonth >= 0 ? zeroBasedMonth / 12 : -((11 - zeroBasedMonth) / 12);
    qint64 m = ((zeroBasedMonth % 12) + 12) % 12 + 1;
    // Years are counted from March, which puts the leap day at the end and lets one formula give
    // the start of each month. For 1970-01-01 this gives year 1969, era 4 and day 135080 of the
    // era, and 4 * 146097 + 135080 - 719468 is 0.
    const qint64 y = m <= 2 ? year - 1 : year;
    const qint64 era = (y >= 0 ? y : y - 399) / 400;
    const qint64 yoe = y - era * 400;
    const qint64 doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5;
    const qint64 doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    // The day is added last and unchecked, so 31 February 2023 becomes 3 March. Unlike year and
    // month it is not clamped, and adding it as a double keeps a huge one from overflowing the
    // sum.
    return double(era * 146097 + doe - 719468) + double(day - 1);
}

double midnightUtc(qint64 year, qint64 month, qint64 day)
{
    return daysFromCivil(year, month, day) * kDay;
}

// A name written with combining accents is looked up composed; a token of more than twice the
// longest name's units is no name, however many accents it carries.
QString lowered(QStringView token)
{
    if (token.size() > 2 * kLongestWord)
        return QString();
    const QString form = String::lookupForm(token);
    return form.size() <= kLongestWord ? form : QString();
}
} // namespace

// The character sets hold what a token of that kind must not contain. The calendar takes the
// system's time zone once, when the parser is built.
ArbitraryDateParser::ArbitraryDateParser()
    : timeValueCharacterSet(allExceptDigitsAnd(u":.")),
      europeanDateValueCharacterSet(allExceptDigitsAnd(u"-")),
      americanDateValueCharacterSet(allExceptDigitsAnd(u"/")),
      dotDateValueCharacterSet(allExceptDigitsAnd(u".")),
      iso8601CharacterSet(allExceptDigitsAnd(u"-:+TZ.")),
      iso8601TimeAndTimezoneValueCharacterSet(allExceptDigitsAnd(u":+-.")),
      postMeridiemTokens({QStringLiteral("pm"), QStringLiteral("p.m.")}),
      anteMeridiemTokens({QStringLiteral("am"), QStringLiteral("a.m.")}),
      decimalCharacterSet(CharacterSet::decimalDigits().inverted()),
      calendar(QTimeZone::systemTimeZone())
{
    for (const Zone& zone : kZones) {
        for (const QString& name : QString::fromLatin1(zone.abbreviations).split(u' '))
            timezoneValues.insert(name, zone.offset);
    }
    // Month words are decoded as UTF-8 because of their accents and Japanese forms; the zone names
    // above are plain ASCII.
    for (const MonthWords& month : kMonths) {
        for (const QString& word : QString::fromUtf8(month.words).split(u' '))
            monthTokens.insert(word, month.month);
    }
    // The list must run from 1 to 31 without gaps, as a day's number is later derived from its
    // index plus one. 11 to 13 take "th", whereas 21 takes "st".
    for (int day = 1; day <= 31; ++day) {
        const int last = day % 10;
        const bool teen = day >= 11 && day <= 13;
        const char* suffix = teen ? "th" : last == 1 ? "st" : last == 2 ? "nd" : last == 3 ? "rd" : "th";
        dayTokens << QString::number(day) + QLatin1String(suffix);
    }
}

// The year is that of the system's zone at the time of the call, so around New Year it can differ
// from the UTC year.
int ArbitraryDateParser::currentYear() const
{
    return QDateTime::currentDateTimeUtc().toTimeZone(calendar).date().year();
}

std::optional<QDateTime> ArbitraryDateParser::dateFromString(const QString& text)
{
    // Held for the whole parse, so threads sharing the parser take turns.
    std::lock_guard lock(mutex_);
    QStringView rest(text);
    qsizetype start = 0, end = rest.size();
    while (start < end && isSeparator(rest[start]))
        ++start;
    while (end > start && isSeparator(rest[end - 1]))
        --end;
    rest = rest.mid(start, end - start);
    // The tokens are views into the caller's text and copy nothing, so they are valid only during
    // this call.
    QList<QStringView> tokens;
    qsizetype tokenStart = 0;
    for (qsizetype i = 0; i <= rest.size(); ++i) {
        if (i == rest.size() || isSeparator(rest[i])) {
            // Runs of separators give empty tokens, which nothing reads.
            if (i > tokenStart)
                tokens.append(rest.mid(tokenStart, i - tokenStart));
            tokenStart = i + 1;
        }
    }
    // The -1 for "no date" needs no test of its own, as the check below drops whatever is not
    // above zero, NaN included.
    const double seconds = timeIntervalSince1970ForTokens(tokens);
    // Anything at or before 1970, and anything a date cannot hold, is no date.
    if (!(seconds > 0) || seconds > 253402300799.0)
        return std::nullopt;
    return QDateTime::fromMSecsSinceEpoch(qint64(std::llround(seconds * 1000)), Qt::UTC);
}

// The first matching kind wins, so the order matters. The token must already be trimmed.
ArbitraryDateParser::TokenType ArbitraryDateParser::typeForToken(QStringView token) const
{
    // No abbreviation in the table is longer than five letters, so longer tokens skip the lookup.
    if (token.size() <= 5 && timezoneValues.contains(token.toString().toUpper()))
        return TimezoneAbbreviation;
    // Must come before the dash date: "-0500" consists of digits and a dash and would pass as one.
    if (token.startsWith(u'+') || token.startsWith(u'-'))
        return TimezoneValue;
    // A time needs a colon. "10:30:15.250" is one, but "10.30" goes on to be read as a dotted
    // date.
    if (token.contains(u':') && fits(token, timeValueCharacterSet))
        return TimeValue;
    if (token.contains(u'-') && fits(token, europeanDateValueCharacterSet))
        return EuropeanDate;
    if (token.contains(u'/') && fits(token, americanDateValueCharacterSet))
        return AmericanDate;
    if (token.contains(u'.') && fits(token, dotDateValueCharacterSet))
        return DotDate;
    // Date-times get this far because their "T" disqualifies them from the time and date kinds
    // above.
    if (token.contains(u'T') && fits(token, iso8601CharacterSet))
        return Iso8601;
    const QString lower = lowered(token);
    // Trimming has already taken the last dot from "p.m.", hence the forms without it.
    if (lower == u"pm" || lower == u"p.m." || lower == u"p.m" || lower == u"am" || lower == u"a.m." || lower == u"a.m")
        return Meridiem;
    if (monthTokens.contains(lower))
        return Month;
    if (dayTokens.contains(lower))
        return Day;
    if (!token.isEmpty() && fits(token, decimalCharacterSet))
        return Number;
    return Unknown;
}

// Tokens may come in nearly any order, and a later one of the same kind replaces the earlier. Bare
// numbers are only collected here and interpreted after the loop, once it is known whether a month
// was named.
double ArbitraryDateParser::timeIntervalSince1970ForTokens(const QList<QStringView>& tokens) const
{
    // A `date` of 0 means that none has been found yet; the code after the loop relies on this.
    double zone = 0, time = 0, date = 0;
    int month = 0;
    QVarLengthArray<qint64, 4> numbers;
    TokenType previous = Unknown;
    for (QStringView raw : tokens) {
        const QStringView token = trimmedToken(raw);
        if (token.isEmpty())
            continue;
        const TokenType type = typeForToken(token);
        switch (type) {
        case TimezoneAbbreviation:
            zone = timeIntervalForTimezoneString(token);
            break;
        case TimezoneValue:
            zone = timeIntervalForTimezoneValue(token);
            break;
        case TimeValue:
            time = timeIntervalForTimeValue(token);
            break;
        case EuropeanDate:
            date = dateIntervalSince1970ForEuropeanDateString(token);
            break;
        case AmericanDate:
            date = dateIntervalSince1970ForAmericanDateString(token);
            break;
        case DotDate:
            date = dateIntervalSince1970ForDotDateString(token);
            break;
        case Iso8601: {
            // A date-time without a date part ("T10:30") leaves the date unknown.
            const double interval = iso8601Interval(token);
            // The interval already includes the token's own time and zone, so it is more than a
            // midnight.
            if (interval != -1)
                date = interval;
            break;
        }
        case Meridiem: {
            // Noon and midnight hours are already right: "12:30 pm" is 12:30. "am" only
            // counts right after a time, as "am" is also an ordinary word in German.
            const bool afternoon = token[0].toLower() == u'p';
            // Works on the time read so far, so the time must come before its "pm": 3:30 is 12600,
            // and adding 43200 gives 55800, or 15:30. With "12:15 am", 44100 drops to 900.
            const double hour = std::floor(time / 3600);
            if (afternoon && hour < 12)
                time += kHalfDay;
            else if (!afternoon && previous == TimeValue && hour == 12)
                time -= kHalfDay;
            break;
        }
        case Month:
            month = monthTokens.value(lowered(token));
            break;
        case Day:
            // The index counts from zero, the days from one.
            numbers.append(dayTokens.indexOf(lowered(token)) + 1);
            break;
        case Number:
            numbers.append(String::leadingInteger(token));
            break;
        case Unknown:
            break;
        }
        previous = type;
    }
    // No complete date was seen, so it is put together from the month word and the bare numbers. A
    // month without any number is no date.
    if (date == 0) {
        if (month >= 1) {
            if (numbers.isEmpty())
                return -1;
            const qint64 x = numbers[0];
            qint64 day = x, year = currentYear();
            if (numbers.size() >= 2) {
                const qint64 y = numbers[1];
                // A first number above 31 can only be the year: "5 March 2014" and "2014 March 5"
                // both give day 5 of 2014.
                day = x <= 31 ? x : y;
                year = x <= 31 ? y : x;
                // Short years up to 31 fall in the 2000s and the rest in the 1900s: 14 becomes
                // 2014, 98 becomes 1998.
                if (year <= 31)
                    year += 2000;
                else if (year <= 99)
                    year += 1900;
            }
            date = midnightUtc(year, month, day);
        } else if (numbers.size() >= 3) {
            // Without a month word, three numbers are read as day, month and year: "5 3 2014" is 5
            // March.
            date = midnightUtc(numbers[2], numbers[1], numbers[0]);
        }
    }
    if (date == 0)
        return -1;
    return date + time - zone;
}

// Cuts at each "T" and "Z" and parses the pieces as ordinary tokens. "2014-03-05T10:30:00+02:00"
// becomes a date, "10:30:00" and "+02:00", which makes 08:30 UTC. As no piece keeps a "T", the
// second pass cannot come back here.
double ArbitraryDateParser::iso8601Interval(QStringView token) const
{
    QList<QStringView> parts;
    qsizetype start = 0;
    for (qsizetype i = 0; i <= token.size(); ++i) {
        // A "Z" is simply dropped, since the zone starts at 0, which is UTC. Empty pieces are
        // skipped by the token pass.
        if (i < token.size() && token[i] != u'T' && token[i] != u'Z')
            continue;
        const QStringView part = token.mid(start, i - start);
        start = i + 1;
        // Only a piece with a colon is searched for a sign; the dashes of a date must not be taken
        // for an offset.
        if (part.contains(u':') && fits(part, iso8601TimeAndTimezoneValueCharacterSet)) {
            qsizetype cut = 0;
            while (cut < part.size() && part[cut] != u'+' && part[cut] != u'-')
                ++cut;
            if (cut < part.size()) {
                parts.append(part.left(cut));
                parts.append(part.mid(cut));
                continue;
            }
        }
        parts.append(part);
    }
    return timeIntervalSince1970ForTokens(parts);
}

double ArbitraryDateParser::timeIntervalForTimezoneString(QStringView token) const
{
    return timezoneValues.value(token.toString().toUpper(), 0);
}

// Reads hours and minutes from one number. Division rounds toward zero, so both keep the sign:
// -530 gives -5 hours and -30 minutes, together -19800 seconds.
double ArbitraryDateParser::timeIntervalForTimezoneValue(QStringView token) const
{
    QString digits = token.toString();
    digits.remove(u':');
    const qint64 value = String::leadingInteger(digits);
    const qint64 hours = value / 100;
    // Zones reach from 12 hours behind UTC to 14 ahead ("+14:00"); larger values are seconds.
    if (hours >= -14 && hours <= 14)
        return double(hours * 3600 + (value - 100 * hours) * 60);
    return double(value);
}

double ArbitraryDateParser::timeIntervalForTimeValue(QStringView token) const
{
    QVarLengthArray<QStringView, 4> parts;
    qsizetype start = 0;
    for (qsizetype i = 0; i <= token.size(); ++i) {
        if (i == token.size() || token[i] == u':' || token[i] == u'.') {
            parts.append(token.mid(start, i - start));
            start = i + 1;
        }
    }
    if (parts.size() < 2)
        return 0;
    // Hours and minutes are always present here; seconds and their fraction are optional.
    // "10:30:15.25" gives 36000 + 1800 + 15 + 0.25.
    double seconds = double(String::leadingInteger(parts[0])) * 3600 + double(String::leadingInteger(parts[1])) * 60;
    if (parts.size() >= 3)
        seconds += double(String::leadingInteger(parts[2]));
    if (parts.size() >= 4) {
        bool ok = false;
        // The C locale expects a point as decimal sign, whatever the user's settings are.
        const double fraction = QLocale::c().toDouble(QStringLiteral("0.") + parts[3].toString(), &ok);
        if (ok)
            seconds += fraction;
    }
    // Takes off one day at most and leaves the date alone, so "24:30" counts as 00:30 of the same
    // date.
    if (seconds >= kDay)
        seconds -= kDay;
    return seconds;
}

double ArbitraryDateParser::dateIntervalSince1970ForEuropeanDateString(QStringView token, QStringView separator) const
{
    const QList<QStringView> parts = token.split(separator);
    // `a` is the day and `b` the month unless the test at the end swaps them. A shape that matches
    // no branch leaves all three at 0, which lies far before 1970 and is therefore rejected by
    // dateFromString().
    qint64 a = 0, b = 0, year = 0;
    if (parts.size() == 3) {
        // Four digits in front mean year, month, day, so the last part is the day.
        if (parts[0].size() == 4) {
            year = String::leadingInteger(parts[0]);
            a = String::leadingInteger(parts[2]);
            b = String::leadingInteger(parts[1]);
        } else if (parts[2].size() == 4) {
            a = String::leadingInteger(parts[0]);
            b = String::leadingInteger(parts[1]);
            year = String::leadingInteger(parts[2]);
        } else if (parts[2].size() == 2) {
            a = String::leadingInteger(parts[0]);
            b = String::leadingInteger(parts[1]);
            year = String::leadingInteger(parts[2]);
            year += year <= 31 ? 2000 : 1900;
        }
    } else if (parts.size() == 2) {
        a = String::leadingInteger(parts[0]);
        b = String::leadingInteger(parts[1]);
        // Day and month alone, as in "05.03.", whose final dot is trimmed beforehand, take the
        // current year.
        year = currentYear();
    }
    // The day comes first unless only the other order makes sense: "05-03-2014" is 5 March, but in
    // "03-25-2014" the 25 cannot be a month, so it is 25 March.
    const bool dayFirst = b <= 12 || a > 12;
    return midnightUtc(year, dayFirst ? b : a, dayFirst ? a : b);
}

double ArbitraryDateParser::dateIntervalSince1970ForEuropeanDateString(QStringView token) const
{
    return dateIntervalSince1970ForEuropeanDateString(token, u"-");
}

// Slashes follow the same day-first rule: "3/4/2014" is 3 April, and only a second part above 12,
// as in "3/25/2014", makes the first one the month.
double ArbitraryDateParser::dateIntervalSince1970ForAmericanDateString(QStringView token) const
{
    return dateIntervalSince1970ForEuropeanDateString(token, u"/");
}

double ArbitraryDateParser::dateIntervalSince1970ForDotDateString(QStringView token) const
{
    return dateIntervalSince1970ForEuropeanDateString(token, u".");
}

namespace String {
// Built on first use and then kept, so the tables are filled only once.
ArbitraryDateParser& dateParser()
{
    static ArbitraryDateParser parser;
    return parser;
}

std::optional<QDateTime> date(const QString& text)
{
    return dateParser().dateFromString(text);
}
} // namespace String

} // namespace pantry
