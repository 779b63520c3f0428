#pragma once

#include "framework/extraction/PantryEntries.h"

#include <QList>
#include <QString>
#include <optional>

namespace pantry {

// Where a page's own headings put its ingredients and its method: the text blocks after a
// heading such as "Ingredients" or "Method", up to the next heading of the same rank or
// higher, the other section's heading, or a heading of what follows a recipe ("Nutrition",
// "Notes", "Comments"). Blocks outside them are the page's other text. A page of several
// recipes pairs its sections in turn, each recipe named by the heading above its own.
// A block that holds such a heading among its lines is read as the heading and the lines it
// heads, which end with the block.
class PageSections {
public:
    // A half-open range of text block positions.
    struct Range {
        qsizetype from = 0;
        qsizetype to = 0;
        bool contains(qsizetype position) const { return position >= from && position < to; }
    };

    struct Recipe {
        std::optional<QString> title;
        Range ingredients;
        Range instructions;
    };

    // In the order of the page; none where its headings do not pair up.
    QList<Recipe> recipes;
    // The page's blocks, with the headings set apart from the blocks that held them; the
    // ranges are positions in this list.
    QList<PantryDataItem> items;

    static PageSections of(const QList<PantryDataItem>& blocks);

    bool found() const { return !recipes.isEmpty(); }
};

} // namespace pantry
