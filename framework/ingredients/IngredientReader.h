#pragma once

#include "framework/ingredients/Ingredient.h"
#include "framework/ui/Cache.h"

#include <QStringView>

namespace pantry::String {

// One reading per paragraph of an ingredient text: the right readings for true, the left
// ones for false; absent reads the list the way that finds more amounts and units, and each
// line as `readingOf` takes it.
QList<Parser::Ingredient> ingredientsList(const QString& text, std::optional<bool> reversed = std::nullopt);

// The reading a line takes in a list read from the right or from the left: a line that begins
// with its own amount keeps it ("1 loaf ciabatta, cut into 6 slices" is one loaf, whichever
// way the list reads), and a line written the other way round than the list keeps the amount
// only its own reading finds.
const Parser::Ingredient& readingOf(const Parser::Ingredient::From& line, bool listReadsRight);

// The ingredient text with every line's amounts scaled and converted, as the recipe screen
// shows it; the text itself at scale 1 without a converter.
QString convertedIngredients(const QString& text, double scale, const Parser::UnitConverter* conversion,
                             const QString& language);

// Both readings of one line lying at `trimmedRange` of the whole text, from the line cache
// when the same text was read before.
Parser::Ingredient::From ingredient(const QString& line, NSRange trimmedRange, NSRange fullRange);

// The amounts and units of one reading, with positions in the whole text.
QList<Parser::Ingredient::AmountUnit>
tokenize(const QString& ingredientsString, const QString& normalizedIngredientsString, NSRange range, bool fromLeft);

struct AmountAndUnitReading {
    std::optional<NSRange> amount;
    std::optional<NSRange> unit;
    bool complete = true;
};

// Reads one piece of a token string; ranges are relative to the piece.
AmountAndUnitReading ingredientAmountAndUnit(QStringView piece, bool fromLeft);

// Readings of lines by their text, kept where they were first read; any entry may go.
Cache<QString, Parser::Ingredient::From>& ingredientCache();

// The shared line cache is on by default; benchmarks turn it off to measure reading itself.
void setIngredientCacheEnabled(bool enabled);

} // namespace pantry::String
