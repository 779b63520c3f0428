/*
 * Checks how a group of text lines is assigned to a recipe field. The guess draws on a label from
 * an optional classifier, the height of the letters against the page's median, the number of lines
 * and paragraphs, and the place on the page. Each case supplies these inputs by hand, with a fixed
 * label in place of a real classifier, so the table also shows which hint wins when two disagree.
 * The fallback for ingredients, used without a classifier, is tested separately on plain strings.
 */
#include "app/scanner/RegionClassifier.h"
#include "app/scanner/TextUnits.h"

#include "tests/support/TextObservations.h"

#include <gtest/gtest.h>

using namespace nimo;
using TextType = Region::TextType;

namespace {

// A group of lines, one word each, 0.3 wide and `height` high, their tops at the given ys.
std::shared_ptr<TextExtractor::Group> lines(QStringList texts, QList<double> ys, double x = 0.1, double height = 0.02)
{
    TextExtractor::TextBlocks words;
    for (qsizetype i = 0; i < texts.size(); ++i)
        words.append(nimo::test::word(texts[i], QRectF(x, ys[i], 0.3, height)));
    return TextExtractor::Group::make(words);
}

// Gives the same label whatever the text. The label is captured by value, so the labeler can
// outlive the argument.
RegionClassifier::Labeler says(const QString& label)
{
    return [label](const QString&) { return label; };
}

} // namespace

TEST(RegionClassifier, GuessesTheFieldFromTextAndPlace)
{
    // There is no fixture here, and the splitting of the steps into paragraphs depends on this
    // static setting.
    TextExtractor::groupingVersion = 3;
    const QString ignore = QStringLiteral("ignore");
    // Three sentences with even gaps of 0.08, which make three paragraphs.
    const auto steps = lines({"Boil water.", "Add pasta.", "Serve hot."}, {0.6, 0.7, 0.8});
    struct Case {
        const char* what;
        std::shared_ptr<TextExtractor::Group> group;
        double median;
        RegionClassifier::Labeler labeler;
        TextType type;
    };
    // Letters 0.05 high are 2.5 times the median of 0.02, and near the top that outranks even an
    // ingredient label. A median of 0 rules the title out. An empty labeler means no classifier:
    // only then do units with numbers, or three paragraphs, decide the type. With the label "text"
    // the same steps, low on the page, become notes.
    const Case cases[] = {
        {"the classifier's ingredient label", lines({"Salt"}, {0.6}), 0.02, says("ingredient"), TextType::ingredients},
        {"units and numbers without a classifier", lines({"2 cups flour"}, {0.6}), 0.02, {}, TextType::ingredients},
        {"large letters in the top quarter", lines({"Tomato Soup"}, {0.05}, 0.1, 0.05), 0.02, says(ignore),
         TextType::title},
        {"large letters in the top quarter that the classifier calls an ingredient",
         lines({"Apple Crumble"}, {0.05}, 0.1, 0.05), 0.02, says("ingredient"), TextType::title},
        {"not without a median", lines({"Tomato Soup"}, {0.05}, 0.1, 0.05), 0, says(ignore), TextType::none},
        {"not when the letters are ordinary", lines({"Tomato Soup"}, {0.05}), 0.02, says(ignore), TextType::none},
        {"the classifier's instruction label", lines({"Stir"}, {0.05}), 0.02, says("instruction"),
         TextType::instructions},
        {"three paragraphs without a classifier", steps, 0.02, {}, TextType::instructions},
        {"the same with a classifier saying otherwise", steps, 0.02, says("text"), TextType::notes},
        {"four lines in the upper half", lines({"a", "b", "c", "d"}, {0.3, 0.33, 0.36, 0.39}), 0.02, says(ignore),
         TextType::description},
        {"the right half", lines({"a"}, {0.3}, 0.6), 0.02, says(ignore), TextType::notes},
        {"upper left, few lines", lines({"a", "b"}, {0.3, 0.33}), 0.02, says(ignore), TextType::none},
    };
    for (const Case& c : cases)
        EXPECT_EQ(RegionClassifier::classify(*c.group, c.median, c.labeler), c.type) << c.what;
}

TEST(RegionClassifier, IngredientWordsNeedUnitsAndNumbers)
{
    // A number alone, as in "2 apples", or a unit alone, as in "cups of flour", is not enough.
    const std::pair<const char*, bool> cases[] = {
        {"2 cups flour", true},
        {"\u00BD cup milk, 3 eggs", true},
        {"2 apples", false},
        {"cups of flour", false},
        {"", false},
        {"200 g, 1 tsp salt and forty more words", true},
    };
    for (const auto& [text, expected] : cases)
        EXPECT_EQ(RegionClassifier::looksLikeIngredients(QString::fromUtf8(text)), expected) << text;
}
