/*
 * Checks the parser that pairs emphasis markers and link brackets in one paragraph and reports
 * them as linked opening and closing records. Most tests construct a parser, call parse(), then
 * read controlCharacterGroups() or formatIndexes(); the groups hold opening records, whose
 * partners are reached through associatedControlCharacter(). The later tests cover repeated
 * parsing, very large input, how long the shared records live, and merging records made by the
 * caller instead of by parse(). Indexes count UTF-16 units from the start of the paragraph.
 */
#include "framework/text/MarkdownParser.h"

#include "tests/support/Printers.h"

#include <gtest/gtest.h>

using namespace pantry;
using Kind = MarkdownParser::ControlCharacter::Kind;

namespace {
struct Pair {
    QString open;
    QList<qsizetype> openIndexes;
    QString close;
    QList<qsizetype> closeIndexes;
};

// Flattens each group into plain values that can be compared, and on the way checks that the group
// is an opening side whose partner is a closing side pointing back at it. A null partner would
// crash here and not merely fail, since the partner is dereferenced at once.
QList<Pair> pairs(const QString& text, bool linksOnly = false)
{
    MarkdownParser parser(text, linksOnly, 0);
    parser.parse();
    QList<Pair> result;
    for (const auto& open : parser.controlCharacterGroups()) {
        const auto close = open->associatedControlCharacter();
        EXPECT_EQ(open->kind, Kind::open);
        EXPECT_EQ(close->kind, Kind::close);
        EXPECT_EQ(close->associatedControlCharacter(), open);
        result.append({open->characters, open->indexes, close->characters, close->indexes});
    }
    return result;
}

// Comparing lists of Pair needs this operator, and argument-dependent lookup finds it because it
// sits in the same namespace as the type.
bool operator==(const Pair& a, const Pair& b)
{
    return a.open == b.open && a.openIndexes == b.openIndexes && a.close == b.close && a.closeIndexes == b.closeIndexes;
}

// GoogleTest finds this function by the type of its argument and uses it for failure messages. The
// opening side shows just the number of its indexes, the closing side every index.
void PrintTo(const Pair& p, std::ostream* os)
{
    *os << p.open.toStdString() << "[" << p.openIndexes.size() << "]..." << p.close.toStdString();
    for (auto i : p.closeIndexes)
        *os << " " << i;
}
} // namespace

TEST(MarkdownParser, PairsEmphasisAndLinks)
{
    // Nested pairs with touching markers merge into one. The merged characters name the inner
    // marker first while the indexes rise, so "*_a_*" gives "_*" at {0, 1} although index 0 holds
    // the star. In "**a*" the inner star at 1 pairs with 3 and the star at 0 stays text. A link's
    // closing side covers everything from "]" to ")". The emoji takes two units, which puts the
    // star after it at 3, and a combining mark on a star stops it from being a marker.
    const std::vector<std::pair<QString, QList<Pair>>> cases = {
        {"*a*", {{"*", {0}, "*", {2}}}},
        {"**a**", {{"**", {0, 1}, "**", {3, 4}}}},
        {"***a***", {{"***", {0, 1, 2}, "***", {4, 5, 6}}}},
        {"**a _b_**", {{"**", {0, 1}, "**", {7, 8}}, {"_", {4}, "_", {6}}}},
        {"*_a_*", {{"_*", {0, 1}, "_*", {3, 4}}}},
        {"**_a_**", {{"_**", {0, 1, 2}, "_**", {4, 5, 6}}}},
        {"**a*", {{"*", {1}, "*", {3}}}},
        {"*a**", {{"*", {0}, "*", {2}}}},
        {"a * b *", {}},
        {"snake_case_name", {{"_", {5}, "_", {10}}}},
        {"*a _b* c_", {{"_", {3}, "_", {8}}}},
        {"[Soup](abc)", {{"[", {0}, "]", {5, 6, 7, 8, 9, 10}}}},
        {"[Soup]()", {{"[", {0}, "]", {5, 6, 7}}}},
        {"[Soup](a b)", {}},
        {"[Soup] (a)", {}},
        {"[Soup]", {}},
        {"[recipe:]", {}},
        {"[**a**](u)", {{"**[", {0, 1, 2}, "**]", {4, 5, 6, 7, 8, 9}}}},
        {"[a](b)* c*", {{"[", {0}, "]", {2, 3, 4, 5}}, {"*", {6}, "*", {9}}}},
        {u"\U0001F600 *a*"_qs, {{"*", {3}, "*", {5}}}},
        {"*a\u0301*", {{"*", {0}, "*", {3}}}},
        {"*\u0301a*", {}},
        {"", {}},
        {"*", {}},
        {"[[[", {}},
        {"]]]", {}},
    };
    for (const auto& [text, expected] : cases)
        EXPECT_EQ(pairs(text), expected) << text.toStdString();
}

