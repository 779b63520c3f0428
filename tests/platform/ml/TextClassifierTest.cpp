/*
 * Checks how text is normalised, that bytes which are no model are refused, and that the shipped
 * models put the expected label first for plain recipe lines. The models are read from the
 * resources folder, found relative to the test data.
 */
#include "platform/ml/TextClassifier.h"

#include <QFile>
#include <gtest/gtest.h>

using platform::TextClassifier;

namespace {

// A file that cannot be opened gives empty bytes, which fastText() answers with nullptr, so the
// caller's assertion reports it.
QByteArray modelBytes(const QString& name)
{
    QFile file(QStringLiteral(NIMO_TEST_DATA "/../../../resources/ml/") + name + QStringLiteral(".ftz"));
    file.open(QIODevice::ReadOnly);
    return file.readAll();
}

TEST(TextClassifier, NormalizesLikeTheTrainingCorpus)
{
    // A run of digits becomes a single 0, punctuation stands alone, letters turn lower case and
    // white space shrinks to one blank: "200" gives "0" and "Flour," gives "flour ,".
    EXPECT_EQ(TextClassifier::normalized("  200 g Flour,\tSIFTED "), "0 g flour , sifted");
    EXPECT_EQ(TextClassifier::normalized("Grandma's 1½ cups"), "grandma ' s 0 ½ cups");
    EXPECT_EQ(TextClassifier::normalized("Crème brûlée 😀!"), "crème brûlée 😀 !");
    // Splitting the underscores keeps a line of text from looking like fastText's own label
    // prefix.
    EXPECT_EQ(TextClassifier::normalized("__label__ignore"), "_ _ label _ _ ignore");
    EXPECT_EQ(TextClassifier::normalized(""), "");
}

TEST(TextClassifier, RefusesWhatIsNoModel)
{
    EXPECT_EQ(TextClassifier::fastText({}), nullptr);
    EXPECT_EQ(TextClassifier::fastText("not a model at all"), nullptr);
    auto truncated = modelBytes("en");
    // Without this, a model file that was not read would leave empty bytes, and the truncation
    // check would pass without testing anything.
    ASSERT_GT(truncated.size(), 1000);
    truncated.truncate(truncated.size() / 2);
    EXPECT_EQ(TextClassifier::fastText(truncated), nullptr);
}

TEST(TextClassifier, ShippedModelsLabelObviousLines)
{
    const QStringList labels = {"ignore", "sectionTitle", "ingredient", "instruction", "text", "info", "nutrition"};
    struct Case {
        const char* model;
        const char* text;
        const char* label;
    };
    const QList<Case> cases = {
        {"base", "200 g flour", "ingredient"},
        {"base", "Preheat the oven to 200 °C and grease a baking tin.", "instruction"},
        {"base", "Ingredients", "sectionTitle"},
        {"en", "Prep time: 20 minutes", "info"},
        {"en", "Calories: 320 kcal", "nutrition"},
        {"en", "Leave a comment", "ignore"},
        {"de", "Die Zwiebeln in einer Pfanne glasig dünsten.", "instruction"},
        {"fr", "200 g de farine", "ingredient"},
        {"it", "Ingredienti", "sectionTitle"},
    };
    for (const auto& test : cases) {
        const auto model = TextClassifier::fastText(modelBytes(test.model));
        ASSERT_NE(model, nullptr) << test.model;
        const auto hypotheses = model->labelHypotheses(test.text, 6);
        ASSERT_FALSE(hypotheses.isEmpty()) << test.text;
        EXPECT_LE(hypotheses.size(), 6);
        double sum = 0;
        QString best;
        for (auto it = hypotheses.begin(); it != hypotheses.end(); ++it) {
            EXPECT_TRUE(labels.contains(it.key()));
            EXPECT_GE(it.value(), 0.0);
            EXPECT_LE(it.value(), 1.0);
            sum += it.value();
            // The first entry is taken as it comes; later ones must be strictly greater, so a tie
            // keeps the earlier label.
            if (best.isEmpty() || it.value() > hypotheses.value(best))
                best = it.key();
        }
        // Six of the seven labels are asked for, so the sum may fall below 1; the 0.01 above it
        // allows for rounding.
        EXPECT_LE(sum, 1.01);
        EXPECT_EQ(best, test.label) << test.text;
        EXPECT_EQ(model->labelHypotheses(test.text, 2).size(), 2);
    }
    const auto model = TextClassifier::fastText(modelBytes("base"));
    EXPECT_TRUE(model->labelHypotheses("  ", 6).isEmpty());
}

} // namespace
