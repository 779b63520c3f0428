/*
 * Tests how stored text becomes shown text: mark-up is left out, digits and slashes become
 * fraction glyphs, and soft hyphens are put in. A storage holds the text and the index lists,
 * project() turns it into a Projection, and that carries position maps in both directions. While
 * the storage is being edited the shown text is the stored text. Hyphenation patterns load in the
 * background, so tests that need breaks wait for them before projecting.
 */
#include "framework/textviews/GlyphSubstitution.h"
#include "framework/textviews/Hyphenator.h"
#include "framework/textviews/TextStorage.h"
#include "tests/framework/textviews/StorageSupport.h"
#include "tests/support/Wait.h"

#include <gtest/gtest.h>

using namespace pantry;
using GlyphSubstitution::Projection;

namespace {

// A storage whose glyph lists a test chooses, as the ingredient storage fills them.
class Marked : public TextViewStorage {
public:
    // Both tests that use these fill them before setString, since update() copies just what they
    // hold when it runs.
    QList<qsizetype> hidden, fraction, superscript, subscript;

protected:
    void update() override
    {
        // Appending keeps whatever indexes the storage has already put in its lists.
        mutableHiddenIndexes().append(hidden);
        mutableFractionSlashIndexes().append(fraction);
        mutableSuperscriptIndexes().append(superscript);
        mutableSubscriptIndexes().append(subscript);
    }
};

// Patterns load in the background; some files take seconds on a busy machine.
const Hyphenator* loadedHyphenator(const QString& language)
{
    // The wait polls the same lookup that is returned afterwards. If time runs out the result is
    // null, so callers must check it before using it.
    nimo::test::waitFor([&] { return Hyphenator::forLanguage(language) != nullptr; }, 120000);
    return Hyphenator::forLanguage(language);
}

// Stands in for the question whether a font can draw a character. Saying yes to everything keeps
// the results independent of the fonts installed.
bool anyFont(const QFont&, char32_t)
{
    return true;
}

// Every shown character comes from the stored one the map names, and every stored
// character that is not hidden is shown where the map says.
void expectConsistent(const TextViewStorage& storage, const Projection& p)
{
    // Both maps have one entry more than their text, so that the position after the last character
    // can be mapped too.
    ASSERT_EQ(p.toSource.size(), p.text.size() + 1);
    ASSERT_EQ(p.fromSource.size(), storage.length() + 1);
    // Equal neighbours are allowed: a soft hyphen has no stored character of its own and must
    // share a position.
    for (qsizetype d = 1; d < p.toSource.size(); ++d)
        ASSERT_LE(p.toSource[d - 1], p.toSource[d]) << d;
    for (qsizetype s = 0; s < storage.length(); ++s) {
        const qsizetype d = p.fromSource[s];
        ASSERT_LE(d, p.text.size());
        // A hidden character maps to the next shown one, which in turn names another stored index,
        // so the check on toSource passes over it. Only letters are compared, because digits and
        // slashes may be shown as substitutes.
        if (d < p.text.size() && p.toSource[d] == s && p.text[d] != QChar(0x00AD) && storage.string()[s].isLetter()) {
            ASSERT_EQ(p.text[d], storage.string()[s]) << s;
        }
    }
    ASSERT_EQ(p.paragraphStarts.size(), storage.paragraphs().size());
}

} // namespace

TEST(GlyphSubstitution, MarkedCharactersAreShownAsTheirSubstitutes)
{
    Marked storage;
    // Index 6 is in two lists on purpose: the stored "1" there is shown as a fraction slash, so
    // that mark wins over superscript.
    storage.superscript = {0, 1, 2, 3, 6};
    storage.fraction = {4, 6};
    storage.subscript = {5};
    storage.hidden = {7, 8};
    storage.setString(QStringLiteral("1234/21__"));
    EXPECT_EQ(GlyphSubstitution::project(storage, anyFont).text, QStringLiteral("¹²³⁴⁄₂⁄"));
    // A font without the substitute keeps the character as written.
    EXPECT_EQ(GlyphSubstitution::project(storage, [](const QFont&, char32_t c) { return c != 0x2074; }).text,
              QStringLiteral("¹²³4⁄₂⁄"));
    storage.setEditing(true);
    EXPECT_EQ(GlyphSubstitution::project(storage, anyFont).text, storage.string());
    // Half of a surrogate pair is no character by itself and has no substitute.
    EXPECT_EQ(GlyphSubstitution::substitute(GlyphSubstitution::Glyph::subscript, QChar(0xD83D)), std::nullopt);
}