TEST(MarkdownParser, LinksOnlyModeSeesOnlyBrackets)
{
    // The stars at 0, 1, 3 and 4 are ignored in this mode, yet the indexes still count them: "["
    // is at 6.
    EXPECT_EQ(pairs("**a** [b](c)", true), (QList<Pair>{{"[", {6}, "]", {8, 9, 10, 11}}}));
    // In normal mode the underscores of the title count as emphasis markers, so this accepts no
    // pair at all or a first pair that is no recipe link. The links-only mode below must find the
    // recipe link.
    EXPECT_TRUE(pairs("[recipe:Mac_and_cheese]").isEmpty() ||
                pairs("[recipe:Mac_and_cheese]").first().open != "[recipe:");
    const auto recipe = pairs("[recipe:Mac_and_cheese]", true);
    ASSERT_EQ(recipe.size(), 1);
    EXPECT_EQ(recipe.first().open, "[recipe:");
}

TEST(MarkdownParser, ReportsRangesAndTargets)
{
    MarkdownParser link("[Soup](abc)", false, 0);
    link.parse();
    ASSERT_EQ(link.controlCharacterGroups().size(), 1);
    const auto open = link.controlCharacterGroups().first();
    const auto close = open->associatedControlCharacter();
    EXPECT_EQ(open->link, "abc");
    EXPECT_EQ(close->link, "abc");
    // Ranges are a location and a length. The content lies between "[" at 0 and "]" at 5, hence
    // {1, 4}; the address starts after "](" at 7; the full range spans both sides, 0 to 10.
    EXPECT_EQ(open->contentRange(), (NSRange{1, 4}));
    EXPECT_EQ(close->linkUrlRange(), (NSRange{7, 3}));
    EXPECT_EQ(open->fullRange(), (NSRange{0, 11}));
    EXPECT_EQ(close->controlRange(), (NSRange{5, 6}));

    // The third argument is the paragraph's offset in a larger text. Just the adjusted range adds
    // it, 8 + 40 = 48; indexes and contentRange() stay relative to the paragraph.
    MarkdownParser recipe("[recipe:Tomato soup]", false, 40);
    recipe.parse();
    ASSERT_EQ(recipe.controlCharacterGroups().size(), 1);
    const auto recipeOpen = recipe.controlCharacterGroups().first();
    EXPECT_EQ(recipeOpen->characters, "[recipe:");
    EXPECT_EQ(recipeOpen->indexes, (QList<qsizetype>{0, 1, 2, 3, 4, 5, 6, 7}));
    EXPECT_EQ(recipeOpen->associatedControlCharacter()->indexes, QList<qsizetype>{19});
    EXPECT_EQ(recipeOpen->contentRange(), (NSRange{8, 11}));
    EXPECT_EQ(recipeOpen->adjustedContentRange(), (NSRange{48, 11}));
    // A recipe link has no address part in parentheses, so there is no range to report. Its target
    // is built from the title instead, as base64 after "recipe:", and both sides carry the same
    // value.
    EXPECT_EQ(recipeOpen->linkUrlRange(), std::nullopt);
    EXPECT_EQ(recipeOpen->rizidodLink, "recipe:" + QString::fromLatin1(QByteArray("Tomato soup").toBase64()));
    EXPECT_EQ(recipeOpen->associatedControlCharacter()->rizidodLink, recipeOpen->rizidodLink);
    EXPECT_EQ(recipe.formatIndexes().first().index, 8);
}

