#include "framework/text/StringHelpers.h"

#include "framework/text/CharacterBoundaries.h"

#include <QCollator>
#include <QLocale>
#include <QMap>
#include <algorithm>
#include <cmath>
#include <limits>

namespace pantry {

namespace String {

namespace {
// The UTF-16 index at which the character with the given offset starts, or the text's size.
qsizetype characterIndex(const QString& text, qsizetype offset)
{
    if (offset <= 0)
        return 0;
    CharacterBoundaries characters(text);
    qsizetype position = 0;
    for (qsizetype i = 0; i < offset && position < text.size(); ++i)
        position = characters.next(position);
    return position;
}

bool isDecimalDigit(char32_t c)
{
    return CharacterSet::decimalDigits().contains(c);
}

// Pieces of a text between separators, empty pieces dropped.
template<typename IsSeparator> QStringList piecesBetween(QStringView text, IsSeparator isSeparator)
{
    QStringList pieces;
    QString current;
    for (char32_t c : text.toUcs4()) {
        if (isSeparator(c)) {
            if (!current.isEmpty())
                pieces << current;
            current.clear();
        } else {
            current.append(QString::fromUcs4(&c, 1));
        }
    }
    if (!current.isEmpty())
        pieces << current;
    return pieces;
}

// Keys are what stands between numbers, values what stands between designator letters.
QHash<QString, QString> designatorSplit(QStringView part, QStringView designators)
{
    QHash<QString, QString> map;
    if (part.isEmpty())
        return map;
    const QStringList values =
        piecesBetween(part, [&](char32_t c) { return c < 0x10000 && designators.contains(QChar(char16_t(c))); });
    const QStringList keys = piecesBetween(part, [](char32_t c) { return c == '.' || isDecimalDigit(c); });
    if (keys.size() != values.size())
        return map;
    for (qsizetype i = 0; i < keys.size(); ++i)
        map.insert(keys[i], values[i]);
    return map;
}

std::optional<qint64> component(const QHash<QString, QString>& map, const QString& key)
{
    auto found = map.constFind(key);
    if (found == map.constEnd())
        return std::nullopt;
    return integerValue(*found);
}

std::optional<qint64> weekDays(const QString& value)
{
    if (value.isEmpty())
        return std::nullopt;
    bool ok = false;
    const double weeks = QLocale::c().toDouble(value, &ok);
    if (!ok)
        return std::nullopt;
    const double days = std::trunc(weeks * 7);
    if (!std::isfinite(days) || days >= 9223372036854775808.0 || days < -9223372036854775808.0)
        return std::nullopt;
    return qint64(days);
}
} // namespace

QStringView trimmingView(QStringView text, const CharacterSet& set)
{
    qsizetype start = 0, end = text.size();
    auto scalarAt = [&](qsizetype i, bool forward) -> std::pair<char32_t, int> {
        const QChar c = text[i];
        if (forward && c.isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate())
            return {QChar::surrogateToUcs4(c, text[i + 1]), 2};
        if (!forward && c.isLowSurrogate() && i > 0 && text[i - 1].isHighSurrogate())
            return {QChar::surrogateToUcs4(text[i - 1], c), 2};
        return {c.unicode(), 1};
    };
    while (start < end) {
        auto [c, n] = scalarAt(start, true);
        if (!set.contains(c))
            break;
        start += n;
    }
    while (end > start) {
        auto [c, n] = scalarAt(end - 1, false);
        if (!set.contains(c))
            break;
        end -= n;
    }
    return text.mid(start, end - start);
}

QString trimming(QStringView text, const CharacterSet& set)
{
    return trimmingView(text, set).toString();
}

QString trimmed(QStringView text)
{
    return trimming(text, CharacterSet::whitespacesAndNewlines());
}

bool isBlank(const std::optional<QString>& text)
{
    return !text || trimmed(*text).isEmpty();
}

bool empty(QStringView text)
{
    for (QChar c : text) {
        if (!CharacterSet::whitespacesAndNewlines().contains(c.unicode()))
            return false;
    }
    return true;
}

bool notEmpty(QStringView text)
{
    return !empty(text);
}

QString substringFrom(const QString& text, qsizetype offset)
{
    return text.mid(characterIndex(text, offset));
}

QString substringTo(const QString& text, qsizetype offset)
{
    return text.left(characterIndex(text, offset));
}

const CharacterSet& trimmedTitleSet()
{
    static const CharacterSet set =
        CharacterSet::whitespacesAndNewlines().united(CharacterSet(u"\u25A2\u2022-\u2013:#)"));
    return set;
}

QString comparableTitle(QStringView text)
{
    return lookupForm(trimming(text, trimmedTitleSet()));
}

std::optional<QString> identifiableUrlString(const QString& text)
{
    const QString lower = text.toLower();
    if (!lower.startsWith(u"http://") && !lower.startsWith(u"https://"))
        return std::nullopt;
    QString rest = text;
    const qsizetype separator = text.indexOf(u"://");
    if (separator >= 0)
        rest = text.mid(separator + 3);
    if (rest.startsWith(u"www."))
        rest = rest.mid(4);
    qsizetype start = 0, end = rest.size();
    while (start < end && rest[start] == u'/')
        ++start;
    while (end > start && rest[end - 1] == u'/')
        --end;
    return rest.mid(start, end - start);
}

qint64 leadingInteger(QStringView text)
{
    qsizetype i = 0;
    while (i < text.size() && text[i].isSpace())
        ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == u'+' || text[i] == u'-')) {
        negative = text[i] == u'-';
        ++i;
    }
    qint64 value = 0;
    for (; i < text.size() && text[i] >= u'0' && text[i] <= u'9'; ++i) {
        const int digit = text[i].unicode() - u'0';
        if (value > (std::numeric_limits<qint64>::max() - digit) / 10)
            return negative ? std::numeric_limits<qint64>::min() : std::numeric_limits<qint64>::max();
        value = value * 10 + digit;
    }
    return negative ? -value : value;
}

