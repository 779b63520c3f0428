/*
 * Checks how Pantry::ml fills a record from the text items of its page, with stub models in place
 * of the real classifiers. Each test creates the stubs, teaches them fixed scores, sets the
 * record's fields directly and looks at the merged copy that ml() returns. The stubs must exist
 * before ml() is called. Together the tests show that fields which already have content are kept
 * and only missing ones are filled.
 */
#include "framework/extraction/Pantry.h"
#include "tests/framework/extraction/StubModels.h"

#include <gtest/gtest.h>

using namespace pantry;
using nimo::test::StubModels;

namespace {

QStringList lines(const QList<Pantry::Text>& entries)
{
    QStringList out;
    for (const auto& entry : entries)
        out.append(entry.text);
    return out;
}

// Scores every ingredient and instruction line of the pages below with certainty.
void teach(StubModels& stubs)
{
    // For text without an entry below, such as "Cake" and "Frosting", which therefore does not
    // score as part of a recipe.
    stubs.model->fallback = {{"text", 0.9}, {"info", 0.1}};
    for (const QString text : {"200 g flour", "3 eggs", "100 g butter", "50 g sugar", "• 1 lemon –", "•"})
        stubs.model->answers.insert(text, {{"ingredient", 0.999}, {"text", 0.001}});
    for (const QString text : {"Mix it all.", "Bake it well.", "Beat the butter.", "Spread it on."})
        stubs.model->answers.insert(text, {{"instruction", 0.999}, {"text", 0.001}});
}

// Both recipes use the same paths for their lists, so only the order of the items and the headings
// between them tell the two apart.
QList<PantryDataItem> twoRecipes()
{
    return {{"", "Cake", "/body/h2"},         {"", "200 g flour", "/body/ul"},   {"", "3 eggs", "/body/ul"},
            {"", "Mix it all.", "/body/ol"},  {"", "Bake it well.", "/body/ol"}, {"", "Frosting", "/body/h2"},
            {"", "100 g butter", "/body/ul"}, {"", "50 g sugar", "/body/ul"},    {"", "Beat the butter.", "/body/ol"},
            {"", "Spread it on.", "/body/ol"}};
}

TEST(MLMerge, CompleteRecordsStayAsTheyAre)
{
    StubModels stubs;
    teach(stubs);
    Pantry record;
    // Two ingredients and one step are enough for a complete record, so the recipes among the
    // items are ignored.
    record._ingredients = {{"a"}, {"b"}};
    record._instructions = {{"Stir well."}};
    record._dataItems = twoRecipes();
    const auto merged = record.ml(false);
    EXPECT_EQ(lines(merged._ingredients), (QStringList{"a", "b"}));
    EXPECT_FALSE(merged.isMLFlag());

    Pantry bare;
    // There are no items to work from here, so even a forced run finds nothing and leaves the flag
    // unset.
    EXPECT_FALSE(bare.ml(false).isMLFlag());
    const auto forced = bare.ml(true);
    EXPECT_EQ(forced.isMLFlag(), false);
    EXPECT_TRUE(forced._ingredients.isEmpty());
    Pantry flagged;
    // A flag that was set before survives a forced run that finds nothing.
    flagged.setIsML(true);
    EXPECT_EQ(flagged.ml(true).isMLFlag(), true);
}

// The headings of the two recipes go into both lists as "# Cake" and "# Frosting", and the title
// the record already had is kept.
TEST(MLMerge, SeveralCandidatesBecomeOneWithHeadings)
{
    StubModels stubs;
    teach(stubs);
    Pantry record;
    record._title = {{"Page title"}};
    record._dataItems = twoRecipes();
    const auto merged = record.ml(false);
    EXPECT_EQ(lines(merged._ingredients),
              (QStringList{"# Cake", "200 g flour", "3 eggs", "# Frosting", "100 g butter", "50 g sugar"}));
    EXPECT_EQ(lines(merged._instructions), (QStringList{"# Cake", "Mix it all.", "Bake it well.", "# Frosting",
                                                        "Beat the butter.", "Spread it on."}));
    EXPECT_TRUE(merged.isML());
    EXPECT_EQ(merged.title(), "Page title");
}

TEST(MLMerge, OnlyWhatIsMissingIsReplaced)
{
    StubModels stubs;
    teach(stubs);
    Pantry record;
    record._instructions = {{"Keep this step."}};
    record._dataItems = {{"", "200 g flour", "/body/ul"},
                         {"", "• 1 lemon –", "/body/ul"},
                         {"", "•", "/body/ul"},
                         {"", "Mix it all.", "/body/ol"},
                         {"", "Bake it well.", "/body/ol"}};
    const auto merged = record.ml(false);
    // The decoration around "1 lemon" is stripped. The lone bullet also scores as an ingredient,
    // but nothing remains of it after cleaning, so it adds no empty line.
    EXPECT_EQ(lines(merged._ingredients), (QStringList{"200 g flour", "1 lemon"}));
    EXPECT_EQ(lines(merged._instructions), QStringList{"Keep this step."});
    EXPECT_TRUE(merged.isML());

    Pantry blank;
    blank._ingredients = {{"x"}, {"y"}};
    // An entry of white space alone counts as missing, so the steps are filled in while the two
    // ingredients stay.
    blank._instructions = {{"  \n "}};
    blank._dataItems = record._dataItems;
    const auto filled = blank.ml(false);
    EXPECT_EQ(lines(filled._ingredients), (QStringList{"x", "y"}));
    EXPECT_EQ(lines(filled._instructions), (QStringList{"Mix it all.", "Bake it well."}));
}

TEST(MLMerge, OlderClassifierOnOlderSystems)
{
    StubModels stubs;
    teach(stubs);
    // The items here are blocks of several lines, and so are the keys. This key lacks the bullet
    // line that the item contains, so it matches only once that line has been removed.
    stubs.model->answers.insert("200 g flour\n3 eggs", {{"ingredient", 0.999}, {"text", 0.001}});
    stubs.model->answers.insert("Mix it all.\nBake it well.", {{"instruction", 0.9999999}, {"text", 0.0000001}});
    Pantry record;
    record._dataItems = {
        {"", "This is a long introduction to a recipe that everyone in the family loves to eat.", "/body/p"},
        {"", "200 g flour\n•\n3 eggs", "/body/ul"},
        {"", "Mix it all.\nBake it well.", "/body/ol"}};
    // The last argument turns to the older classifier; the long introduction must end up in
    // neither list.
    const auto merged = record.ml(false, std::nullopt, false);
    EXPECT_EQ(lines(merged._ingredients), (QStringList{"200 g flour", "3 eggs"}));
    EXPECT_EQ(lines(merged._instructions), (QStringList{"Mix it all.", "Bake it well."}));
    EXPECT_TRUE(merged.isML());
}

} // namespace
