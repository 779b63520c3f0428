/*
 * Checks in two stages how recognised lines of text become paragraphs. Line lists go straight to
 * the paragraph maker to pin the joined text, and whole groups built from placed lines are then
 * asked for their paragraphs. A group splits either by sentence ends or by spacing, indents and
 * numbers, and the tests check which way it took as well as the result. The choice also depends on
 * a static grouping version shared by the whole program, so the fixture sets it before each test.
 */
#include "app/scanner/TextUnits.h"

#include "tests/support/TextObservations.h"

#include <gtest/gtest.h>

using namespace nimo;
using nimo::test::texts;
using nimo::test::word;
using Group = TextExtractor::Group;
using Line = TextExtractor::Line;
using Paragraph = TextExtractor::Paragraph;

namespace {

// A line of text with its top at y, from x over the width.
struct Placed {
    const char* text;
    double y;
    double x = 0.1;
    double width = 0.8;
    double height = 0.02;
};

// A group whose lines are exactly the given ones: each line one word wide.
std::shared_ptr<Group> page(std::initializer_list<Placed> lines)
{
    TextExtractor::TextBlocks words;
    // Each entry becomes a single word block, even when its text has spaces, so the test alone
    // decides where lines lie and how wide they are.
    for (const Placed& l : lines)
        words.append(word(QString::fromUtf8(l.text), QRectF(l.x, l.y, l.width, l.height)));
    return Group::make(words);
}

std::shared_ptr<Line> line(const QString& text, double y = 0.1)
{
    return Line::make({word(text, QRectF(0.1, y, 0.5, 0.02))});
}

class Paragraphs : public ::testing::Test {
protected:
    // The version is static and outlives a test. The last test here leaves it at 0, so without
    // this reset the outcome would depend on the order in which tests run.
    void SetUp() override { TextExtractor::groupingVersion = 3; }
};

} // namespace

TEST_F(Paragraphs, UndoLineBreaksAndHyphenation)
{
    struct Case {
        QStringList lines;
        bool numbered;
        QString text;
    };
    // A hyphen attached to a word is dropped with the line break, one standing apart stays, and a
    // line that is only a hyphen vanishes. Outer spaces are trimmed, but the space ending "salt "
    // stays beside the joining space, which makes two. With the numbered flag the leading numbers
    // go, unless nothing else would be left, as with "1." and "2)".
    const Case cases[] = {
        {{"toma-", "toes"}, false, "tomatoes"},
        {{"salt -", "pepper"}, false, "salt - pepper"},
        {{"salt", "-", "pepper"}, false, "salt pepper"},
        {{"  salt ", "pepper  "}, false, "salt  pepper"},
        {{"1. Boil water"}, true, "Boil water"},
        {{"2) 200 g pasta"}, true, "g pasta"},
        {{"1.", "2)"}, true, "1. 2)"},
        {{"1. Boil water"}, false, "1. Boil water"},
    };
    for (const Case& c : cases) {
        QList<std::shared_ptr<Line>> lines;
        for (qsizetype i = 0; i < c.lines.size(); ++i)
            lines.append(line(c.lines[i], 0.1 + 0.03 * i));
        const auto paragraph = Paragraph::make(lines, c.numbered);
        ASSERT_TRUE(paragraph);
        EXPECT_EQ(paragraph->string(), c.text) << c.lines.join('|').toStdString();
        // The paragraph keeps every line it was given, even the lone hyphen that adds nothing to
        // the text.
        EXPECT_EQ(paragraph->lines().size(), c.lines.size());
    }
    EXPECT_FALSE(Paragraph::make({}, false));
    // The bounds are the union of the lines: the second one ends at 0.2 + 0.02 = 0.22, so the
    // height is 0.22 - 0.1 = 0.12.
    EXPECT_EQ(Paragraph::make({line("a", 0.1), line("b", 0.2)}, false)->rect().bounds(), QRectF(0.1, 0.1, 0.5, 0.12));
}