bool readsAsInteger(const QString& text)
{
    return QString::number(leadingInteger(text)) == text;
}

bool hasLetterOrNumber(QStringView text)
{
    for (const char32_t c : text.toUcs4()) {
        if (QChar::isLetterOrNumber(c))
            return true;
    }
    return false;
}

qsizetype letterRunEnd(QStringView text, qsizetype from)
{
    qsizetype end = from;
    while (end < text.size()) {
        const QChar c = text[end];
        if (c.isHighSurrogate() && end + 1 < text.size() && text[end + 1].isLowSurrogate()) {
            const char32_t scalar = QChar::surrogateToUcs4(c, text[end + 1]);
            if (!QChar::isLetter(scalar) && !(end > from && QChar::isMark(scalar)))
                break;
            end += 2;
        } else if (c.isLetter() || (end > from && c.isMark())) {
            ++end;
        } else {
            break;
        }
    }
    return end;
}

QString lookupForm(QStringView word)
{
    const bool marks =
        std::any_of(word.begin(), word.end(), [](QChar c) { return c.unicode() >= 0x300 && c.isMark(); });
    return marks ? word.toString().normalized(QString::NormalizationForm_C).toLower() : word.toString().toLower();
}

int graphemeCount(const QString& text, int enough)
{
    CharacterBoundaries characters(text);
    int count = 0;
    for (qsizetype position = 0; count < enough && position < text.size(); position = characters.next(position))
        ++count;
    return count;
}

std::optional<qint64> integerValue(QStringView text)
{
    qsizetype i = 0;
    bool negative = false;
    if (i < text.size() && (text[i] == u'+' || text[i] == u'-')) {
        negative = text[i] == u'-';
        ++i;
    }
    if (i == text.size())
        return std::nullopt;
    qint64 value = 0;
    for (; i < text.size(); ++i) {
        const char16_t c = text[i].unicode();
        if (c < '0' || c > '9')
            return std::nullopt;
        const int digit = c - '0';
        if (negative) {
            if (value < (std::numeric_limits<qint64>::min() + digit) / 10)
                return std::nullopt;
            value = value * 10 - digit;
        } else {
            if (value > (std::numeric_limits<qint64>::max() - digit) / 10)
                return std::nullopt;
            value = value * 10 + digit;
        }
    }
    return value;
}

std::optional<DateComponents> durationFrom8601String(const QString& text)
{
    if (!text.startsWith(u'P'))
        return std::nullopt;
    DateComponents components;
    const QString rest = text.mid(1);
    if (rest.contains(u'W')) {
        const auto map = designatorSplit(rest, u"W");
        auto week = map.constFind(QStringLiteral("W"));
        if (week != map.constEnd())
            components.day = weekDays(*week);
        return components;
    }
    const qsizetype t = rest.indexOf(u'T');
    const QString datePart = t < 0 ? QString() : rest.left(t);
    const QString timePart = t < 0 ? rest : rest.mid(t + 1);
    const auto date = designatorSplit(datePart, u"YMD");
    components.day = component(date, QStringLiteral("D"));
    components.month = component(date, QStringLiteral("M"));
    components.year = component(date, QStringLiteral("Y"));
    const auto time = designatorSplit(timePart, u"DHMS");
    components.second = component(time, QStringLiteral("S"));
    components.minute = component(time, QStringLiteral("M"));
    components.hour = component(time, QStringLiteral("H"));
    // Without a "T" the whole rest was read as a time; its days ("P2D") are still days.
    if (t < 0)
        components.day = component(time, QStringLiteral("D"));
    return components;
}

