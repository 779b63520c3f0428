#pragma once

#include "framework/text/NSRange.h"

#include <QList>
#include <QString>
#include <QVarLengthArray>
#include <optional>

// Ways cooks write amounts that a reading piece by piece misses: a lead-in before the
// amount ("juice of 1 lemon"), a size joined by a hyphen ("1 (28-ounce) can") or standing
// between count and unit ("1 10 oz bag"), a degree word between amount and unit ("1 heaped
// tbsp") and a unit after the name ("3 garlic cloves"). Positions here count from the start of the line.
namespace pantry::String::IngredientLineForms {

struct Found {
    std::optional<NSRange> amount;
    std::optional<NSRange> unit;
    // The size of each piece counted, written without brackets or hyphen ("1 10 oz bag").
    bool countedSize = false;

    qsizetype start() const;
};
using FoundList = QVarLengthArray<Found, 8>;

// Where the left reading starts: right after a lead-in of a few words that ends in "of",
// "von", "di", "de", "d'" and the like and is directly followed by an amount; else 0.
qsizetype leadIn(const QString& line, const QString& tokens);

// Amounts joined to their unit by a hyphen ("28-ounce", "5-lb") between `from` and `to`.
FoundList hyphenatedSizes(const QString& line, const QString& tokens, qsizetype from, qsizetype to);

// Sizes between a count and the unit of what is counted, without brackets or hyphen: the
// "10 oz" of "1 10 oz bag", between `from` and `to`.
FoundList countedSizes(const QString& line, const QString& tokens, qsizetype from, qsizetype to);

// Gives a bare amount the unit that follows it past degree words, past a size, or, when the
// reading ended at the name (`nameStart`), right after one or two words of the name.
// `found` is in text order.
void joinLeft(FoundList& found, const QString& line, const QString& tokens, std::optional<qsizetype> nameStart);

// The same for degree words in a right reading; `found` is in right-to-left order.
void joinRight(FoundList& found, const QString& line, const QString& tokens);

// An amount whose unit follows after a hyphen: "28-ounce".
bool isHyphenated(const QString& line, qsizetype amountEnd, qsizetype unitStart);

} // namespace pantry::String::IngredientLineForms
