/*
 * Tests how a list of ingredients is read and styled: amounts, units, comments, headings and
 * recipe links are found in the text, and each paragraph gets indents that may line the names up
 * at a shared column. Widths come from a measure the tests supply, so columns can be worked out by
 * counting characters. Settings are put in place before the text is set, or followed by
 * applyStyles(). The last test edits a list and compares it with one styled afresh from the
 * resulting text.
 */
#include "framework/textviews/IngredientsTextStorage.h"
#include "platform/defaults/Defaults.h"
#include "tests/framework/textviews/StorageSupport.h"

#include <gtest/gtest.h>

using namespace pantry;

namespace {

// Every character 10 wide and a base font of 10: the list inset ("1 ") is 20 and the room
// after the widest amount is 20.
std::unique_ptr<IngredientsTextStorage> list(const QString& text, bool editable = false)
{
    auto storage = std::make_unique<IngredientsTextStorage>();
    storage->setMeasure(nimo::test::tenPerCharacter);
    QFont base;
    base.setPixelSize(10);
    storage->setBaseFont(base);
    storage->setEditable(editable);
    // Set last, so that the text is styled with the measure, font and editability already in
    // place.
    storage->setString(text);
    return storage;
}

// Where the first line of a paragraph starts and where its wrapped lines do. The defaulted
// comparison lets whole lists be compared at once.
struct Indents {
    double firstLine;
    double head;
    bool operator==(const Indents&) const = default;
};

QList<Indents> indents(const IngredientsTextStorage& storage)
{
    QList<Indents> result;
    for (const auto& paragraph : storage.paragraphs())
        result.append({paragraph.style.firstLineHeadIndent, paragraph.style.headIndent});
    return result;
}

void PrintTo(const Indents& indents, std::ostream* os)
{
    *os << "{" << indents.firstLine << ", " << indents.head << "}";
}

} // namespace