TEST(MarkdownParser, FormatIndexesMergeNestedPairs)
{
    MarkdownParser parser("**a _b_**", false, 0);
    parser.parse();
    using F = MarkdownParser::FormatIndex;
    // The outer markers at 0, 1, 7 and 8 get no entry, but the inner underscores at 4 and 6 do,
    // because they lie within the bold content. Only index 5, the "b", is inside both pairs and
    // carries both the bold and the italic flag.
    const QList<F> expected = {{2, true, false, false},
                               {3, true, false, false},
                               {4, true, false, false},
                               {5, true, true, false},
                               {6, true, false, false}};
    EXPECT_EQ(parser.formatIndexes(), expected);

    MarkdownParser italicSpace("[a](b)* c*", false, 0);
    italicSpace.parse();
    // The star right after the link opens a pair although a space follows it, so the content is "
    // c" from 7 to 8 and includes that space.
    EXPECT_EQ(italicSpace.controlCharacterGroups()[1]->contentRange(), (NSRange{7, 2}));
}

TEST(MarkdownParser, MarkerOperations)
{
    struct Case {
        QString characters;
        bool bold;
        QString italic;
        // For both removals, nullopt means that the marker to be removed is not there, while an
        // empty string means that it was there and no emphasis is left. "*[" without its italic
        // gives an empty string, so the bracket does not survive either.
        std::optional<QString> removingBold;
        std::optional<QString> removingItalic;
    };
    const std::vector<Case> cases = {
        {"**", true, "", "", std::nullopt},  {"***", true, "*", "*", "**"},
        {"_**", true, "_", "_", "**"},       {"**_", true, "_", "_", "**"},
        {"*__", true, "*", "*", "__"},       {"*[", false, "*", std::nullopt, ""},
        {"*", false, "*", std::nullopt, ""}, {"[", false, "", std::nullopt, std::nullopt},
    };
    for (const auto& c : cases) {
        // The record has no partner, which the marker questions do not need. A full range needs
        // both sides, so it must be absent.
        MarkdownParser::ControlCharacter record({0}, c.characters, Kind::open, nullptr, {}, {}, 0);
        EXPECT_EQ(record.isBold(), c.bold) << c.characters.toStdString();
        EXPECT_EQ(record.italicCharacter(), c.italic) << c.characters.toStdString();
        EXPECT_EQ(record.removingBold(), c.removingBold) << c.characters.toStdString();
        EXPECT_EQ(record.removingItalic(), c.removingItalic) << c.characters.toStdString();
        EXPECT_EQ(record.fullRange(), std::nullopt);
    }
}

TEST(MarkdownParser, ParsingAgainGivesTheSameResult)
{
    // A second parse() must start from fresh state: groups or format indexes kept from the first
    // run would double the counts compared below.
    MarkdownParser parser("**a** and [b](c) *d*", false, 0);
    parser.parse();
    const auto first = parser.formatIndexes();
    const auto groups = parser.controlCharacterGroups().size();
    parser.parse();
    EXPECT_EQ(parser.formatIndexes(), first);
    EXPECT_EQ(parser.controlCharacterGroups().size(), groups);
}

