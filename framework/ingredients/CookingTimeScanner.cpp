/*
 * Finds the cooking times in a text and turns each into seconds. durations() walks the text once;
 * where a number may start, scanFrom() reads a bounded stretch and reduces it to a shape string
 * and its last word. cookingTime() accepts that only if the word is a time unit and the numbers
 * have known shapes, and joined() then merges neighbours such as hours and minutes. Positions stay
 * in UTF-16 units of the original text, so ranges can be cut straight from it.
 */
#include "framework/ingredients/CookingTimeScanner.h"

#include "framework/ingredients/Amount.h"
#include "framework/text/StringHelpers.h"

#include <QSet>
#include <cmath>

namespace pantry::String {

namespace {

// In a long run of digits every digit is a new start, so each scan has to be bounded for the total
// work to stay linear.
constexpr qsizetype kScanLimit = 100;

// Bit flags for what may come next in a scan. Accepted characters narrow the set, which is how
// "1/2/3" stops at its second slash.
enum Kind : unsigned { Digit = 1, Vulgar = 2, Point = 4, Slash = 8, Letter = 16, Space = 32 };
constexpr unsigned kFirst = Digit | Vulgar | Point | Slash | Letter | Space;

// The words are lower case, so a word has to be lowered before it is looked up.
struct TimeWords {
    QSet<QString> rangeWords{u"-"_qs, u"‒"_qs, u"–"_qs, u"—"_qs, u"to"_qs, u"bis"_qs, u"à"_qs, u"a"_qs};
    QSet<QString> hourWords{u"h"_qs,       u"hr"_qs,  u"hrs"_qs, u"hour"_qs, u"hours"_qs, u"stunde"_qs,
                            u"stunden"_qs, u"std"_qs, u"ora"_qs, u"ore"_qs,  u"heure"_qs, u"heures"_qs};
    QSet<QString> minuteWords{u"m"_qs,       u"min"_qs,     u"mins"_qs,   u"minute"_qs,
                              u"minutes"_qs, u"minuten"_qs, u"minuto"_qs, u"minuti"_qs};
    QSet<QString> secondWords{u"s"_qs,        u"sec"_qs, u"secs"_qs,    u"second"_qs,  u"seconds"_qs, u"sekunde"_qs,
                              u"sekunden"_qs, u"sek"_qs, u"secondo"_qs, u"secondi"_qs, u"seconde"_qs, u"secondes"_qs};
    // "d" is a run of digits, "v" a fraction character, "." a decimal point or comma: "1 1/2"
    // reads as "d d/d", "1½" as "dv". "3 4" gives "d d", which is not listed, so "3 4 min" is
    // refused from the 3 and found as "4 min" from the 4.
    QSet<QString> numberShapes{u"d"_qs, u"d.d"_qs, u"d/d"_qs, u"v"_qs, u"dv"_qs, u"d v"_qs, u"d d/d"_qs};
    QSet<QChar> vulgarFractions = Character::vulgarFractions();

