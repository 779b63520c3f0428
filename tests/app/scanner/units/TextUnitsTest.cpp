/*
 * Pins down how a recogniser's reading becomes text with a place on the page. Observations built
 * by the test helpers go through TextBlock::make, and the block then yields its end characters and
 * its words, each a unit with its own rectangle. Separate cases cover the value semantics of units
 * and rectangles, the bounds arithmetic, and groups made from blocks or from a picture.
 * Coordinates are fractions of the page, so a full page is the rectangle from 0 to 1 in both
 * directions.
 */
#include "app/scanner/TextUnits.h"

#include "tests/support/TextObservations.h"

#include <QSet>
#include <gtest/gtest.h>

using namespace nimo;
using nimo::test::observation;
using nimo::test::texts;
using Rect = TextExtractor::Rect;
using TextBlock = TextExtractor::TextBlock;

TEST(TextBlock, TakesTheBestReadingWithFlippedCornersAndItsEndCharacters)
{
    const auto block = TextBlock::make(observation(QStringLiteral("Soup"), QRectF(0.1, 0.2, 0.4, 0.05)));
    ASSERT_TRUE(block);
    EXPECT_EQ(block->string(), QStringLiteral("Soup"));
    EXPECT_EQ(block->rect(), Rect::axisAligned(QRectF(0.1, 0.2, 0.4, 0.05)));
    EXPECT_FALSE(block->first());
    ASSERT_TRUE(block->leading() && block->trailing());
    EXPECT_EQ(block->leading()->string(), QStringLiteral("S"));
    EXPECT_EQ(block->trailing()->string(), QStringLiteral("p"));
    // Four characters share a width of 0.4, so each is 0.1 wide and the fourth starts at 0.1 + 3 *
    // 0.1 = 0.4.
    EXPECT_NEAR(block->trailing()->rect().bounds().left(), 0.4, 1e-9);

    // Neither an empty reading nor an observation without any candidate reading makes a block.
    EXPECT_FALSE(TextBlock::make(observation(QString(), QRectF(0, 0, 1, 1))));
    EXPECT_FALSE(TextBlock::make(
        platform::Vision::RecognizedTextObservation(nimo::test::recognizerQuad(QRectF(0, 0, 1, 1)), {})));
    // A character the recogniser has no box for leaves the end unit out, not the block.
    const auto noEnd = TextBlock::make(observation(QStringLiteral("ab"), QRectF(0, 0, 1, 1), {1}));
    ASSERT_TRUE(noEnd);
    EXPECT_FALSE(noEnd->trailing());
}

