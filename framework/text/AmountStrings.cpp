/*
 * Rewrites the first amount in a text and rates how much a text resembles an ingredient, drawing
 * on the ingredient reader and its unit table.
 */
#include "framework/text/AmountStrings.h"

#include "framework/ingredients/Amount.h"
#include "framework/ingredients/IngredientReader.h"
#include "framework/ingredients/IngredientTokenizer.h"
#include "framework/ingredients/Unit.h"

#include <QTextBoundaryFinder>
#include <cmath>

namespace pantry::String {

namespace {
// Fractions shown only with a denominator of at most 4, other values in steps of 0.01.
constexpr double kTolerance = 0.009;
constexpr int kMaxDenominator = 4;
} // namespace

QString scalingAllNumbers(const QString& text, double factor)
{
    // The location found in the normalized text is applied to the original below, so normalize()
    // must keep positions.
    const auto reading = ingredientAmountAndUnit(normalize(text), true);
    if (!reading.amount)
        return text;
    const double value = amountAsDouble(QStringView(text).mid(reading.amount->location, reading.amount->length));
    if (!std::isfinite(value))
        return text;
    const double product = value * factor;
    // A product that cannot be split into whole and fraction leaves the text as it was, like an
    // unreadable amount.
    const auto parts = Rational::approximate(product, kTolerance);
    if (!parts)
        return text;
    const QString amount =
        amountString(parts->whole, parts->numerator, parts->denominator, product, kMaxDenominator, false, 0, true);
    return QString(text).replace(reading.amount->location, reading.amount->length, amount);
}

double ingredientScore(const QString& text)
{
    const QSet<QString>& units = Parser::Ingredient::Unit::set();
    int words = 0, unitWords = 0, numberWords = 0;
    QTextBoundaryFinder finder(QTextBoundaryFinder::Word, text);
    qsizetype start = -1;
    for (qsizetype position = finder.position(); position >= 0; position = finder.toNextBoundary()) {
        const auto reasons = finder.boundaryReasons();
        if (start >= 0 && (reasons & QTextBoundaryFinder::EndOfItem) && position > start) {
            const QString word = text.mid(start, position - start);
            ++words;
            // Units are matched exactly as written. With "g" in the set, "200 g flour" scores 2 of
            // 3 words.
            if (units.contains(word))
                ++unitWords;
            else if (QChar::isNumber(word.toUcs4().first()))
                ++numberWords;
            start = -1;
        }
        // One boundary can end a word and start the next, so the end is handled before the new
        // start is noted.
        if (reasons & QTextBoundaryFinder::StartOfItem)
            start = position;
    }
    return double(unitWords + numberWords) / double(words);
}

} // namespace pantry::String