TEST(GlyphSubstitution, ProjectionHidesMarkupAndMapsBothWays)
{
    TextViewStorage storage;
    storage.setMarkdownEnabled(true);
    storage.setString(QStringLiteral("# Soup\n**Bold** and [Soup](u)"));
    const Projection p = GlyphSubstitution::project(storage, anyFont);
    EXPECT_EQ(p.text, QStringLiteral("Soup\nBold and Soup"));
    expectConsistent(storage, p);
    EXPECT_EQ(p.paragraphStarts, QList<qint32>({0, 5}));
    EXPECT_EQ(p.displayPosition(0), 0) << "a hidden character maps to the next shown one";
    // Stored 7 is the first asterisk before "Bold". It and the next one are hidden, so it maps to
    // the "B", shown at 5, and going back from 5 gives the "B" itself at 9, not the asterisk.
    EXPECT_EQ(p.displayPosition(7), 5);
    EXPECT_EQ(p.sourcePosition(5), 9);
    // The shown end maps to the stored end, past the hidden "](u)": 18 characters are shown and 29
    // stored.
    EXPECT_EQ(p.sourcePosition(p.text.size()), storage.length());
    // Searching from 6 skips the "Soup" of the heading and finds the link's, shown at 14 and
    // stored at 21.
    EXPECT_EQ(storage.attributes(p.sourcePosition(p.text.indexOf(u"Soup", 6))).link, QStringLiteral("u"));
}

TEST(GlyphSubstitution, ShownTextIsHyphenatedInItsLanguage)
{
    TextViewStorage storage;
    storage.setUsesHyphenation(true);
    storage.setString(
        QStringLiteral("Preheat the oven thoroughly. Meanwhile, caramelize the onions unhurriedly with considerable "
                       "patience, then incorporate the concentrated tomatoes."));
    // Must come before project(): without loaded patterns there would be no breaks to find.
    ASSERT_TRUE(loadedHyphenator(QStringLiteral("en")));
    const Projection p = GlyphSubstitution::project(storage, anyFont);
    EXPECT_TRUE(p.text.contains(QChar(0x00AD)));
    // Soft hyphens are all that hyphenation may add, so taking them out must give the stored text
    // back.
    QString unhyphenated = p.text;
    unhyphenated.remove(QChar(0x00AD));
    EXPECT_EQ(unhyphenated, storage.string());
    expectConsistent(storage, p);

    storage.setEditing(true);
    EXPECT_EQ(GlyphSubstitution::project(storage, anyFont).text, storage.string());
}

TEST(GlyphSubstitution, HyphenatorsBreakWordsOfTheirLanguageOnly)
{
    // The results are dropped here; asking for all languages first lets their loading overlap
    // instead of starting one after another.
    for (const char* language : {"en", "de", "fr", "it", "xx"})
        Hyphenator::forLanguage(language);
    const Hyphenator* english = loadedHyphenator("en");
    const Hyphenator* german = loadedHyphenator("de");
    ASSERT_TRUE(english);
    ASSERT_TRUE(german);
    EXPECT_TRUE(loadedHyphenator("fr"));
    EXPECT_TRUE(loadedHyphenator("it"));
    EXPECT_FALSE(Hyphenator::forLanguage("xx")) << "no patterns, nothing loading";
    for (const auto& [hyphenator, word] :
         {std::pair{english, QStringLiteral("caramelization")}, std::pair{german, QStringLiteral("Tomatensoße")}}) {
        const QList<qsizetype> points = hyphenator->points(word);
        ASSERT_FALSE(points.isEmpty()) << word.toStdString();
        for (const qsizetype point : points) {
            // At least two letters stay before a break and three after it: in "caramelization", 14
            // letters long, breaks lie from 2 to 11.
            EXPECT_GE(point, 2);
            EXPECT_LE(point, word.size() - 3);
        }
    }
    // Four letters leave no place that has two before it and three after.
    EXPECT_TRUE(english->points(QStringLiteral("oven")).isEmpty());
    EXPECT_TRUE(german->points(QStringLiteral("Грибной суп")).isEmpty()) << "not spelled in the patterns' letters";
}