TEST_F(Paragraphs, SplitAfterShortLinesAndWideSentenceGaps)
{
    struct Case {
        const char* what;
        std::shared_ptr<Group> group;
        QStringList paragraphs;
    };
    // Gaps run from the bottom of one line to the top of the next. In the second case they are
    // 0.15 - 0.12 = 0.03 after the full stop and 0.01 elsewhere, so the text splits there. In the
    // third the widest gap, 0.08, follows a line without a full stop and splits nothing. In the
    // tall-line case "water." starts 0.08 above the bottom of "Boil", so even the gap of -0.02
    // before "Add salt." counts as wide.
    const Case cases[] = {
        {"a short line ends its paragraph; sentence gaps no wider than others set no threshold",
         page({{"Boil the water", 0.1}, {"with salt.", 0.13, 0.1, 0.3}, {"Add pasta and", 0.16}, {"cook it.", 0.19}}),
         {"Boil the water with salt.", "Add pasta and cook it."}},
        {"a sentence end followed by the widest gap",
         page({{"Boil water.", 0.1}, {"Add salt", 0.15}, {"and pasta.", 0.18}}),
         {"Boil water.", "Add salt and pasta."}},
        {"a sentence end on the last line only lets the sentence split run",
         page({{"Boil water", 0.1}, {"add salt", 0.2}, {"and pasta.", 0.23}}),
         {"Boil water add salt and pasta."}},
        {"a tall line over a small one beside it: other gaps all below zero set the threshold below zero",
         page({{"Boil", 0.1, 0.1, 0.3, 0.1}, {"water.", 0.12, 0.1, 0.3}, {"Add salt.", 0.12, 0.65, 0.3},
               {"Serve.", 0.3, 0.4, 0.3}}),
         {"Boil water.", "Add salt.", "Serve."}},
        {"one line", page({{"Serve hot", 0.1}}), {"Serve hot"}},
    };
    for (const Case& c : cases) {
        // Tells which split ran. A single line counts as the sentence kind even without a full
        // stop.
        EXPECT_TRUE(c.group->sentenceParagraphs()) << c.what;
        EXPECT_EQ(texts(c.group->paragraphs()), c.paragraphs) << c.what;
    }
    EXPECT_FALSE(page({{"a", 0.1}, {"b", 0.13}, {"c", 0.16}})->sentenceParagraphs());
}

TEST_F(Paragraphs, WithoutSentenceEndsSpacingIndentsAndNumbersDecide)
{
    struct Case {
        const char* what;
        std::shared_ptr<Group> group;
        QStringList paragraphs;
    };
    // In the second case the gap of 0.08 before "two" splits nothing, while the indent of 0.03 at
    // "three" does. In the numbered list the indented lines continue their step instead, and the
    // numbers are removed. In the last case the tops lie 0.02, 0.02 and then 0.03 apart, and 0.03
    // is more than 1.15 * 0.02 = 0.023.
    const Case cases[] = {
        {"evenly spaced", page({{"one", 0.1}, {"two", 0.13}, {"three", 0.16}}), {"one two three"}},
        {"an indented line starts a paragraph, whatever the spacing",
         page({{"one", 0.1}, {"two", 0.2}, {"three", 0.23, 0.13}, {"four", 0.26}}),
         {"one two", "three four"}},
        {"a numbered list with indented continuations",
         page({{"1. Boil water", 0.1},
               {"in a pot", 0.13, 0.15},
               {"2. Add pasta", 0.16},
               {"and stir", 0.19, 0.15},
               {"3) Serve", 0.22}}),
         {"Boil water in a pot", "Add pasta and stir", "Serve"}},
        {"a gap wider than 1.15 times the recent spacing",
         page({{"one", 0.1}, {"two", 0.12}, {"three", 0.14}, {"four", 0.17}}),
         {"one two three", "four"}},
    };
    for (const Case& c : cases) {
        EXPECT_FALSE(c.group->sentenceParagraphs()) << c.what;
        EXPECT_EQ(texts(c.group->paragraphs()), c.paragraphs) << c.what;
    }
    // The same lines give two paragraphs under version 3, so the result below depends on the
    // version alone.
    TextExtractor::groupingVersion = 0;
    const auto older = page({{"Boil water.", 0.1}, {"Add salt", 0.15}, {"and pasta.", 0.18}});
    // The older split alone: the median of two spacings is the larger, so nothing stands out.
    EXPECT_EQ(texts(older->paragraphs()), (QStringList{"Boil water. Add salt and pasta."}));
}