    bool isTimeWord(const QString& w) const
    {
        return hourWords.contains(w) || minuteWords.contains(w) || secondWords.contains(w);
    }
};

const TimeWords& timeWords()
{
    static const TimeWords shared;
    return shared;
}

bool isDigit(QChar c)
{
    return c >= u'0' && c <= u'9';
}

// Dashes count as word characters so that "-" and "to" take the same path through scanFrom().
bool isWordCharacter(QChar c)
{
    const char16_t u = c.unicode();
    return (u >= u'a' && u <= u'z') || (u >= u'A' && u <= u'Z') || u == u'-' || u == 0x2012 || u == 0x2013 ||
           u == 0x2014 || u == u'à';
}

// The character at `i` with the combining marks written after it, and its units: a word
// character written with an accent ("a" and U+0300) reads as the precomposed one ("à"), and one
// that has no precomposed form among the word characters reads as no word character.
std::pair<QChar, qsizetype> characterAt(const QString& text, qsizetype i)
{
    qsizetype end = i + 1;
    while (end < text.size() && text.at(end).isMark())
        ++end;
    if (end == i + 1)
        return {text.at(i), 1};
    const QString composed = text.mid(i, end - i).normalized(QString::NormalizationForm_C);
    return {composed.size() == 1 ? composed.at(0) : QChar(QChar::ReplacementCharacter), end - i};
}

bool isStart(const QString& text, qsizetype i)
{
    const QChar c = text.at(i);
    if (c.unicode() < 0x80)
        return isDigit(c);
    if (timeWords().vulgarFractions.contains(c))
        return true;
    if (c.isHighSurrogate() && i + 1 < text.size() && text.at(i + 1).isLowSurrogate())
        return QChar::isDigit(QChar::surrogateToUcs4(c, text.at(i + 1)));
    return c.isDigit();
}

// "10 to 15 min" gives the format "d - d a", the word "min" and a count of 12 units; combining
// marks are included in the count.
struct TimeScan {
    QString format;
    QString word;
    qsizetype count = 0;
};

// Reads until a character is not allowed or the limit is reached. Once a word has begun only
// letters may follow, unless it turns out to be a range word, which opens the full set again for
// the second number.
TimeScan scanFrom(const QString& text, qsizetype p)
{
    const auto& t = timeWords();
    TimeScan s;
    QString last;
    bool rangeSeen = false;
    unsigned allowed = kFirst;
    const qsizetype end = std::min(text.size(), p + kScanLimit);
    for (qsizetype i = p; i < end;) {
        const auto [c, width] = characterAt(text, i);
        const bool wordCharacter = isWordCharacter(c);
        QString token;
        if (isDigit(c) && (allowed & Digit)) {
            token = u"d"_qs;
        } else if ((allowed & Vulgar) && t.vulgarFractions.contains(c)) {
            token = u"v"_qs;
            // A fraction character ends its number: until a range word resets the set, no digit,
            // point or slash may follow, even after a space.
            allowed = Space | Letter;
        } else if ((c == u'.' || c == u',') && (allowed & Point)) {
            token = u"."_qs;
            allowed = Digit | Space | Letter;
        } else if (c == u'/' && (allowed & Slash)) {
            token = u"/"_qs;
            allowed = Digit | Space | Letter;
        } else if (c == u' ' && (allowed & Space)) {
            token = u" "_qs;
        } else if (wordCharacter && (allowed & Letter)) {
            allowed = Letter;
            s.word.append(c);
            // Tested after each letter, so "bis" matches at its third. Only one range is taken: in
            // "10-12-15 min" the second dash is an ordinary word and ends the scan, and
            // durations() later finds "12-15 min" from the 12.
            if (!rangeSeen && t.rangeWords.contains(s.word.toLower())) {
                // The earlier letters of a longer range word have already put one "a" into the
                // format, which the "-" replaces.
                if (s.word.size() > 1)
                    s.format.chop(1);
                s.format.append(u'-');
                allowed = kFirst;
                rangeSeen = true;
            } else {
                token = u"a"_qs;
            }
        } else {
            break;
        }
        // The word starts afresh after a digit or space, so at the end it holds the unit, or
        // nothing after a bare number.
        if (!wordCharacter)
            s.word.clear();
        s.count += width;
        i += width;
        if (token != last) {
            s.format += token;
            last = token;
        }
    }
    return s;
}

// Spaces do not split, since "d d/d" is a single number.
bool isFormatSeparator(QChar c)
{
    return !(c == u'd' || c == u'v' || c == u'.' || c == u'/' || c == u' ' || timeWords().vulgarFractions.contains(c));
}

bool isNumberSeparator(QChar c)
{
    return !(isDigit(c) || c == u'.' || c == u',' || c == u'/' || c == u' ' || timeWords().vulgarFractions.contains(c));
}

template<typename Separator> QStringList pieces(const QString& text, Separator isSeparator)
{
    QStringList result;
    qsizetype start = 0;
    for (qsizetype i = 0; i <= text.size(); ++i) {
        if (i == text.size() || isSeparator(text.at(i))) {
            const QString piece = String::trimmed(QStringView(text).sliced(start, i - start));
            if (!piece.isEmpty())
                result.append(piece);
            start = i + 1;
        }
    }
    return result;
}

struct ScannedTime {
    std::optional<Duration> duration;
    // A time expression whose value has no whole number of seconds ("1/0 hours").
    bool unmeasurable = false;
};

// An empty result lets durations() try again from a later digit; `unmeasurable` makes it skip the
// whole stretch.
ScannedTime cookingTime(const QString& text, qsizetype p, const TimeScan& s)
{
    const auto& t = timeWords();
    const QString word = s.word.toLower();
    if (!t.isTimeWord(word))
        return {};
    // Seconds must be plain digits, while hours and minutes also take fractions and decimals.
    const bool seconds = t.secondWords.contains(word);
    for (const auto& piece : pieces(s.format, isFormatSeparator)) {
        if (!t.numberShapes.contains(piece) || (seconds && piece != u"d"))
            return {};
    }
    const QString string = text.mid(p, s.count);
    const auto numbers = pieces(string, isNumberSeparator);
    // A range counts as its first number: "10-15 min" is 600 seconds.
    const double value = numbers.isEmpty() ? 0 : amountAsDouble(numbers.first());
    const double factor = t.minuteWords.contains(word) ? 60 : t.hourWords.contains(word) ? 3600 : 1;
    const double total = std::trunc(value * factor);
    // The bound is 2^63, the first value past qint64. Converting such a value, or an infinite one,
    // would be undefined, so this test comes before the cast.
    if (!std::isfinite(total) || std::abs(total) >= 9223372036854775808.0)
        return {std::nullopt, true};
    return {Duration{NSRange{p, s.count}, string, qint64(total), s.format, s.word}};
}

bool isWholeAndWord(const Duration& d)
{
    return d.format == u"da" || d.format == u"d a";
}

// Merges two times with nothing but blanks between them when the second unit is the next smaller
// one: "1h30min" is 3600 + 1800 = 5400 seconds and keeps the unit "h". Ranges and fractions are
// not merged.
std::optional<Duration> joined(const QString& text, const Duration& a, const Duration& b)
{
    const auto& t = timeWords();
    if (!isWholeAndWord(a) || !isWholeAndWord(b))
        return std::nullopt;
    const qsizetype gap = b.range.location - a.range.end();
    if (gap < 0 || !String::trimmed(QStringView(text).sliced(a.range.end(), gap)).isEmpty())
        return std::nullopt;
    const QString first = a.unit.toLower(), second = b.unit.toLower();
    const bool hourMinute = t.hourWords.contains(first) && t.minuteWords.contains(second);
    const bool minuteSecond = t.minuteWords.contains(first) && t.secondWords.contains(second);
    if (!hourMinute && !minuteSecond)
        return std::nullopt;
    const NSRange range{a.range.location, b.range.end() - a.range.location};
    return Duration{range, text.mid(range.location, range.length), a.seconds + b.seconds, a.format + u' ' + b.format,
                    a.unit};
}

} // namespace

QList<Duration> durations(const QString& text)
{
    QList<Duration> result;
    qsizetype lastEnd = -1;
    bool canJoin = false;
    for (qsizetype p = 0; p < text.size(); ++p) {
        if (p <= lastEnd || !isStart(text, p))
            continue;
        const TimeScan s = scanFrom(text, p);
        const auto [duration, unmeasurable] = cookingTime(text, p, s);
        if (unmeasurable) {
            // Its digits must not be read again as a shorter, measurable time.
            lastEnd = p + s.count - 1;
            canJoin = false;
        }
        if (!duration)
            continue;
        std::optional<Duration> join;
        if (canJoin)
            join = joined(text, result.last(), *duration);
        if (join) {
            result.last() = *join;
            // A merged time takes no third part: in "1 h 20 min 30 s" the seconds become an entry
            // of their own.
            canJoin = false;
        } else {
            result.append(*duration);
            canJoin = true;
        }
        lastEnd = p + s.count - 1;
    }
    return result;
}

} // namespace pantry::String
