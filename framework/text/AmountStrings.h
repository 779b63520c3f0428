#pragma once

#include <QString>

namespace pantry::String {

// The text with its first amount (from the left) scaled; the rest of the text, units and
// nouns included, stays as written. "4 servings" at 1.5 is "6 servings".
QString scalingAllNumbers(const QString& text, double factor);
// The share of the text's words that are unit words or start with a number; not a number
// for a text without words.
double ingredientScore(const QString& text);

} // namespace pantry::String
