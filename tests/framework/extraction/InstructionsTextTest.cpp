/*
 * Feeds lists of raw lines to Pantry::instructionsText and compares the one cleaned text it
 * returns, line for line. The cases cover stripped decoration, headings marked with #, and
 * numbering.
 */
#include "framework/extraction/Pantry.h"

#include <gtest/gtest.h>

using pantry::Pantry;

namespace {

// Raw lines in, joined text out; the name is printed on failure.
struct Case {
    const char* name;
    QStringList lines;
    QString expected;
};

// Builds the expected text, while list() builds the input. Both decode UTF-8, as the cases contain
// bullets and dashes.
QString lines(std::initializer_list<const char*> list)
{
    QStringList result;
    for (const char* line : list)
        result << QString::fromUtf8(line);
    return result.join(QLatin1Char('\n'));
}

QStringList list(std::initializer_list<const char*> items)
{
    QStringList result;
    for (const char* item : items)
        result << QString::fromUtf8(item);
    return result;
}

} // namespace

TEST(InstructionsText, CleansLinesInOrder)
{
    // Where numbering is cut, the space after it stays, hence " Boil water." with a leading space.
    // Whether it is cut depends on the share of numbered lines without the headings: under "Part
    // one" and "Part two", 2 of 3 steps are numbered, though only 2 of all 5 lines are. With 1 of
    // 3, as in "1 cup is enough for two.", the number stays.
    const Case cases[] = {
        {"nothing", {}, QString()},
        {"decoration and short lines",
         list({"• Mix the flour. ", "- ", "ab", "#ab", "  Bake 20 minutes  ", "–<Rest>–"}),
         lines({"Mix the flour.", "Bake 20 minutes", "Rest"})},
        {"colon makes a heading", list({"For the dough:", "Mix flour and water.", "# Sauce:"}),
         lines({"# For the dough:", "Mix flour and water.", "# Sauce:"})},
        {"heading repeated by a line and a teaser", list({"# Sauce", "Sauce: simmer tomatoes", "Read more..."}),
         lines({"Sauce: simmer tomatoes"})},
        {"heading of its own stays", list({"# Dough", "Knead well."}), lines({"# Dough", "Knead well."})},
        {"numbering cut when most lines are numbered", list({"1. Boil water.", "2) Add pasta.", "Drain.", "2024"}),
         lines({" Boil water.", " Add pasta.", "Drain.", "2024"})},
        {"numbering kept when few lines are numbered", list({"1 cup is enough for two.", "Stir.", "Serve hot."}),
         lines({"1 cup is enough for two.", "Stir.", "Serve hot."})},
        {"headings do not count as steps", list({"# Part one", "1. Boil.", "2. Drain.", "# Part two", "Serve."}),
         lines({"# Part one", " Boil.", " Drain.", "# Part two", "Serve."})},
        {"step labels", list({"Step 1", "Mix.", "## Schritt 2", "Instruction", "STAP"}), lines({"Mix."})},
        {"repeated headings", list({"# Dough", "Knead.", "# Dough", "Rest.", "# Dough", "# Bake", "Put in the oven."}),
         lines({"# Dough", "Knead.", "Rest.", "# Bake", "Put in the oven."})},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Pantry::instructionsText(c.lines).toStdString(), c.expected.toStdString()) << c.name;
}
