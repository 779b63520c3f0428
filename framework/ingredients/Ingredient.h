#pragma once

#include "framework/text/NSRange.h"

#include <QList>
#include <QString>
#include <optional>

namespace pantry::Parser {

class UnitConverter;

// One reading of one ingredient line. Every position counts UTF-16 units from the start of
// the whole ingredient text the line belongs to.
struct Ingredient {
    struct Unit;
    struct AmountUnit;
    struct From;

    QString string;
    NSRange range{NSNotFound, 0};
    bool reversed = false;
    QList<qsizetype> hiddenIndexes;
    QList<qsizetype> fractionSlashIndexes;
    QList<NSRange> superscriptRanges;
    QList<NSRange> subscriptRanges;
    QList<NSRange> groupTitleRanges;
    QList<NSRange> amountRanges;
    QList<NSRange> unitRanges;
    std::optional<NSRange> commentRange;
    QList<NSRange> controlCharacterRanges;
    QList<AmountUnit> amountUnits;
    bool isGroupTitle = false;

    // Moves every stored position from a line start of `old` to the one now in range.location.
    void relocate(qsizetype old);
    // From the first amount or unit to the last, with closing punctuation right after it.
    std::optional<NSRange> amountAndUnitRange() const;

    // The line with every amount scaled and, with a converter, converted into its units.
    QString convertedString(double scale, const UnitConverter* conversion, const QString& language) const;

    // The line as one HTML element; absent for a blank line.
    std::optional<QString> html() const;
    // The positions of the characters a reader of the line never sees: the hidden marks, and
    // the mark-up of its links with their addresses.
    QList<qsizetype> displayHiddenIndexes() const;

    friend bool operator==(const Ingredient&, const Ingredient&);
};

struct Ingredient::AmountUnit {
    std::optional<QString> amount;
    std::optional<NSRange> amountRange;
    std::optional<QString> unit;
    std::optional<NSRange> unitRange;
    std::optional<qsizetype> fractionSlashIndex;
    std::optional<NSRange> superscriptRange;
    std::optional<NSRange> subscriptRange;

    void relocate(qsizetype delta);
    friend bool operator==(const AmountUnit&, const AmountUnit&) = default;
};

inline bool operator==(const Ingredient& a, const Ingredient& b)
{
    return a.string == b.string && a.range == b.range && a.reversed == b.reversed &&
           a.hiddenIndexes == b.hiddenIndexes && a.fractionSlashIndexes == b.fractionSlashIndexes &&
           a.superscriptRanges == b.superscriptRanges && a.subscriptRanges == b.subscriptRanges &&
           a.groupTitleRanges == b.groupTitleRanges && a.amountRanges == b.amountRanges &&
           a.unitRanges == b.unitRanges && a.commentRange == b.commentRange &&
           a.controlCharacterRanges == b.controlCharacterRanges && a.amountUnits == b.amountUnits &&
           a.isGroupTitle == b.isGroupTitle;
}

// The left reading (amounts before the name) and the right one (amounts after it).
struct Ingredient::From {
    Ingredient left;
    Ingredient right;

    static From parse(const QString& line, NSRange range);
    static From groupTitle(const QString& line, NSRange range);

    friend bool operator==(const From&, const From&) = default;
};

// A whole ingredient list, one entry per paragraph.
struct Ingredients {
    QString string;
    QList<Ingredient> entries;

    explicit Ingredients(QList<Ingredient> entries);
    QString html() const;
};

size_t qHash(const Ingredient::AmountUnit& unit, size_t seed = 0);
size_t qHash(const Ingredient& ingredient, size_t seed = 0);
size_t qHash(const Ingredient::From& from, size_t seed = 0);

} // namespace pantry::Parser
