/*
 * Reads amounts as recipes write them and turns numbers back into text for display.
 * `amountAsDouble` tries a number word, a fraction with a slash, a vulgar fraction character and a
 * plain number, in that order. The product with the scale goes through `Rational::approximate`,
 * and `amountString` then picks between a fraction and a rounded decimal. Text that is no number
 * counts as 0, while a result that is not finite or too large comes back as no value.
 */
#include "framework/ingredients/Amount.h"

#include "framework/ingredients/IngredientTokenizer.h"
#include "framework/text/CharacterSet.h"
#include "framework/text/StringHelpers.h"

#include <QLocale>
#include <charconv>
#include <cmath>

namespace pantry::String {

namespace {

// Remainders up to this count as none, and it sets how close a fraction must come before the
// search in `approximate` stops.
constexpr double kTolerance = 0.009;
// 2^63: the first magnitude a 64-bit whole part cannot hold.
constexpr double kWholeLimit = 9223372036854775808.0;

// Reads a number the way recipe text writes one in C locale: leading white space, a sign,
// digits with a point and an exponent; anything after is ignored and no number reads as 0.
double numericValue(QStringView text)
{
    const qsizetype n = text.size();
    qsizetype i = 0;
    while (i < n && text[i].isSpace())
        ++i;
    const auto isDigit = [&](qsizetype at) { return at < n && text[at] >= u'0' && text[at] <= u'9'; };
    bool negative = false;
    if (i < n && (text[i] == u'+' || text[i] == u'-'))
        negative = text[i++] == u'-';
    // The sign is kept apart because `std::from_chars` accepts no plus sign.
    std::string ascii;
    qsizetype wholeDigits = 0;
    for (; isDigit(i); ++i) {
        if (wholeDigits > 0 || text[i] != u'0')
            ++wholeDigits;
        ascii.push_back(char(text[i].unicode()));
    }
    qsizetype digits = qsizetype(ascii.size());
    if (i < n && text[i] == u'.') {
        ascii.push_back('.');
        for (++i; isDigit(i); ++i, ++digits)
            ascii.push_back(char(text[i].unicode()));
    }
    if (digits == 0)
        return 0;
    qint64 exponent = 0;
    if (i < n && (text[i] == u'e' || text[i] == u'E')) {
        // An 'e' counts as an exponent only with digits after it, so "2eggs" reads as 2. The cap
        // keeps a long exponent from overflowing.
        qsizetype j = i + 1;
        const bool negativeExponent = j < n && text[j] == u'-';
        if (j < n && (text[j] == u'+' || text[j] == u'-'))
            ++j;
        if (isDigit(j)) {
            for (; isDigit(j); ++j)
                exponent = std::min<qint64>(exponent * 10 + (text[j].unicode() - u'0'), 1000000);
            if (negativeExponent)
                exponent = -exponent;
            ascii += 'e' + std::to_string(exponent);
        }
    }
    double value = 0;
    const auto result = std::from_chars(ascii.data(), ascii.data() + ascii.size(), value);
    // A range error does not say which way it went, so the size of the number decides: "1e400"
    // gives 1 + 400 and infinity, "1e-400" gives 1 - 400 and 0.
    if (result.ec == std::errc::result_out_of_range)
        value = wholeDigits + exponent > 0 ? HUGE_VAL : 0;
    return negative ? -value : value;
}

// The parts are views into `text`, which must outlive them. Repeated white space yields no empty
// parts.
QList<QStringView> whitespaceParts(QStringView text)
{
    const auto& white = CharacterSet::whitespaces();
    QList<QStringView> parts;
    qsizetype start = 0;
    for (qsizetype i = 0; i <= text.size(); ++i) {
        if (i == text.size() || white.contains(text[i].unicode())) {
            const auto part = text.sliced(start, i - start);
            if (!String::trimmed(part).isEmpty())
                parts.append(part);
            start = i + 1;
        }
    }
    return parts;
}

QString formatted(double value, int fractionDigits)
{
    QLocale locale;
    locale.setNumberOptions(QLocale::OmitGroupSeparator);
    // Adding 0.0 turns a negative zero into a plain one.
    QString text = locale.toString(value + 0.0, 'f', fractionDigits);
    const QString point = locale.decimalPoint();
    if (fractionDigits > 0 && text.contains(point)) {
        while (text.endsWith(u'0'))
            text.chop(1);
        if (text.endsWith(point))
            text.chop(point.size());
    }
    // A small negative value can still round to this: -0.001 with two digits is "-0.00", then
    // "-0".
    if (text == u"-0")
        text = u"0"_qs;
    return text;
}

// The first significant digit and the one after it.
QString fallback(double value)
{
    // For 0.0034 the first three digits after none give "0" until the third shows "0.003", so four
    // are written: "0.0034".
    for (int digits = 0; digits <= 10; ++digits) {
        if (formatted(value, digits) != u"0")
            return formatted(value, digits + 1);
    }
    return u"0"_qs;
}

} // namespace

// Rounds to hundredths, then builds a continued fraction until the denominator is good enough.
// 0.125 becomes 0.13, tries 1/7, and stops at 1/8.
std::optional<Rational::Parts> Rational::approximate(double value, double tolerance)
{
    if (!std::isfinite(value))
        return std::nullopt;
    const double c = std::round(value * 100) / 100;
    // A finite value can become infinite when multiplied by 100, hence the second test. The limit
    // must hold before the conversion to `qint64`.
    if (!std::isfinite(c) || std::abs(c) >= kWholeLimit)
        return std::nullopt;
    const double w = std::floor(c);
    double r = c - w;
    const auto whole = qint64(w);
    // Zero and negative whole numbers go into the numerator over 1, so `whole` is not negative: -2
    // gives 0, -2, 1.
    if (r <= tolerance)
        return w >= 1 ? Parts{whole, 0, 1} : Parts{0, whole, 1};
    // A remainder above the tolerance keeps every partial quotient below 1 / tolerance and
    // the denominators small, so the loop ends within a few steps.
    qint64 p = whole, q = 1, p0 = 1, q0 = 0;
    for (;;) {
        const auto a = qint64(std::floor(1 / r));
        const qint64 p1 = a * p + p0;
        const qint64 q1 = a * q + q0;
        r = 1 / r - double(a);
        if (double(q1) * tolerance * double(q1) < r) {
            p0 = p;
            p = p1;
            q0 = q;
            q = q1;
            continue;
        }
        if (p1 < q1)
            return Parts{0, p1, q1};
        return Parts{p1 / q1, p1 % q1, q1};
    }
}

double amountAsDouble(QStringView s)
{
    // A number word is a number whatever its case: "Zwei Eier" at the start of a line.
    const auto& words = numberWords();
    auto word = words.constFind(s.toString());
    if (word == words.constEnd())
        word = words.constFind(String::lookupForm(s));
    if (word != words.constEnd())
        return *word;
    // "1 1/2" has two parts and gives 0.5 + 1. A zero denominator gives infinity or no number,
    // which `approximate` refuses.
    const auto parts = whitespaceParts(s);
    if (parts.size() == 1 || parts.size() == 2) {
        const auto pieces = parts.last().split(u'/');
        if (pieces.size() == 2) {
            const double fraction = numericValue(pieces[0]) / numericValue(pieces[1]);
            return parts.size() == 1 ? fraction : fraction + numericValue(parts.first());
        }
    }
    if (!s.isEmpty()) {
        // "1½" adds the 1 before the character to its value; for "½" alone the empty rest reads as
        // 0.
        const auto& values = Character::vulgarFractionValues();
        const auto vulgar = values.constFind(s.back());
        if (vulgar != values.constEnd())
            return *vulgar + numericValue(String::trimmed(s.chopped(1)));
    }
    return numericValue(s.toString().replace(u',', u'.'));
}

std::optional<Rational> toRational(QStringView amount, double scale)
{
    // Scaling comes before the fraction is chosen, so "1/3" times 3 becomes a whole 1.
    const double value = amountAsDouble(amount) * scale;
    const auto parts = Rational::approximate(value, kTolerance);
    if (!parts)
        return std::nullopt;
    return Rational{value, parts->whole, parts->numerator, parts->denominator};
}

std::optional<ScaledAmount> rational(double value)
{
    const auto parts = Rational::approximate(value, kTolerance);
    if (!parts)
        return std::nullopt;
    // Halves, thirds and quarters appear as fractions, and other amounts as decimals in steps of
    // 0.01: 1.5 is "1 1/2", but 0.2 stays a decimal.
    return ScaledAmount{value,
                        amountString(parts->whole, parts->numerator, parts->denominator, value, 4, false, 0.01, true)};
}

std::optional<ScaledAmount> scaled(QStringView amount, double factor)
{
    return rational(amountAsDouble(amount) * factor);
}

QString amountString(qint64 whole, qint64 num, qint64 den, double v, int maxDen, bool anyFraction, double precision,
                     bool fixedStep)
{
    // With `anyFraction` set, `maxDen` is ignored and denominators up to 10 pass.
    const bool fractionForm = anyFraction ? den < 11 : den <= maxDen;
    if (fractionForm) {
        if (whole >= 1 && num >= 1)
            return QString::number(whole) + u' ' + QString::number(num) + u'/' + QString::number(den);
        if (whole >= 1)
            return QString::number(whole);
        if (num >= 1)
            return QString::number(num) + u'/' + QString::number(den);
        // Reached by zero, by negative amounts and by ones that rounded to nothing, such as 0.004.
        return fallback(v);
    }
    double step = 0.01;
    // Larger amounts get coarser steps: with a precision of 1, 12.34 is rounded to 12.3 and 123.4
    // to 123. `precision` must not be 0, since the step is divided by below.
    if (!fixedStep) {
        const double m = std::abs(v);
        if (m < 10)
            step = std::min(precision, 0.01);
        else if (m < 100)
            step = precision > 0.1 ? 0.1 : precision;
        else
            step = precision;
    }
    const double inverse = 1 / step;
    const double rounded = std::round(v * inverse) / inverse;
    const QString text = formatted(rounded, 2);
    // If rounding leaves nothing, the unrounded value is written with as many digits as it needs.
    return text == u"0" ? fallback(v) : text;
}

} // namespace pantry::String