TEST(IngredientsStorage, AmountsAlignAtOneColumnWhenAsked)
{
    // Without a cap the column is as wide as the amounts need. A column of 0 means that nothing is
    // aligned.
    struct Case {
        const char* name;
        QString text;
        bool align;
        std::optional<double> cap;
        bool insetList;
        double column;
        QList<Indents> indents;
    };
    const QString plain = QStringLiteral("200 g flour\n2 eggs\nsalt");
    // When aligned, a first line starts at the column less the width of its amount, so that the
    // amount ends there: "2 " is 20 wide and starts at 80 - 20 = 60. With the cap of 50 it starts
    // at 30, while "200 g " would start at 50 - 60 = -10 and is held at 0.
    const Case cases[] = {
        {"not asked: the list inset", plain, false, {}, true, 0, {{20, 20}, {20, 20}, {20, 20}}},
        {"no inset", plain, false, {}, false, 0, {{0, 0}, {0, 0}, {0, 0}}},
        // "200 g " is 60 wide: the column is 60 + 2 x 10; names start there, and so do the
        // wrapped lines and a line without an amount.
        {"aligned", plain, true, {}, true, 80, {{20, 80}, {60, 80}, {80, 80}}},
        // A line wider than the cap would start left of the view: it starts at the edge.
        {"capped", plain, true, 50, true, 50, {{0, 50}, {30, 50}, {50, 50}}},
        {"names first are never aligned",
         QStringLiteral("flour 200 g\neggs 2"),
         true,
         {},
         true,
         0,
         {{20, 20}, {20, 20}}},
        {"empty", QString(), true, {}, true, 0, {{0, 0}}},
        // Group headings never take the list inset, but take the column.
        {"heading, not aligned", QStringLiteral("# Dough\n1 cup milk"), false, {}, true, 0, {{0, 0}, {20, 20}}},
        {"heading, aligned", QStringLiteral("# Dough\n1 cup milk"), true, {}, true, 80, {{80, 80}, {20, 80}}},
        // "a " stands before the unit: "a handful " (100) ends at the column like "1 cup ".
        {"words before a unit",
         QStringLiteral("1 cup milk\na handful of basil"),
         true,
         {},
         true,
         120,
         {{60, 120}, {20, 120}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Starts empty so that the settings are there when the text is styled. The alignment and
        // the cap are plain fields, and assigning them restyles nothing.
        auto storage = list(QString());
        storage->alignAmounts = c.align;
        storage->maxAmountWidthWhenAligned = c.cap;
        storage->setInsetList(c.insetList);
        storage->setString(c.text);
        EXPECT_EQ(storage->alignedColumn(), c.column);
        EXPECT_EQ(indents(*storage), c.indents);
    }
}

TEST(IngredientsStorage, AmountsAreMeasuredAsTheyAreDrawn)
{
    // Set fractions are narrower than typed ones: here every character but a digit is 4 wide.
    const auto storage = list(QString());
    // QChar::isDigit() holds for decimal digits alone, so a superscript or subscript digit counts
    // as 4 wide here and a typed one as 10.
    storage->setMeasure([](const QString& text, const QFont&) {
        return 10.0 * std::count_if(text.begin(), text.end(), [](QChar c) { return c.isDigit(); }) +
               4.0 * std::count_if(text.begin(), text.end(), [](QChar c) { return !c.isDigit(); });
    });
    storage->alignAmounts = true;
    storage->setString(QStringLiteral("1 1/2 tsp sugar"));
    // Shown: "1 ¹⁄₂ tsp " is 10 + 4 + 4 + 4 + 4 + 4 + 12 + 4 = 46, plus 20 of room.
    EXPECT_EQ(storage->alignedColumn(), 66);
    // Editing shows the fraction as typed, so the column has to be worked out again although the
    // text is the same.
    storage->setEditing(true);
    // Edited, the typed "1 1/2 tsp ": 10 + 4 + 10 + 4 + 10 + 4 + 12 + 4 = 58.
    EXPECT_EQ(storage->alignedColumn(), 78);
}

TEST(IngredientsStorage, TheDefaultsKeyAlignsToo)
{
    // The key is set in the shared defaults and removed as soon as the list is built, so that
    // other tests do not see it. The field alignAmounts stays untouched, which leaves the key as
    // the cause of the column: "2 " is 20, plus 20 of room.
    ASSERT_TRUE(platform::Defaults::standard().set(IngredientsTextStorage::alignAmountsKey, true));
    const auto storage = list(QStringLiteral("2 eggs\nsalt"));
    platform::Defaults::standard().remove(IngredientsTextStorage::alignAmountsKey);
    EXPECT_EQ(storage->alignedColumn(), 40);
    // Removing the key changes nothing by itself; the column stays at 40 until the styles are
    // applied again.
    storage->applyStyles();
    EXPECT_EQ(storage->alignedColumn(), 0) << "the key is read on every restyle";
}

TEST(IngredientsStorage, AmountsUnitsCommentsAndHeadingsGetTheirStyles)
{
    const QString text = QStringLiteral("# Dough\n200 g flour (sifted)\n1 [recipe:Stock]");
    const auto storage = list(text);
    const qsizetype amount = text.indexOf("200"), unit = text.indexOf("g flour"), name = text.indexOf("flour");
    const qsizetype comment = text.indexOf("sifted"), stock = text.indexOf("Stock");

    // An amount's range covers the number alone, without the space after it or the unit, which has
    // a range of its own.
    EXPECT_EQ(storage->currentAmountRanges(), QList<NSRange>({{amount, 3}, {text.indexOf("1 ["), 1}}));
    EXPECT_EQ(storage->currentUnitRanges(), QList<NSRange>({{unit, 1}}));
    EXPECT_EQ(storage->attributes(amount).color, TextColor::text) << "shown, not tinted";
    EXPECT_EQ(storage->attributes(amount).font.weight(), QFont::DemiBold);
    EXPECT_EQ(storage->attributes(unit).font.weight(), QFont::DemiBold);
    EXPECT_EQ(storage->attributes(name).font.weight(), storage->baseFont().weight());
    EXPECT_TRUE(storage->attributes(comment).font.italic());
    EXPECT_EQ(storage->attributes(comment).color, TextColor::tertiaryText);
    // Index 2 is the "D" of "Dough" and index 0 the "#" before it.
    EXPECT_EQ(storage->attributes(2).color, TextColor::heading);
    EXPECT_EQ(storage->attributes(2).font.weight(), QFont::Bold);
    EXPECT_EQ(storage->attributes(0).color, TextColor::heading) << "shown mark-up of a heading is not dimmed";
    EXPECT_TRUE(storage->hiddenIndexes().contains(0));
    EXPECT_TRUE(storage->hiddenIndexes().contains(text.indexOf("(")));
    // The link covers the recipe's name, not the brackets or the "recipe:" before it.
    EXPECT_EQ(storage->links(), QList<NSRange>({{stock, 5}}));
    // The target holds the name in Base64, so that a name with spaces or other characters still
    // makes a valid address.
    EXPECT_EQ(storage->attributes(stock).link,
              QStringLiteral("recipe:") + QString::fromLatin1(QByteArray("Stock").toBase64()));
    EXPECT_EQ(storage->attributes(stock).color, TextColor::applicationTint);
    // "[recipe:" is 8 characters long, so this is the opening bracket.
    EXPECT_TRUE(storage->hiddenIndexes().contains(stock - 8)) << "the brackets are hidden";
    EXPECT_EQ(storage->paragraphs()[0].style.paragraphSpacingBefore, 2 * capHeight(storage->baseFont()));

    // Takes effect on the text already set, without setting it again.
    storage->setAlwaysTintsAmountsAndUnits(true);
    EXPECT_EQ(storage->attributes(amount).color, TextColor::applicationTint);
    EXPECT_EQ(storage->attributes(unit).color, TextColor::editorUnitTint);

    // The colours of an edited list differ from those of a shown one: amounts are tinted without
    // being asked, the heading takes the plain text colour, and comments are the base colour at
    // half strength.
    const auto edited = list(text, true);
    edited->setEditing(true);
    EXPECT_EQ(edited->attributes(amount).color, TextColor::applicationTint);
    EXPECT_EQ(edited->attributes(2).color, TextColor::text);
    EXPECT_EQ(edited->attributes(0).color, TextColor::tertiaryText) << "edited mark-up is dimmed";
    EXPECT_EQ(edited->attributes(comment).color, TextColor::editableBase);
    EXPECT_EQ(edited->attributes(comment).alpha, 0.5);
}

// A line being edited on its own is read as the lists read it: its own amount when it begins
// with one, the amount after its name when its name stands first.
TEST(IngredientsStorage, ALineOnItsOwnTakesTheAmountItBeginsWith)
{
    // Ranges count from the start of the whole text, not of the line. In the fourth text the
    // second line begins at 11 and its "1" is taken, not the "6" of "6 slices"; the lines around
    // it have their amounts after the name, at 5 and 53.
    const struct {
        QString text;
        QList<NSRange> amounts;
    } cases[] = {
        {QStringLiteral("1 loaf ciabatta, cut into 6 slices"), {{0, 1}}},
        {QStringLiteral("6 lambs' kidneys, about 375g/13oz, skinned"), {{0, 1}}},
        {QStringLiteral("1 pot double cream (about 250ml/7fl oz)"), {{0, 1}}},
        {QStringLiteral("Mehl 200 g\n1 loaf ciabatta, cut into 6 slices\nZucker 100 g"), {{5, 3}, {11, 1}, {53, 3}}},
        {QStringLiteral("200 g flour\nButter, 2 tbsp, softened"), {{0, 3}, {20, 1}}},
    };
    for (const auto& c : cases) {
        // Whether the list is shown or edited must not change which amounts are found.
        for (const bool editing : {false, true}) {
            const auto storage = list(c.text, editing);
            storage->setEditing(editing);
            EXPECT_EQ(storage->currentAmountRanges(), c.amounts) << c.text.toStdString();
        }
    }
}

TEST(IngredientsStorage, CommentsOnlyStylesNoAmountsOrHeadings)
{
    const QString text = QStringLiteral("# Dough\n200 g flour (sifted)");
    const auto storage = list(QString());
    // Set before the text, so that its first styling already leaves amounts and headings out.
    storage->setCommentsOnly(true);
    storage->setString(text);
    EXPECT_TRUE(storage->currentAmountRanges().isEmpty());
    EXPECT_TRUE(storage->currentUnitRanges().isEmpty());
    EXPECT_EQ(storage->attributes(text.indexOf("200")).font.weight(), storage->baseFont().weight());
    EXPECT_NE(storage->attributes(2).font.weight(), QFont::Bold) << "a heading is a body line";
    // The "#" is still hidden, although its line is no longer styled as a heading.
    EXPECT_TRUE(storage->hiddenIndexes().contains(0));
    EXPECT_TRUE(storage->attributes(text.indexOf("sifted")).font.italic());
    // As a body line it takes the list inset of 20; a real heading would have 0.
    EXPECT_EQ(storage->paragraphs()[0].style.firstLineHeadIndent, 20);
}

TEST(IngredientsStorage, FractionsAndScriptsAreRecordedForTheShownText)
{
    const QString text = QStringLiteral("1 1/2 cups water");
    const auto storage = list(text);
    // In "1 1/2" the slash is at 3, the numerator at 2 and the denominator at 4. The whole number
    // at 0 is in none of the lists, so it keeps its normal form.
    EXPECT_EQ(storage->fractionSlashIndexes(), QList<qsizetype>({3}));
    EXPECT_EQ(storage->superscriptIndexes(), QList<qsizetype>({2}));
    EXPECT_EQ(storage->subscriptIndexes(), QList<qsizetype>({4}));
}

// An edit reads its own lines again; the reading the text takes, whether it aligns and the
// column it aligns at read every line, and when one changes every line is styled again.
TEST(IngredientsStorage, AnEditStylesAsTheWholeListWould)
{
    const QString text = QStringLiteral("# Dough\n"
                                        "2 cups flour\n"
                                        "1 1/2 tsp salt (fine)\n"
                                        "3 eggs, beaten\n"
                                        "water\n"
                                        "# Topping\n"
                                        "100 g sugar, see [recipe:Jam]\n"
                                        "H2O and 10^3 grains\n");
    const auto at = [&](const char* part) { return text.indexOf(QString::fromUtf8(part)); };
    // Whether an edit styles its own lines only is asked of a list with aligned amounts.
    const nimo::test::EditCase cases[] = {
        {"typing in a name", {at("flour") + 2, 0}, QStringLiteral("x"), true},
        {"an amount on a line without one", {at("water"), 0}, QStringLiteral("1 cup "), true},
        {"a line split", {at("eggs"), 0}, QStringLiteral("\n"), true},
        {"two lines joined", {at("water") - 1, 1}, QString(), true},
        {"a line turned into a heading", {at("water"), 0}, QStringLiteral("# "), true},
        {"a heading turned into a line", {at("# Topping"), 2}, QString(), true},
        {"a line after the last", {text.size(), 0}, QStringLiteral("1 pinch salt"), true},
        {"an amount wider than every other", {at("2 cups"), 1}, QStringLiteral("2000 1/2"), false},
        {"the widest amount goes", {at("1 1/2 tsp"), 10}, QString(), false},
        {"everything", {0, text.size()}, QStringLiteral("salt"), false},
    };
    for (const bool editable : {false, true}) {
        for (const bool aligned : {false, true}) {
            for (const auto& c : cases) {
                SCOPED_TRACE(std::string(c.name) + (editable ? ", editable" : "") + (aligned ? ", aligned" : ""));
                const auto storage = list(text, editable);
                storage->alignAmounts = aligned;
                // Needed because assigning the field does not restyle, and the edit has to start
                // from a list that is already aligned or not.
                storage->applyStyles();
                ASSERT_TRUE(storage->replaceCharacters(c.range, c.replacement));
                if (aligned) {
                    // Fewer paragraphs restyled than the list has means that the edit stayed
                    // local. Without alignment nothing is asked about how many were styled, just
                    // that the result is right.
                    EXPECT_EQ(storage->restyledParagraphs().count < storage->paragraphs().size(), c.local);
                }
                // The reference: built from the edited text with the same settings, so it has no
                // earlier styling that could linger.
                const auto fresh = list(storage->string(), editable);
                fresh->alignAmounts = aligned;
                fresh->applyStyles();
                nimo::test::expectSameStyling(*storage, *fresh);
                // The shared comparison covers what each text storage has; the amounts, units and
                // column belong to ingredients and are compared here.
                EXPECT_EQ(storage->currentAmountRanges(), fresh->currentAmountRanges());
                EXPECT_EQ(storage->currentUnitRanges(), fresh->currentUnitRanges());
                EXPECT_EQ(storage->alignedColumn(), fresh->alignedColumn());
            }
        }
    }
}
