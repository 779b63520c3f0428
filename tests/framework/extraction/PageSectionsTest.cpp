/*
 * Checks how a page's text blocks are split into recipes, and where each recipe's ingredients and
 * instructions lie. Blocks are built from short strings, passed to PageSections::of, and the
 * ranges found are compared as index pairs. The indexes count entries of the result's own item
 * list, which can be longer than the input because a block with headings among its lines is cut
 * up. A range starts after its heading and its end is exclusive.
 */
#include "framework/extraction/PageSections.h"

#include <gtest/gtest.h>

using pantry::PageSections;
using pantry::PantryDataItem;

namespace {

// Blocks written as "path text": "h2 Ingredients", "ul 200 g flour".
QList<PantryDataItem> blocks(const QStringList& lines)
{
    // The word before the first space ends the path and the rest is the text, so "ul 200 g flour"
    // gives "200 g flour" at "/body/ul".
    QList<PantryDataItem> items;
    for (const auto& line : lines)
        items.append({QString(), line.section(' ', 1), QStringLiteral("/body/") + line.section(' ', 0, 0)});
    return items;
}

using Range = std::optional<std::pair<qsizetype, qsizetype>>;

Range range(const PageSections& sections, PageSections::Range PageSections::Recipe::*section)
{
    // No recipe and several recipes both give nullopt, so a table row can expect either in the
    // same way, and first() is not reached on an empty list.
    if (sections.recipes.size() != 1)
        return std::nullopt;
    const auto& found = sections.recipes.first().*section;
    return Range({found.from, found.to});
}

} // namespace

TEST(PageSections, HeadingsBoundTheirSections)
{
    struct Case {
        const char* name;
        QStringList lines;
        Range ingredients;
        Range instructions;
    };
    // Indexes count from 0. In the second case the h3 lines stay inside their section, so the
    // ingredients run from 1 up to the h2 at 5, and the instructions from 6 up to "Reviews" at 8.
    const QList<Case> cases = {
        {"up to what follows a recipe, at any rank",
         {"h1 Soup", "h2 Ingredients", "ul 1 onion", "h2 Method", "ol Fry it.", "h3 Nutrition per serving", "p 200 kcal"},
         {{2, 3}},
         {{4, 5}}},
        {"over headings of lower rank",
         {"h2 Ingredients:", "h3 For the dough", "ul 200 g flour", "h3 For the filling", "ul 2 apples", "h2 Method",
          "h3 Step 1", "p Rub in.", "h2 Reviews", "p Lovely"},
         {{1, 5}},
         {{6, 8}}},
        {"headings in paragraphs end at any heading element",
         {"p Ingredients", "p 125 g butter", "p METHOD:", "p Melt.", "p Bake.", "h4 Archives", "ul May 2026"},
         {{1, 2}},
         {{3, 5}}},
        {"a note after the heading", {"h3 Ingredients (serves 4)", "ul 1 egg", "h3 Directions", "ol Beat."}, {{1, 2}}, {{3, 4}}},
        {"other languages", {"h2 Zutaten", "ul 1 Ei", "h2 Zubereitung", "ol Rühren."}, {{1, 2}}, {{3, 4}}},
        {"one section only", {"h2 Ingredients", "ul 1 egg", "p Preparation time 20 minutes"}, std::nullopt, std::nullopt},
        {"sections that do not pair up",
         {"h2 Ingredients", "ul 1 egg", "h2 Method", "ol Beat.", "h2 Ingredients", "ul 2 figs"},
         std::nullopt,
         std::nullopt},
        {"a long block is no heading", {"p Method in the madness of a very long sentence indeed", "ul 1 egg"},
         std::nullopt, std::nullopt},
    };
    for (const auto& test : cases) {
        const auto sections = PageSections::of(blocks(test.lines));
        EXPECT_EQ(range(sections, &PageSections::Recipe::ingredients), test.ingredients) << test.name;
        EXPECT_EQ(range(sections, &PageSections::Recipe::instructions), test.instructions) << test.name;
    }
}

TEST(PageSections, SeveralRecipesEachUnderTheirOwnName)
{
    // These are blocks 0 to 11: the first method ends at 6, where "Fish tacos" begins, and the
    // last runs to 12, the end of the list. Titles come from the h2 above each pair, not from the
    // h1.
    const auto sections = PageSections::of(blocks({"h1 Fish Tacos", "h2 Mango salsa", "h3 Ingredients", "ul 1 mango",
                                                    "h3 Method", "ol Mix.", "h2 Fish tacos", "h3 Ingredients",
                                                    "ul 400 g fish", "h3 Method", "ol Grill.", "p Serve with beer."}));
    ASSERT_EQ(sections.recipes.size(), 2);
    EXPECT_EQ(sections.recipes[0].title, "Mango salsa");
    EXPECT_EQ(sections.recipes[1].title, "Fish tacos");
    EXPECT_EQ(sections.recipes[0].instructions.to, 6);
    EXPECT_EQ(sections.recipes[1].ingredients.from, 8);
    EXPECT_EQ(sections.recipes[1].instructions.to, 12);
}

// A forum post or a page laid out in one table holds its headings among its lines: they head
// the lines after them, and no further than the block that holds them.
TEST(PageSections, HeadingsInsideABlockPartIt)
{
    const auto sections = PageSections::of(
        blocks({"h1 Apfelkuchen", "div Von Oma, wie immer.\nZutaten:\n200 g Mehl\n3 Äpfel\nZubereitung:\nRühren.\nBacken.",
                "p Danke, sehr lecker!"}));
    QStringList texts;
    for (const auto& item : sections.items)
        texts.append(item.text);
    EXPECT_EQ(texts, QStringList({"Apfelkuchen", "Von Oma, wie immer.", "Zutaten:", "200 g Mehl\n3 Äpfel",
                                  "Zubereitung:", "Rühren.\nBacken.", "Danke, sehr lecker!"}));
    // Positions in the split list: "Zutaten:" is item 2, so its lines are item 3, and the thanks
    // in item 6 stay outside the instructions.
    EXPECT_EQ(range(sections, &PageSections::Recipe::ingredients), Range({3, 4}));
    EXPECT_EQ(range(sections, &PageSections::Recipe::instructions), Range({5, 6}));
}