std::optional<QString> durationStringFrom8601String(const QString& text)
{
    const auto components = durationFrom8601String(text);
    if (!components)
        return std::nullopt;
    QStringList parts;
    __int128 hours = __int128(components->day.value_or(0)) * 24 + components->hour.value_or(0);
    __int128 minutes = components->minute.value_or(0);
    // Seconds count to the nearest minute, carried into hours; without them the minutes stay
    // as written ("PT90M" is 90 minutes).
    if (components->second.value_or(0) > 0) {
        const __int128 total = (hours * 3600 + minutes * 60 + *components->second + 30) / 60;
        hours = total / 60;
        minutes = total % 60;
    }
    if (hours >= 1 && hours <= std::numeric_limits<qint64>::max())
        parts << QString::number(qint64(hours)) + u'h';
    if (minutes >= 1 && minutes <= std::numeric_limits<qint64>::max())
        parts << QString::number(qint64(minutes)) + QStringLiteral("min");
    return parts.join(u' ');
}

bool isUUID(QStringView text)
{
    if (text.size() < 36)
        return false;
    for (qsizetype i = 0; i < 36; ++i) {
        const char16_t c = text[i].unicode();
        if (i == 8 || i == 13 || i == 18 || i == 23) {
            if (c != u'-')
                return false;
        } else if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'))) {
            return false;
        }
    }
    return true;
}

QStringList sortedUnique(const QStringList& texts)
{
    QSet<QString> seen;
    QStringList kept;
    for (const QString& text : texts) {
        const QString lower = text.toLower();
        if (seen.contains(lower))
            continue;
        seen.insert(lower);
        kept << text;
    }
    QCollator collator;
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    std::stable_sort(kept.begin(), kept.end(),
                     [&](const QString& a, const QString& b) { return collator.compare(a, b) < 0; });
    return kept;
}

} // namespace String

namespace Character {

namespace {
struct Fraction {
    char16_t character;
    double value;
};
constexpr Fraction kFractions[] = {
    {u'\u00BC', 1.0 / 4}, {u'\u00BD', 1.0 / 2}, {u'\u00BE', 3.0 / 4},  {u'\u2153', 1.0 / 3}, {u'\u2154', 2.0 / 3},
    {u'\u2155', 1.0 / 5}, {u'\u2156', 2.0 / 5}, {u'\u2157', 3.0 / 5},  {u'\u2158', 4.0 / 5}, {u'\u2159', 1.0 / 6},
    {u'\u215A', 5.0 / 6}, {u'\u215B', 1.0 / 8}, {u'\u215C', 3.0 / 8},  {u'\u215D', 5.0 / 8}, {u'\u215E', 7.0 / 8},
    {u'\u2150', 1.0 / 7}, {u'\u2151', 1.0 / 9}, {u'\u2152', 1.0 / 10},
};
} // namespace

const QSet<QChar>& vulgarFractions()
{
    static const QSet<QChar> set = [] {
        QSet<QChar> s;
        for (const Fraction& f : kFractions)
            s.insert(QChar(f.character));
        return s;
    }();
    return set;
}

const QHash<QChar, double>& vulgarFractionValues()
{
    static const QHash<QChar, double> values = [] {
        QHash<QChar, double> v;
        for (const Fraction& f : kFractions)
            v.insert(QChar(f.character), f.value);
        return v;
    }();
    return values;
}

bool isVulgarFraction(QChar character)
{
    return vulgarFractions().contains(character);
}

bool isVulgarFraction(QStringView character)
{
    return character.size() == 1 && isVulgarFraction(character[0]);
}

std::optional<QString> vulgarFraction(int numerator, int denominator)
{
    static const QMap<std::pair<int, int>, QString> known = {
        {{1, 2}, QStringLiteral("\u00BD")}, {{1, 3}, QStringLiteral("\u2153")}, {{2, 3}, QStringLiteral("\u2154")},
        {{1, 4}, QStringLiteral("\u00BC")}, {{3, 4}, QStringLiteral("\u00BE")},
    };
    auto found = known.constFind({numerator, denominator});
    if (found == known.constEnd())
        return std::nullopt;
    return *found;
}

bool isLetter(QStringView character)
{
    for (qsizetype i = 0; i < character.size(); ++i) {
        const bool first = i == 0;
        char32_t scalar = character[i].unicode();
        if (character[i].isHighSurrogate() && i + 1 < character.size() && character[i + 1].isLowSurrogate()) {
            scalar = QChar::surrogateToUcs4(character[i], character[i + 1]);
            ++i;
        }
        if (!QChar::isLetter(scalar) && (first || !QChar::isMark(scalar)))
            return false;
    }
    return !character.isEmpty();
}

bool continuesLetter(QChar unit)
{
    return unit.isLetter() || unit.isMark();
}

} // namespace Character

} // namespace pantry