TEST(TextBlock, SplitsIntoWordsAtWhiteSpace)
{
    // The accent is a separate combining code point here. It has to stay inside its word and must
    // not act as a break.
    const QString accented = QStringLiteral("cre\u0301me fraiche");
    struct Case {
        QString text;
        // Indexes of the characters in the text for which the observation offers no box.
        QList<qsizetype> noBox;
        QStringList words;
    };
    const Case cases[] = {
        {QStringLiteral("  Tomato  soup "), {}, {QStringLiteral("Tomato"), QStringLiteral("soup")}},
        {QStringLiteral(" \n \t "), {}, {}},
        {QStringLiteral("one\r\ntwo"), {}, {QStringLiteral("one"), QStringLiteral("two")}},
        {QStringLiteral("a\u00A0b\u2028c"), {}, {QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c")}},
        {accented, {}, {QStringLiteral("cre\u0301me"), QStringLiteral("fraiche")}},
        // No box for any character of the first word: it is left out.
        {QStringLiteral("ab cd"), {0, 1}, {QStringLiteral("cd")}},
    };
    for (const Case& c : cases) {
        const auto block = TextBlock::make(observation(c.text, QRectF(0, 0.5, 0.5, 0.02), c.noBox));
        ASSERT_TRUE(block) << c.text.toStdString();
        const auto& words = block->words();
        EXPECT_EQ(texts(words), c.words) << c.text.toStdString();
        // Only the word that opens the block carries the first flag; the block itself reports
        // false.
        for (qsizetype i = 0; i < words.size(); ++i)
            EXPECT_EQ(words[i]->first(), i == 0) << c.text.toStdString();
        // Repeated calls must hand back the same list object, not an equal copy, so references to
        // it stay usable while the block lives.
        EXPECT_EQ(&words, &block->words());
    }
    const auto block = TextBlock::make(observation(QStringLiteral("ab cd"), QRectF(0, 0.5, 0.5, 0.02)));
    // Five characters over a width of 0.5 give 0.1 each. "cd" starts at index 3, hence left 0.3
    // and width 0.2; the space counts towards the offset.
    EXPECT_NEAR(block->words()[1]->rect().bounds().left(), 0.3, 1e-9);
    EXPECT_NEAR(block->words()[1]->rect().bounds().width(), 0.2, 1e-9);
    // A word is not split any further, so its own list is empty.
    EXPECT_TRUE(block->words()[1]->words().isEmpty());
}

TEST(TextUnit, ComparesAndHashesByValue)
{
    const Rect r = Rect::axisAligned(QRectF(0.1, 0.1, 0.2, 0.1));
    const TextExtractor::Unit composed(QStringLiteral("cr\u00E8me"), r);
    const TextExtractor::Unit decomposed(QStringLiteral("cre\u0300me"), r);
    // Canonically equivalent spellings count as one text, and equal units must also hash alike or
    // a QSet would keep both.
    EXPECT_EQ(composed, decomposed);
    EXPECT_EQ(qHash(composed), qHash(decomposed));
    EXPECT_FALSE(composed == TextExtractor::Unit(QStringLiteral("creme"), r));
    EXPECT_FALSE(composed == TextExtractor::Unit(composed.string(), Rect::axisAligned(QRectF(0.1, 0.1, 0.2, 0.2))));

    // -0.0 equals 0.0 but has a different bit pattern, so a hash taken over raw bits would break
    // the match with equality.
    Rect negativeZero = Rect::axisAligned(QRectF(0, 0, 1, 1));
    negativeZero.topLeft = QPointF(-0.0, -0.0);
    EXPECT_EQ(negativeZero, Rect::axisAligned(QRectF(0, 0, 1, 1)));
    EXPECT_EQ(qHash(negativeZero), qHash(Rect::axisAligned(QRectF(0, 0, 1, 1))));
}

TEST(TextRect, BoundsTakeEachEdgeFromItsOwnCorners)
{
    // A skewed quadrilateral: the bottom-left corner pokes out further left than the top-left.
    const Rect skewed{{0.2, 0.1}, {0.6, 0.05}, {0.7, 0.3}, {0.1, 0.35}};
    // Left is min(0.2, 0.1) = 0.1, top min(0.1, 0.05) = 0.05, right max(0.6, 0.7) = 0.7 and bottom
    // max(0.3, 0.35) = 0.35, which gives a size of 0.6 by 0.3.
    EXPECT_EQ(skewed.bounds(), QRectF(0.1, 0.05, 0.6, 0.3));
    EXPECT_EQ(boundingRect({}), QRectF());
    EXPECT_EQ(boundingRect({Rect::axisAligned(QRectF(0.1, 0.2, 0.3, 0.4))}), QRectF(0.1, 0.2, 0.3, 0.4));
    EXPECT_EQ(boundingRect({Rect::axisAligned(QRectF(0.1, 0.2, 0.1, 0.1)), skewed}), QRectF(0.1, 0.05, 0.6, 0.3));
    // A recognised bottom edge at 0.9 lies at 0.1 on the page.
    const Rect flipped = Rect::flipped(platform::Vision::Quad::upright(QRectF(0, 0.9, 0.5, 0.05)));
    EXPECT_NEAR(flipped.bounds().bottom(), 0.1, 1e-12);
    EXPECT_NEAR(Rect::axisAligned(QRectF(0, 0, 0.3, 0.04)).averageHeight(), 0.04, 1e-12);
    EXPECT_NEAR(Rect::axisAligned(QRectF(0, 0, 0.3, 0.04)).averageWidth(), 0.3, 1e-12);
}

TEST(TextRect, EndCharactersOfAOneCharacterReading)
{
    const auto block = TextBlock::make(observation(QStringLiteral("x"), QRectF(0.1, 0.1, 0.05, 0.05)));
    ASSERT_TRUE(block && block->leading() && block->trailing());
    // With a single character, both ends are the same character with the same box.
    EXPECT_EQ(*block->leading(), *block->trailing());
    EXPECT_FALSE(firstCharacterUnit(platform::Vision::RecognizedText(QString(), 1, {})));
}

TEST(TextGroup, JoinsItsBlocksAndBoxesThem)
{
    using nimo::test::word;
    EXPECT_FALSE(TextExtractor::Group::make(TextExtractor::TextBlocks{}));
    const auto one = TextExtractor::Group::make({word(QStringLiteral("salt"), QRectF(0.2, 0.3, 0.1, 0.02))});
    EXPECT_EQ(one->rect(), Rect::axisAligned(QRectF(0.2, 0.3, 0.1, 0.02)));
    const auto two = TextExtractor::Group::make({word(QStringLiteral("salt"), QRectF(0.2, 0.3, 0.1, 0.02)),
                                                 word(QStringLiteral("pepper"), QRectF(0.5, 0.32, 0.1, 0.02))});
    // Block texts are joined with one space.
    EXPECT_EQ(two->string(), QStringLiteral("salt pepper"));
    // The union runs from 0.2 to 0.6 across and from 0.3 to 0.34 down.
    EXPECT_EQ(two->rect().bounds(), QRectF(0.2, 0.3, 0.4, 0.04));
    const auto picture = TextExtractor::Group::make(pantry::Image(QImage(4, 4, QImage::Format_RGB32)));
    EXPECT_TRUE(picture->image() && picture->string().isEmpty() && picture->textBlocks().isEmpty());
    // A picture group has no blocks to take bounds from, so its rectangle stays at the default.
    EXPECT_EQ(picture->rect(), Rect{});
}
