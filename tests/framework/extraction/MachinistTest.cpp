/*
 * Checks how Machinist turns blocks of page text into labelled items and then into a recipe, with
 * a stub standing in for the language models so that the scores are fixed by each test. The
 * labelling tests go through Item::make and lines(), which apply fixed rules and ask the stub. The
 * grouping tests skip that step: they build items with ready labels and scores and hand them to
 * Items, whose itemsFor, blocks and extract pick the runs. Loaded models are shared between tests,
 * so each test first creates a MachinistStubs, which clears them.
 */
#include "framework/extraction/Machinist.h"
#include "framework/extraction/MLUtils.h"
#include "tests/framework/extraction/StubModels.h"

#include <QRegularExpression>
#include <cmath>
#include <gtest/gtest.h>

using namespace pantry;
using nimo::test::StubModels;
using Item = Machinist::Item;

namespace {

// The base is constructed before this constructor body and destroyed after this destructor body,
// so both resets run while the stubs are in place. Without them a model loaded in one test could
// still answer in the next.
struct MachinistStubs : StubModels {
    MachinistStubs() { Machinist::resetModels(); }
    ~MachinistStubs() { Machinist::resetModels(); }
};

// Builds an item with its label and score already decided. The tag is the last part of the path,
// so "/body/ul" gives "ul".
Item item(const QString& text, const QString& label, double score, const QString& path = "/body/ul",
          std::optional<QString> secondary = std::nullopt, std::optional<double> secondaryScore = std::nullopt)
{
    Item made;
    made.text = text;
    made.path = path;
    made.tag = path.section('/', -1);
    made.label = label;
    made.score = score;
    made.secondaryLabel = secondary;
    made.secondaryScore = secondaryScore;
    // Takes the digits before the first other character: "200 g flour" gives 200 and "1. Preheat
    // the oven" gives 1. "Mix." gives an empty string, which toInt turns into 0, so the number
    // stays unset.
    const int number = text.section(QRegularExpression("[^0-9]"), 0, 0).toInt();
    if (number >= 1)
        made.numbered = number;
    return made;
}

QStringList texts(const QList<Item>& items)
{
    QStringList out;
    for (const auto& i : items)
        out.append(i.text);
    return out;
}

TEST(Machinist, LabelsBlocksByRule)
{
    MachinistStubs stubs;
    stubs.model->fallback = {{"ingredient", 0.7}, {"text", 0.3}};
    stubs.model->answers.insert("tie", {{"ingredient", 0.5}, {"text", 0.5}});
    stubs.model->answers.insert("Certain words", {{"instruction", 0.9}, {"text", 0.1}});
    struct Case {
        const char* text;
        const char* path;
        std::optional<QString> label;
        double score;
        bool secondary;
    };
    // A nullopt label means that make returns nothing, and the score and flag of that row are not
    // looked at. The scores show who decided: 0.7 and 0.9 come from the stub, while 1.0 comes from
    // a rule. So "12" is text by rule, but "1/2" reaches the model, and an even 0.5 to 0.5 split
    // ends as a section title.
    const QList<Case> cases = {
        {"• Advertisement:", "/body/p", std::nullopt, 0, false},
        {"AD", "/body/p", std::nullopt, 0, false},
        {"advertisements", "/body/p", "ingredient", 0.7, true},
        {"Ingredients", "/body/p", "sectionTitle", 1.0, false},
        {"For the sauce:", "/body/p", "sectionTitle", 1.0, false},
        {"A heading", "/body/h2", "sectionTitle", 0.7, false},
        {"12", "/body/p", "text", 1.0, false},
        {"3.", "/body/p", "text", 1.0, false},
        {"1/2", "/body/p", "ingredient", 0.7, true},
        {"salt", "/body/p", "ingredient", 0.7, true},
        {"tie", "/body/p", "sectionTitle", 1.0, false},
        {"Certain words", "/body/p", "instruction", 0.9, false},
        {" • ", "/body/p", std::nullopt, 0, false},
    };
    for (const auto& test : cases) {
        const auto made = Item::make({"", test.text, test.path}, "en");
        // Stopping here on a mismatch is what allows the label to be dereferenced below: past the
        // continue, both the item and the expected label exist.
        ASSERT_EQ(made.has_value(), test.label.has_value()) << test.text;
        if (!made)
            continue;
        EXPECT_EQ(made->label, *test.label) << test.text;
        EXPECT_DOUBLE_EQ(made->score, test.score) << test.text;
        EXPECT_EQ(made->secondaryLabel.has_value(), test.secondary) << test.text;
    }
}

TEST(Machinist, SplitsBlocksIntoLines)
{
    MachinistStubs stubs;
    stubs.model->fallback = {{"ingredient", 0.95}, {"text", 0.05}};
    auto block = Item::make({"", "• 200 g flour\n• 1 egg", "/body/ul"}, "en");
    ASSERT_TRUE(block);
    const auto lines = block->lines();
    EXPECT_EQ(texts(lines), (QStringList{"200 g flour", "1 egg"}));
    EXPECT_EQ(lines[1].label, "ingredient");
    // The number is read after the bullet is taken off and belongs to the line, not to the block.
    EXPECT_EQ(lines[1].numbered, 1);
    const auto withAd = Item::make({"", "Werbung\nflour, sifted", "/body/ul"}, "de")->lines();
    EXPECT_EQ(texts(withAd), QStringList{"flour, sifted"});
    // The stub would call both lines ingredients at 0.95, so the colon rule has to win for the
    // first one.
    const auto heading = Item::make({"", "Dough:\nflour", "/body/ul"}, "en")->lines();
    EXPECT_EQ(heading[0].label, "sectionTitle");
}

TEST(Machinist, ModelsAndPageLanguage)
{
    MachinistStubs stubs;
    EXPECT_EQ(Machinist::model("es"), nullptr);
    // The language is turned down before any load is tried, so the stub has recorded no request.
    EXPECT_TRUE(stubs.asked.isEmpty());
    EXPECT_NE(Machinist::model("de"), nullptr);
    EXPECT_NE(Machinist::model("de"), nullptr);
    EXPECT_EQ(stubs.asked, QStringList{"de"});
    Machinist::resetModels();
    stubs.available = false;
    EXPECT_EQ(Machinist::model("fr"), nullptr);
    EXPECT_EQ(Machinist::model("fr"), nullptr);
    // "de" was asked for once in two calls because the loaded model is kept. "fr" appears twice
    // because a failed load is not remembered and the next call tries again.
    EXPECT_EQ(stubs.asked, (QStringList{"de", "fr", "fr"}));

    // Neither text yields an item, and with nothing to judge by the language falls back to "en".
    Machinist::Items short_({{"", "Short.", "/body/p"}, {"", "Tiny text here.", "/body/p"}});
    EXPECT_TRUE(short_.items.isEmpty());
    EXPECT_EQ(short_.language, "en");

    EXPECT_FALSE(MLUtils::titleCandidatesByLanguage().contains("es"));
    EXPECT_TRUE(MLUtils::titleCandidatesByLanguage().value("it").nutrition.isEmpty());
    EXPECT_TRUE(MLUtils::titleCandidatesByLanguage().value("de").instructions.contains("das braucht's"));
    // The exact sizes notice an entry that is lost or added by accident, so a deliberate change to
    // these lists has to change the numbers here as well.
    EXPECT_EQ(MLUtil::units().size(), 179);
    EXPECT_TRUE(MLUtil::units().contains("tsp."));
    // Staples listed again in their groups count once.
    EXPECT_EQ(MLUtil::ingredients().size(), 2639);
    for (const char* name : {"water", "pepper", "salt", "butter", "egg", "garlic", "milk", "onion", "sugar", "flour",
                             "olive oil", "comté", "requeijão", "confectioners’ sugar", "morel mushrooms", "peas",
                             "chickpea", "maltodextrin", "bubblegum essence"})
        EXPECT_TRUE(MLUtil::ingredients().contains(QString::fromUtf8(name))) << name;
    // Membership is exact: no folding of case, accents or apostrophes.
    for (const char* name : {"Butter", "comte", "confectioners' sugar"})
        EXPECT_FALSE(MLUtil::ingredients().contains(QString::fromUtf8(name))) << name;
    EXPECT_EQ(MLUtil::instructionsSectionTitles().size(), 9);
    EXPECT_EQ(MLUtil::ingredientSectionTitles().value("de").first(), "Zutaten");
}

TEST(MachinistGrouping, RunsBridgeSmallGaps)
{
    MachinistStubs stubs;
    Machinist::Items confident({item("200 g flour", "ingredient", 0.99), item("some note", "text", 0.9),
                                item("3 eggs", "ingredient", 0.99), item("Mix.", "instruction", 0.999, "/body/ol"),
                                item("Bake.", "instruction", 0.999, "/body/ol")},
                               "en");
    EXPECT_EQ(texts(confident.itemsFor("ingredient", std::nullopt)),
              (QStringList{"200 g flour", "some note", "3 eggs"}));

    // The first ingredient now has 0.9 instead of 0.99 and no instructions follow. The note no
    // longer joins its neighbours: there are two blocks, and itemsFor returns the ingredients of
    // both without the note.
    Machinist::Items weak(
        {item("200 g flour", "ingredient", 0.9), item("some note", "text", 0.9), item("3 eggs", "ingredient", 0.99)},
        "en");
    const auto blocks = weak.blocks("ingredient", -1);
    ASSERT_EQ(blocks.size(), 2);
    EXPECT_EQ(texts(weak.itemsFor("ingredient", std::nullopt)), (QStringList{"200 g flour", "3 eggs"}));
}

TEST(MachinistGrouping, NumbersHeadingsAndNotes)
{
    MachinistStubs stubs;
    stubs.model->fallback = {{"instruction", 0.9999999}};
    // The opening "Ingredients" heading is left out of the result, while the one inside the list
    // returns as a "# " line. Step 1 is labelled text at only 0.6 but is kept, as it stands right
    // before step 2 in the same list. The bare "3." goes, and so does everything from "Notes" on,
    // even though its line scores 0.999 as an instruction.
    Machinist::Items page({item("Ingredients", "sectionTitle", 1.0), item("200 g flour", "ingredient", 0.995),
                           item("For the top:", "sectionTitle", 1.0), item("50 g sugar", "ingredient", 0.995),
                           item("1. Preheat the oven", "text", 0.6, "/body/ol"),
                           item("2. Mix everything", "instruction", 0.999, "/body/ol"),
                           item("3.", "text", 1.0, "/body/ol"), item("3. Bake", "instruction", 0.999, "/body/ol"),
                           item("Notes", "sectionTitle", 1.0, "/body/div"),
                           item("Keep it cool", "instruction", 0.999, "/body/div")},
                          "en");
    const auto result = page.extract();
    ASSERT_TRUE(result);
    EXPECT_EQ(texts(result->ingredients), (QStringList{"200 g flour", "# For the top:", "50 g sugar"}));
    EXPECT_EQ(texts(result->instructions), (QStringList{"1. Preheat the oven", "2. Mix everything", "3. Bake"}));
}

TEST(MachinistGrouping, ConfidenceDecidesTheResult)
{
    MachinistStubs stubs;
    stubs.model->fallback = {{"instruction", 0.9999999}};
    // Scores of 0.98 and 0.97 are enough for a result but not for its contents, so both lists come
    // back empty. A page without a single ingredient or instruction, as below, gives no result at
    // all.
    Machinist::Items unsure({item("200 g flour", "ingredient", 0.98), item("3 eggs", "ingredient", 0.98),
                             item("Mix well", "instruction", 0.97, "/body/ol")},
                            "en");
    const auto result = unsure.extract();
    ASSERT_TRUE(result);
    EXPECT_TRUE(result->ingredients.isEmpty());
    EXPECT_TRUE(result->instructions.isEmpty());

    Machinist::Items nothing({item("Hello there", "text", 0.99, "/body/p")}, "en");
    EXPECT_FALSE(nothing.extract());

    Machinist::Items titled({item("Cake", "sectionTitle", 0.9, "/body/h1"), item("200 g flour", "ingredient", 0.999),
                             item("3 eggs", "ingredient", 0.999)},
                            "en");
    EXPECT_EQ(titled.extract()->title, "Cake");

    EXPECT_NEAR(ingredientScore("200 g flour"), 2.0 / 3.0, 1e-9);
    // Text without any word has no share to compute. NaN is unequal even to itself, so it takes
    // isnan to check for it.
    EXPECT_TRUE(std::isnan(ingredientScore(" , ")));
}

} // namespace