TEST(MarkdownParser, HostileParagraphsStayBounded)
{
    MarkdownParser brackets(QString(1'000'000, u'['), false, 0);
    brackets.parse();
    EXPECT_TRUE(brackets.controlCharacterGroups().isEmpty());

    // Millions of pairs would take far more memory than the text: the rest stays text.
    const QString pairs = QString("*a* ").repeated(500'000);
    MarkdownParser many(pairs, false, 0);
    many.parse();
    // The limits are loose on purpose of the check: a cap on the pairs must exist, below the
    // 500,000 in the text, but its exact value may change as long as more than 10,000 pairs are
    // still found.
    EXPECT_GT(many.controlCharacterGroups().size(), 10'000);
    EXPECT_LT(many.controlCharacterGroups().size(), 500'000);

    // No ")" ever follows, so none of the 200,000 openings forms a link. Searching from each one
    // to the end of the million units would take quadratic time, which would show as a very slow
    // run.
    const QString links = QString("[x](y").repeated(200'000);
    MarkdownParser unclosed(links, false, 0);
    unclosed.parse();
    EXPECT_TRUE(unclosed.controlCharacterGroups().isEmpty());
}

TEST(MarkdownParser, PairsLiveAsLongAsEitherSideIsHeldAndNoLonger)
{
    // The weak pointers watch both records without holding them. After the block, the parser and
    // the local opening pointer are gone and the closing record is the sole owner left in the
    // test.
    std::weak_ptr<MarkdownParser::ControlCharacter> watchOpen, watchClose;
    std::shared_ptr<MarkdownParser::ControlCharacter> close;
    {
        MarkdownParser parser("**a** [b](c)", false, 0);
        parser.parse();
        const auto open = parser.controlCharacterGroups().first();
        close = open->associatedControlCharacter();
        // Pointing a side at its own partner again, or at a record of another pair of the
        // paragraph, must not make the records hold themselves.
        open->setAssociatedControlCharacter(close);
        close->setAssociatedControlCharacter(open);
        // This points the second pair's opening record at a record of the first pair, crossing the
        // two pairs of one paragraph.
        parser.controlCharacterGroups()[1]->setAssociatedControlCharacter(open);
        watchOpen = open;
        watchClose = close;
    }
    // Holding the closing side alone still keeps the opening side, so contentRange() can be
    // computed from both. Once it is released, both watchers must expire; a cycle of shared
    // pointers would keep them alive.
    ASSERT_FALSE(watchOpen.expired());
    EXPECT_EQ(close->associatedControlCharacter(), watchOpen.lock());
    EXPECT_EQ(close->contentRange(), (NSRange{2, 1}));
    close.reset();
    EXPECT_TRUE(watchOpen.expired());
    EXPECT_TRUE(watchClose.expired());
}

TEST(MarkdownParser, CallerMadeRecordsPairAndMerge)
{
    using Record = MarkdownParser::ControlCharacter;
    auto record = [](QList<qsizetype> indexes, const QString& characters, Kind kind) {
        return std::make_shared<Record>(indexes, characters, kind, nullptr, std::nullopt, std::nullopt, 0);
    };
    // "**a**": the inner pair closes first.
    const auto innerOpen = record({1}, "*", Kind::open), outerOpen = record({0}, "*", Kind::open);
    const auto innerClose = record({3}, "*", Kind::close), outerClose = record({4}, "*", Kind::close);
    // The records start without a partner because each side needs the other to exist first. Both
    // directions are then set, as the merge reads the opening side through the closing one.
    for (const auto& [open, close] : {std::pair{innerOpen, innerClose}, std::pair{outerOpen, outerClose}}) {
        open->setAssociatedControlCharacter(close);
        close->setAssociatedControlCharacter(open);
    }
    MarkdownParser parser("**a**", false, 0);
    // No parse() comes before this call: it works on the closing records passed in, inner pair
    // first. The openings at 1 and 0 touch, and so do the closings at 3 and 4, so the two single
    // stars become one bold pair with rising indexes.
    const auto merged = parser.pairControlCharacters({innerClose, outerClose});
    ASSERT_EQ(merged.size(), 1);
    EXPECT_EQ(merged.first()->characters, "**");
    EXPECT_EQ(merged.first()->indexes, (QList<qsizetype>{0, 1}));
    EXPECT_EQ(merged.first()->associatedControlCharacter()->indexes, (QList<qsizetype>{3, 4}));
    EXPECT_TRUE(merged.first()->isBold());
}

// Records made outside parse() differ from parsed ones in ownership: here the closing side must
// not keep the opening one alive.
TEST(MarkdownParser, CallerMadeClosingSideDoesNotKeepItsPartner)
{
    using Record = MarkdownParser::ControlCharacter;
    auto close =
        std::make_shared<Record>(QList<qsizetype>{2}, "*", Kind::close, nullptr, std::nullopt, std::nullopt, 0);
    {
        auto open =
            std::make_shared<Record>(QList<qsizetype>{0}, "*", Kind::open, close, std::nullopt, std::nullopt, 0);
        // The opening record already holds the closing one from its constructor. If this back
        // reference were owning too, the two would form a cycle and never be freed.
        close->setAssociatedControlCharacter(open);
        EXPECT_EQ(close->contentRange(), (NSRange{1, 1}));
    }
    // The block's local pointer was the last owner of the opening record, so the partner reads as
    // null and the content range, which needs both sides, is absent.
    EXPECT_EQ(close->associatedControlCharacter(), nullptr);
    EXPECT_EQ(close->contentRange(), std::nullopt);
}