// Letters outside ASCII take two bytes in the UTF-8 pattern files and one in the 8-bit ones;
// breaks fall between the same letters either way.
TEST(GlyphSubstitution, HyphenatorsBreakBetweenTheSyllablesOfAccentedWords)
{
    const struct {
        const char* language;
        QString hyphenated;
    } cases[] = {
        {"fr", QStringLiteral("ca-ra-mé-li-sées")},
        {"fr", QStringLiteral("Pâ-tis-se-rie")},
        {"fr", QStringLiteral("crème")},
        {"fr", QStringLiteral("crê-pe-rie")},
        {"it", QStringLiteral("caf-fè-latte")},
        {"it", QStringLiteral("ti-ra-misù")},
        {"en", QStringLiteral("smörgås-bord")},
        {"en", QStringLiteral("con-sid-er-able")},
        {"de", QStringLiteral("Schwarz-wäl-der-kirsch-torte")},
        {"de", QStringLiteral("Kä-se-spätzle")},
    };
    for (const auto& [language, hyphenated] : cases) {
        const Hyphenator* hyphenator = loadedHyphenator(language);
        ASSERT_TRUE(hyphenator) << language;
        const QString word = QString(hyphenated).remove(u'-');
        QString shown = word;
        const QList<qsizetype> points = hyphenator->points(word);
        // Goes from the last point to the first, because an inserted hyphen moves everything
        // behind it. "crêperie" breaks at 3 and 5: inserting at 5 first leaves 3 valid and gives
        // "crê-pe-rie".
        for (auto point = points.crbegin(); point != points.crend(); ++point)
            shown.insert(*point, u'-');
        EXPECT_EQ(shown, hyphenated) << language;
    }
}

TEST(GlyphSubstitution, DisplayCopyWritesNumbersAndDropsMarkup)
{
    TextViewStorage storage;
    storage.setMarkdownEnabled(true);
    storage.setShowsParagraphNumbers(true);
    storage.setString(QStringLiteral("**Word** rest\n\nnext"));
    const AttributedText copy = storage.displayAttributedString(std::nullopt);
    // The empty paragraph takes no number, so "next" is 2.
    EXPECT_EQ(copy.string, QStringLiteral("1 Word rest\n\n2 next"));
    const Traits light;
    EXPECT_EQ(copy.runAt(0)->color.resolve(light), QColor::fromRgbF(2.0 / 3, 2.0 / 3, 2.0 / 3));
    EXPECT_EQ(copy.runAt(0)->font, storage.baseFont());
    EXPECT_EQ(copy.runAt(2)->font.weight(), QFont::DemiBold);
    ASSERT_EQ(copy.paragraphStyles.size(), 3);
    EXPECT_EQ(copy.paragraphStyles[0].firstLineHeadIndent, 0) << "the number is text now";

    const AttributedText colored = storage.displayAttributedString(DynamicColor(Qt::red));
    // The given colour replaces that of the text, while the number keeps its grey.
    EXPECT_EQ(colored.runAt(2)->color.resolve(light), QColor(Qt::red));
    EXPECT_EQ(colored.runAt(0)->color.resolve(light), QColor::fromRgbF(2.0 / 3, 2.0 / 3, 2.0 / 3));

    storage.setShowsParagraphNumbers(false);
    storage.setString(QStringLiteral("# Head\ntext"));
    // Makes sure that the heading has space above it in the storage; otherwise the zero expected
    // of the copy below would prove nothing.
    ASSERT_GT(storage.paragraphs()[0].style.paragraphSpacingBefore, 0);
    const AttributedText headed = storage.displayAttributedString(std::nullopt);
    EXPECT_EQ(headed.string, QStringLiteral("Head\ntext"));
    EXPECT_EQ(headed.paragraphStyles[0].paragraphSpacingBefore, 0);
}

