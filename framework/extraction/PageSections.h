#pragma once

#include "framework/extraction/PantryEntries.h"

#include <QList>
#include <optional>

namespace pantry {

// Where a page's own headings put its ingredients and its method: the text blocks after a
// heading such as "Ingredients" or "Method", up to the next heading of the same rank or
// higher, the other section's heading, or a heading of what follows a recipe ("Nutrition",
// "Notes", "Comments"). Blocks outside them are the page's other text.
class PageSections {
public:
    // A half-open range of text block positions.
    struct Range {
        qsizetype from = 0;
        qsizetype to = 0;
        bool contains(qsizetype position) const { return position >= from && position < to; }
    };

    std::optional<Range> ingredients;
    std::optional<Range> instructions;

    static PageSections of(const QList<PantryDataItem>& items);

    // Both sections are named, so that blocks outside them can be told apart.
    bool found() const { return ingredients && instructions; }
};

} // namespace pantry
