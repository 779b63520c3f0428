#include "framework/extraction/RecipeLines.h"

#include <gtest/gtest.h>

using namespace pantry;

TEST(RecipeLines, AListGivenTwiceOverIsKeptOnce)
{
    const struct {
        QStringList lines;
        QStringList kept;
    } cases[] = {
        {{"200 g flour", "2 eggs", "200 g flour", "2 eggs"}, {"200 g flour", "2 eggs"}},
        {{"# Dough", "a", "b", "# Dough", "A", " b "}, {"# Dough", "a", "b"}},
        {{"a", "b", "c", "a", "b", "c", "a", "b", "c"}, {"a", "b", "c"}},
        // One line twice is an ingredient used twice, and a copy cut short is no copy.
        {{"salt", "salt"}, {"salt", "salt"}},
        {{"a", "b", "c", "a", "b"}, {"a", "b", "c", "a", "b"}},
        {{}, {}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(RecipeLines::withoutRepeatedBlock(c.lines), c.kept) << c.lines.join(" / ").toStdString();
}

TEST(RecipeLines, SectionNamesWithoutAColonBecomeHeadings)
{
    const struct {
        QStringList lines;
        QStringList read;
    } cases[] = {
        {{"For the filling", "2 apples", "Für den Mürbeteig", "Pour le glaçage", "Per la crema", "To serve"},
         {"# For the filling", "2 apples", "# Für den Mürbeteig", "# Pour le glaçage", "# Per la crema",
          "# To serve"}},
        // Short names without an amount over lines with amounts, in a list of several groups.
        {{"Rub", "1 tbsp paprika", "1 tsp cumin", "Tortillas", "8 corn tortillas", "1 avocado", "Salt and pepper"},
         {"# Rub", "1 tbsp paprika", "1 tsp cumin", "# Tortillas", "8 corn tortillas", "1 avocado",
          "Salt and pepper"}},
        {{"# Dough", "200 g flour", "2 eggs", "Filling", "3 apples", "50 g sugar"},
         {"# Dough", "200 g flour", "2 eggs", "# Filling", "3 apples", "50 g sugar"}},
        // Ingredients without an amount stay ingredients: a list that opens with amounts, a
        // name over a single line, a remark, a line with a number or a lower-case start.
        {{"200 g flour", "Salt", "1 tsp pepper", "2 eggs", "Fresh basil", "1 lemon", "2 limes"},
         {"200 g flour", "Salt", "1 tsp pepper", "2 eggs", "Fresh basil", "1 lemon", "2 limes"}},
        {{"Olive oil", "2 onions", "Parsley", "1 lemon"}, {"Olive oil", "2 onions", "Parsley", "1 lemon"}},
        {{"Salt, to taste", "1 egg", "2 eggs", "pepper", "1 lemon", "2 limes"},
         {"Salt, to taste", "1 egg", "2 eggs", "pepper", "1 lemon", "2 limes"}},
        {{"For 4 people", "2 eggs"}, {"For 4 people", "2 eggs"}},
        // Numbered parts of a list, not a name before its count.
        {{"Group 1", "8 kg flour", "Teil 2", "1 kg oats", "Eggs 2"},
         {"# Group 1", "8 kg flour", "# Teil 2", "1 kg oats", "Eggs 2"}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(RecipeLines::withSectionHeadings(c.lines), c.read) << c.lines.join(" / ").toStdString();
}

TEST(RecipeLines, NutritionClaimsAndFactsAreNoRecipeText)
{
    const auto texts = [](const QStringList& blocks) {
        QList<PantryDataItem> items;
        for (const QString& text : blocks)
            items.append({QString(), text, QStringLiteral("/body/div/p")});
        return items;
    };
    const auto kept = [&](const QStringList& blocks) {
        QStringList result;
        for (const auto& item : RecipeLines::withoutNutritionClaims(texts(blocks)))
            result.append(item.text);
        return result;
    };
    EXPECT_EQ(kept({"Big, hearty oats.", "High in fibre, which contributes to normal bowel function.",
                    "Naturally low in sugar and salt.\nA source of protein.", "Suitable for vegans", "Gluten free",
                    "1 of your 5 a day", "Stir the oats into the milk."}),
              (QStringList{"Big, hearty oats.", "Stir the oats into the milk."}));
    // A panel's salt and sugar go with the rest of it; alone among ingredients they stay.
    EXPECT_EQ(kept({"Energy 1569kJ / 375kcal", "Fat 8.0g", "of which sugars 1.1g", "Salt 0.01g", "200 g oats"}),
              (QStringList{"200 g oats"}));
    EXPECT_EQ(kept({"200 g flour", "Sugar 100g", "Salt 5g", "Cook on low in the slow cooker for 8 hours."}),
              (QStringList{"200 g flour", "Sugar 100g", "Salt 5g", "Cook on low in the slow cooker for 8 hours."}));
    // A block is what most of it is: a claim's sentences about its nutrient, however worded,
    // and a health claim's "normal" working go; a step that mentions a claim stays.
    EXPECT_EQ(kept({"High in Potassium\nPotassium plays a part in the process of cell division.\n"
                    "Potassium contributes to the reduction of tiredness.\nA varied diet matters.",
                    "Calcium is needed for the maintenance of normal bones.",
                    "Toast the oats.\nHigh in fibre.\nServe with cold milk."}),
              (QStringList{"Toast the oats.\nHigh in fibre.\nServe with cold milk."}));
}
