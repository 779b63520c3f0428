#include "app/scanner/TextUnits.h"

#include "tests/support/TextObservations.h"

#include <gtest/gtest.h>

using namespace nimo;
using nimo::test::texts;
using nimo::test::word;
using Group = TextExtractor::Group;

namespace {

// Words of height 0.02 on a line whose top is at y, each given by its left edge and width.
struct Placed {
    const char* text;
    double x;
    double y;
    double width = 0.05;
};

std::shared_ptr<Group> group(std::initializer_list<Placed> words)
{
    TextExtractor::TextBlocks blocks;
    for (const Placed& w : words)
        blocks.append(word(QString::fromUtf8(w.text), QRectF(w.x, w.y, w.width, 0.02)));
    return Group::make(blocks);
}

QList<QStringList> wordsPerGroup(const TextExtractor::Groups& groups)
{
    QList<QStringList> list;
    for (const auto& g : groups)
        list.append(texts(g->textBlocks()));
    return list;
}

class Grouping : public ::testing::Test {
protected:
    void SetUp() override { TextExtractor::groupingVersion = 3; }
};

} // namespace

TEST_F(Grouping, ChainsWordsIntoLinesAndPhrases)
{
    struct Case {
        const char* what;
        std::shared_ptr<Group> group;
        QStringList lines;
        QStringList phrases;
    };
    const Case cases[] = {
        {"one word", group({{"salt", 0.1, 0.1}}), {"salt"}, {"salt"}},
        {"a wide gap on one line",
         group({{"salt", 0.1, 0.1}, {"pepper", 0.5, 0.1}}),
         {"salt pepper"},
         {"salt", "pepper"}},
        {"a gap of less than half a height",
         group({{"salt", 0.1, 0.1}, {"pepper", 0.159, 0.1}}),
         {"salt pepper"},
         {"salt pepper"}},
        {"a word slightly lower continues",
         group({{"salt", 0.1, 0.1}, {"pepper", 0.155, 0.109}}),
         {"salt pepper"},
         {"salt pepper"}},
        {"lines top to bottom",
         group({{"two", 0.1, 0.2}, {"one", 0.1, 0.1}, {"more", 0.155, 0.1}}),
         {"one more", "two"},
         {"one more", "two"}},
        // At the end of "one" the nearest word is "two" on the next line: the chain ends, and
        // the far word on the first line starts a chain of its own.
        {"a nearer word on the next line ends the chain",
         group({{"one", 0.1, 0.1}, {"two", 0.16, 0.125}, {"far", 0.6, 0.1}}),
         {"one", "far", "two"},
         {"one", "far", "two"}},
        // Two columns side by side interleave by height.
        {"columns",
         group({{"a1", 0.1, 0.1}, {"a2", 0.1, 0.2}, {"b1", 0.6, 0.15}}),
         {"a1", "b1", "a2"},
         {"a1", "b1", "a2"}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(texts(c.group->chains(true)), c.lines) << c.what;
        EXPECT_EQ(texts(c.group->chains(false)), c.phrases) << c.what;
        EXPECT_EQ(texts(c.group->lines()), c.lines) << c.what;
    }
    EXPECT_TRUE(Group(TextExtractor::TextBlocks{}, QString(), {}).lines().isEmpty());
}

TEST_F(Grouping, ClustersPhrasesIntoBlocksInChainOrder)
{
    // A title, two close lines under it, and a block far below.
    const auto page = group({{"Soup", 0.1, 0.1},
                             {"two", 0.1, 0.2},
                             {"cups", 0.155, 0.2},
                             {"one", 0.1, 0.225},
                             {"onion", 0.155, 0.225},
                             {"Serve", 0.1, 0.6}});
    const QList<QStringList> expected = {{"Soup"}, {"two", "cups", "one", "onion"}, {"Serve"}};
    EXPECT_EQ(wordsPerGroup(page->clusteredSubgroups()), expected);
    EXPECT_EQ(wordsPerGroup(page->subgroups()), expected);
    // The same on every run.
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(wordsPerGroup(page->clusteredSubgroups()), expected);

    // Side by side with a wide gap: two phrases, bridged by a line below that spans both.
    const auto bridged = group({{"left", 0.1, 0.1}, {"right", 0.6, 0.1}, {"across", 0.1, 0.115, 0.6}});
    EXPECT_EQ(wordsPerGroup(bridged->clusteredSubgroups()), (QList<QStringList>{{"left", "across", "right"}}));
    const auto apart = group({{"left", 0.1, 0.1}, {"right", 0.6, 0.1}});
    EXPECT_EQ(apart->clusteredSubgroups().size(), 2) << "blocks grow in height only";

    // Identical phrases count once.
    const auto twice = group({{"salt", 0.1, 0.1}, {"salt", 0.1, 0.1}});
    EXPECT_EQ(wordsPerGroup(twice->clusteredSubgroups()), (QList<QStringList>{{"salt"}}));
}

TEST_F(Grouping, OlderLinesAndBlocks)
{
    TextExtractor::groupingVersion = 0;
    // Exactly half the smaller height of overlap is not enough to share a line.
    const auto half =
        Group::make({word("a", QRectF(0.125, 0.25, 0.0625, 0.0625)), word("b", QRectF(0.375, 0.28125, 0.0625, 0.0625)),
                     word("c", QRectF(0.625, 0.28, 0.0625, 0.0625))});
    EXPECT_EQ(texts(half->lines()), (QStringList{"a c", "b"}));
    // Lines side by side: left reads before right even when it sits lower.
    const auto sideBySide = group({{"right", 0.6, 0.1}, {"left", 0.1, 0.115}});
    EXPECT_EQ(texts(sideBySide->lines()), (QStringList{"left", "right"}));
    // Without first words of blocks there are no blocks.
    EXPECT_TRUE(sideBySide->subgroups().isEmpty());

    // Words of recognised blocks: columns grow from the blocks' first words.
    const auto a = TextExtractor::TextBlock::make(nimo::test::observation("two cups", QRectF(0.1, 0.1, 0.12, 0.02)));
    const auto b = TextExtractor::TextBlock::make(nimo::test::observation("one onion", QRectF(0.1, 0.125, 0.12, 0.02)));
    const auto c = TextExtractor::TextBlock::make(nimo::test::observation("Notes", QRectF(0.6, 0.5, 0.2, 0.02)));
    const auto all = Group::make(a->words() + b->words() + c->words());
    EXPECT_EQ(wordsPerGroup(all->subgroups()), (QList<QStringList>{{"two", "one", "cups", "onion"}, {"Notes"}}));

    const TextExtractor::Rect r1 = TextExtractor::Rect::axisAligned(QRectF(0, 0, 0.1, 0.02));
    EXPECT_TRUE(r1.isNear(TextExtractor::Rect::axisAligned(QRectF(0.115, 0, 0.1, 0.02))));
    EXPECT_FALSE(r1.isNear(TextExtractor::Rect::axisAligned(QRectF(0.125, 0, 0.1, 0.02))));
    EXPECT_FALSE(r1.isNear(TextExtractor::Rect::axisAligned(QRectF(0.115, 0.045, 0.1, 0.02))));
}