// A long text is projected a stretch of paragraphs at a time, to what one projection gives.
TEST(GlyphSubstitution, ProjectingInStretchesGivesTheWholeProjection)
{
    Marked storage;
    storage.setMarkdownEnabled(true);
    storage.setUsesHyphenation(true);
    ASSERT_TRUE(loadedHyphenator(QStringLiteral("en")));
    // These are positions in the string below: 36 is the slash of "1/2" and 44 the "2" of "x2".
    // Changing the text before them means counting again.
    storage.fraction = {36};
    storage.superscript = {44};
    storage.setString(QStringLiteral("# Pastry\n**Caramelize** the onions 1/2 cup x2 *unhurriedly*\n\n[link](u) "
                                     "incorporate\nthe end **bold**"));
    const Projection whole = GlyphSubstitution::project(storage, anyFont);
    // Each list gives the paragraph counts at which one projection pauses. The text has five
    // paragraphs, the empty one included, so each list ends with 5, and {5} does it all in one
    // call.
    const QList<QList<qsizetype>> stretches = {{1, 2, 3, 4, 5}, {2, 5}, {4, 5}, {5}};
    for (const auto& ends : stretches) {
        Projection p;
        for (const qsizetype end : ends) {
            // Extends the same projection each time, so the maps and style ids of later paragraphs
            // must continue from those before.
            GlyphSubstitution::extend(p, storage, end, anyFont);
            EXPECT_EQ(p.isComplete(storage), end == 5);
            // Stored positions beyond the stretch are shown at its end.
            EXPECT_EQ(p.displayPosition(storage.length()), p.text.size());
            // An unfinished projection ends where the next paragraph begins: after the heading
            // alone that is stored position 9, behind its line break.
            EXPECT_EQ(p.sourcePosition(p.text.size()),
                      end == 5 ? storage.length() : storage.paragraphs()[end].range.location);
        }
        EXPECT_EQ(p.text, whole.text);
        EXPECT_EQ(p.toSource, whole.toSource);
        EXPECT_EQ(p.fromSource, whole.fromSource);
        EXPECT_EQ(p.styleIds, whole.styleIds);
        EXPECT_EQ(p.paragraphStarts, whole.paragraphStarts);
    }
    EXPECT_TRUE(whole.text.contains(QChar(0x00AD))) << "hyphenated";
}

TEST(GlyphSubstitution, HostileTextKeepsEveryCharacter)
{
    QString manyPairs;
    for (int i = 0; i < 5000; ++i)
        manyPairs += QStringLiteral("**b** *i* [l](u) ");
    // In turn: surrogates without their partners, right-to-left text with mark-up, combining marks
    // on mark-up characters, and 15,000 Markdown items in one paragraph.
    const QString texts[] = {
        QString(QChar(0xD800)) + QStringLiteral("**a**") + QChar(0xDC00) + QStringLiteral(" x") + QChar(0xDBFF),
        QStringLiteral("שלום **עולם** [קישור](u)\nمرحبا *بالعالم*"),
        QStringLiteral("e\u0301\u0301 **a\u0301** #\u0301 *\u0301x*"),
        manyPairs,
    };
    for (const QString& text : texts) {
        SCOPED_TRACE(text.left(20).toStdString());
        TextViewStorage storage;
        storage.setMarkdownEnabled(true);
        storage.setShowsParagraphNumbers(true);
        storage.setUsesHyphenation(true);
        storage.setString(text);
        EXPECT_EQ(storage.string(), text);
        expectConsistent(storage, GlyphSubstitution::project(storage, anyFont));
        // Edited, the text must come through unchanged, with no mark-up hidden and no hyphens or
        // numbers added.
        storage.setEditing(true);
        EXPECT_EQ(GlyphSubstitution::project(storage, anyFont).text, text);
    }
}
