#include "framework/textviews/TextStorage.h"
#include "framework/ui/Font.h"
#include "platform/bundle/Bundle.h"
#include "tests/framework/textviews/StorageSupport.h"

#include <QTextDocumentFragment>

#include <gtest/gtest.h>

using namespace pantry;
using nimo::test::expectSameStyling;
using nimo::test::stretches;

namespace {

struct Flags {
    bool markdown = false;
    bool links = false;
    bool numbers = false;
};

std::unique_ptr<TextViewStorage> styled(const QString& text, Flags flags)
{
    auto storage = std::make_unique<TextViewStorage>();
    storage->setMeasure(nimo::test::tenPerCharacter);
    storage->setMarkdownEnabled(flags.markdown);
    storage->setMarkdownLinksEnabled(flags.links);
    storage->setShowsParagraphNumbers(flags.numbers);
    storage->setString(text);
    return storage;
}

QString linkAt(const TextViewStorage& storage, qsizetype position)
{
    return storage.attributes(position).link;
}

} // namespace

TEST(TextStorage, RestyleFindsHiddenMarkupLinksAndNumbers)
{
    const Flags markdown{true, false, false}, linksOnly{false, true, false}, numbersOnly{false, false, true},
        all{true, false, true};
    struct Case {
        QString text;
        Flags flags;
        QList<NSRange> hidden;
        QList<NSRange> links;
        QMap<qsizetype, int> numbers;
    };
    const Case cases[] = {
        {"", markdown, {}, {}, {}},
        {"## Title", markdown, {{0, 3}}, {}, {}},
        {"#Title", markdown, {{0, 1}}, {}, {}},
        {"  # T", markdown, {{0, 4}}, {}, {}},
        {"#\u0301 T", markdown, {}, {}, {}},
        {"**word** and *it*", markdown, {{0, 2}, {6, 2}, {13, 1}, {16, 1}}, {}, {}},
        {"[Soup](u)", markdown, {{0, 1}, {5, 4}}, {{1, 4}}, {}},
        {"See [recipe:Soup]", linksOnly, {{4, 8}, {16, 1}}, {{12, 4}}, {}},
        {"**not** in links-only mode", linksOnly, {}, {}, {}},
        {"# H", linksOnly, {{0, 2}}, {}, {}},
        // Without mark-up a "#" paragraph is an ordinary one.
        {"# H\nstep", numbersOnly, {}, {}, {{0, 1}, {4, 2}}},
        // Blank paragraphs are not counted; a heading starts the count again.
        {"one\n\n  \ntwo\n# H\nthree", all, {{12, 2}}, {}, {{0, 1}, {8, 2}, {16, 1}}},
        {"a\r\nb\rc\u2029d", numbersOnly, {}, {}, {{0, 1}, {3, 2}, {5, 3}, {7, 4}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text.toStdString());
        const auto storage = styled(c.text, c.flags);
        EXPECT_EQ(stretches(storage->hiddenIndexes()), c.hidden);
        EXPECT_EQ(storage->links(), c.links);
        EXPECT_EQ(storage->lineNumbers(), c.numbers);
    }
}

TEST(TextStorage, HeadingsEmphasisAndLinksGetTheirStyles)
{
    const auto storage = styled("## Title\n**bold** *it* ***both*** [Soup](http://x.org)", {true, false, false});
    const QFont base = storage->baseFont();
    const auto& paragraphs = storage->paragraphs();
    ASSERT_EQ(paragraphs.size(), 2);
    EXPECT_DOUBLE_EQ(paragraphs[0].style.paragraphSpacingBefore, 2 * capHeight(base));
    EXPECT_EQ(paragraphs[1].style.paragraphSpacingBefore, 0);
    EXPECT_EQ(storage->attributes(3).font.weight(), QFont::Bold);
    EXPECT_EQ(storage->attributes(3).color, TextColor::heading);

    const QString& text = storage->string();
    const auto at = [&](const QString& word) { return storage->attributes(text.indexOf(word)); };
    EXPECT_EQ(at("bold**").font.weight(), QFont::DemiBold);
    EXPECT_EQ(at("bold**").color, TextColor::heading);
    EXPECT_TRUE(at("it*").font.italic());
    EXPECT_EQ(at("it*").color, TextColor::base);
    EXPECT_TRUE(at("both").font.italic());
    EXPECT_EQ(at("both").font.weight(), QFont::DemiBold);
    EXPECT_EQ(at("Soup").link, QStringLiteral("http://x.org"));
    EXPECT_EQ(at("Soup").color, TextColor::linkTint);
    EXPECT_EQ(at("Soup").font.weight(), QFont::DemiBold);
    const qsizetype url = text.indexOf("http");
    EXPECT_EQ(storage->linkUrls(), QList<NSRange>({{url, 12}}));
    EXPECT_EQ(storage->attributes(url).url, QStringLiteral("http://x.org"));
    EXPECT_EQ(storage->attributes(text.indexOf(" *it")).font, base);
    EXPECT_EQ(storage->markdownItems().size(), 4);

    // While editable, headings and bold text are drawn in the plain text colour.
    storage->setEditable(true);
    EXPECT_EQ(storage->attributes(3).color, TextColor::text);
    EXPECT_EQ(at("bold**").color, TextColor::text);
}

TEST(TextStorage, EditingDimsMarkupAndStopsHyphenation)
{
    const auto storage = styled("**a** b", {true, false, false});
    storage->setUsesHyphenation(true);
    EXPECT_EQ(storage->attributes(0).color, TextColor::base);
    EXPECT_DOUBLE_EQ(storage->paragraphs()[0].style.hyphenationFactor, 0.1);
    storage->setEditing(true);
    for (const qsizetype hidden : {0, 1, 3, 4})
        EXPECT_EQ(storage->attributes(hidden).color, TextColor::tertiaryText) << hidden;
    EXPECT_EQ(storage->attributes(2).color, TextColor::heading);
    EXPECT_EQ(storage->paragraphs()[0].style.hyphenationFactor, 0);
}

TEST(TextStorage, NumbersReserveTheirLabelsWidth)
{
    QString text;
    for (int i = 1; i <= 10; ++i)
        text += QStringLiteral("step %1\n").arg(i);
    const auto storage = styled(text, {false, false, true});
    EXPECT_EQ(storage->paragraphs()[0].style.firstLineHeadIndent, 20);
    EXPECT_EQ(storage->paragraphs()[9].style.firstLineHeadIndent, 30);
    EXPECT_EQ(storage->paragraphs()[9].number, 10);
    EXPECT_EQ(storage->paragraphs()[10].number, 0) << "the empty paragraph after the last break";
}

TEST(TextStorage, ParagraphSpacingFollowsSizeLineHeightAndMultiple)
{
    const auto storage = styled("a\nb", {});
    storage->setBaseFont(Font::systemFont(20));
    storage->setHasParagraphs(true);
    storage->setLineHeightMultiple(1.5);
    storage->setParagraphSpacingMultiple(0.5);
    EXPECT_DOUBLE_EQ(storage->paragraphs()[0].style.paragraphSpacing, 15);
    EXPECT_DOUBLE_EQ(storage->paragraphs()[0].style.lineHeightMultiple, 1.5);
    storage->setHasParagraphs(false);
    EXPECT_EQ(storage->paragraphs()[0].style.paragraphSpacing, 0);
}

TEST(TextStorage, CookingTimesBecomeTimerLinksOnlyWhenShown)
{
    const auto storage = styled("Bake for 25 minutes, see [Soup](u).", {true, false, false});
    storage->setParsesDuration(true);
    const qsizetype time = storage->string().indexOf("25");
    ASSERT_EQ(storage->links().size(), 2);
    EXPECT_EQ(storage->links()[0].location, time);
    EXPECT_EQ(linkAt(*storage, time), QStringLiteral("timer:1500"));
    EXPECT_EQ(storage->attributes(time).font.weight(), QFont::Bold);
    EXPECT_EQ(storage->links()[1], NSRange({26, 4}));

    storage->setEditable(true);
    EXPECT_EQ(storage->links(), QList<NSRange>({{26, 4}}));
    EXPECT_TRUE(linkAt(*storage, time).isEmpty());
}

TEST(TextStorage, EditsRestyleAndKeepParagraphsInStep)
{
    const auto storage = styled("**a**\nb", {true, false, true});
    EXPECT_EQ(storage->paragraphs().size(), 2);
    EXPECT_TRUE(storage->replaceCharacters({5, 1}, QString()));
    EXPECT_EQ(storage->string(), QStringLiteral("**a**b"));
    EXPECT_EQ(storage->paragraphs().size(), 1);
    EXPECT_EQ(storage->lineNumbers(), (QMap<qsizetype, int>{{0, 1}}));
    EXPECT_FALSE(storage->replaceCharacters({7, 1}, QStringLiteral("x")));
    EXPECT_FALSE(storage->replaceCharacters({-1, 1}, QStringLiteral("x")));
    EXPECT_EQ(storage->string(), QStringLiteral("**a**b"));
}

namespace {
// Sets a style field from inside its own restyle, as a careless subclass might.
class Reentrant : public TextViewStorage {
public:
    int updates = 0;

protected:
    void update() override
    {
        ++updates;
        setHasParagraphs(!hasParagraphs());
        applyStyles();
    }
};
} // namespace

TEST(TextStorage, RestylingCannotStartItselfAgain)
{
    Reentrant storage;
    int handled = 0;
    storage.setRestyleHandler([&] { ++handled; });
    storage.setString(QStringLiteral("a"));
    EXPECT_EQ(storage.updates, 1);
    EXPECT_EQ(handled, 1);
    storage.setMarkdownEnabled(true);
    EXPECT_EQ(storage.updates, 2);
}

TEST(TextStorage, HtmlIsTheBodyOfTheExport)
{
    const auto storage = styled("Hello **world**", {true, false, false});
    const auto html = storage->toHTML();
    ASSERT_TRUE(html);
    EXPECT_FALSE(html->contains("<body"));
    EXPECT_FALSE(html->contains("</body>"));
    // The export keeps the mark-up characters; only their styles differ.
    EXPECT_EQ(QTextDocumentFragment::fromHtml(*html).toPlainText(), QStringLiteral("Hello **world**"));
    EXPECT_TRUE(html->contains("font-weight:600")) << html->toStdString();
}

TEST(TextStorage, HyphenationLanguageIsTheTextsWhenKnown)
{
    const QString german =
        QStringLiteral("Die Zwiebeln in einer großen Pfanne goldbraun anbraten. Dann die Tomaten dazugeben und alles "
                       "zehn Minuten köcheln lassen, bis die Soße eingedickt ist.");
    const QString spanish =
        QStringLiteral("Calentar el aceite en una sartén grande y sofreír la cebolla hasta que esté dorada. Añadir los "
                       "tomates y cocinar durante diez minutos.");
    const auto storage = styled(german, {});
    EXPECT_EQ(storage->language(), std::nullopt) << "only a hyphenating storage needs a language";
    storage->setUsesHyphenation(true);
    EXPECT_EQ(storage->language(), QStringLiteral("de"));
    storage->setString(spanish);
    const QStringList preferred = platform::Bundle::preferredLanguages();
    EXPECT_EQ(storage->language(), preferred.isEmpty() ? QStringLiteral("en") : preferred.first().section(u'-', 0, 0));
    storage->setString(QStringLiteral("12 / 3"));
    EXPECT_EQ(storage->language(), std::nullopt);
}

TEST(TextStorage, AnEditRestylesAsTheWholeTextWould)
{
    const QString text = QStringLiteral("# Dough\n"
                                        "Mix **flour** and *salt*.\n"
                                        "\n"
                                        "See [the tin](https://example.org) and [recipe:Pastry].\n"
                                        "Rest it.\n"
                                        "# Filling\n"
                                        "Stir.\rBake.\r\n"
                                        "Cool.");
    const auto at = [&](const char* part) { return text.indexOf(QString::fromUtf8(part)); };
    struct Case {
        const char* name;
        NSRange range;
        QString replacement;
    };
    const Case cases[] = {
        {"typing inside a word", {at("flour") + 2, 0}, QStringLiteral("x")},
        {"opening an emphasis pair", {at("See") + 2, 0}, QStringLiteral("**")},
        {"taking a link's parenthesis away", {at(") and"), 1}, QString()},
        {"splitting a paragraph renumbers the rest", {at("flour"), 0}, QStringLiteral("\n")},
        {"joining two paragraphs", {at("Rest") - 1, 1}, QString()},
        {"emptying a paragraph", {at("Rest"), 8}, QString()},
        {"filling the empty paragraph", {at("See") - 1, 0}, QStringLiteral("Then")},
        {"a heading turns into text", {0, 2}, QString()},
        {"text turns into a heading", {at("Rest"), 0}, QStringLiteral("# ")},
        {"a new line joins a carriage return", {at("Bake"), 0}, QStringLiteral("\n")},
        {"a carriage return joins a new line", {at("salt*.") + 6, 0}, QStringLiteral("\r")},
        {"a pair of line ends comes apart", {at("Cool") - 1, 1}, QString()},
        {"typing between a pair of line ends", {at("Cool") - 1, 0}, QStringLiteral("x")},
        {"a carriage return in place of a new line", {at("Cool") - 1, 1}, QStringLiteral("\r")},
        {"at the very end", {text.size(), 0}, QStringLiteral(" *Done*")},
        {"at the very start", {0, 0}, QStringLiteral("Intro\n")},
        {"across several paragraphs", {10, 40}, QStringLiteral("**x\n*y")},
        {"everything", {0, text.size()}, QStringLiteral("1\n2")},
    };
    for (const bool editing : {false, true}) {
        for (const Flags flags : {Flags{true, true, true}, Flags{false, true, true}, Flags{true, false, false}}) {
            for (const Case& c : cases) {
                SCOPED_TRACE(std::string(c.name) + (editing ? ", editing" : "") + " " + std::to_string(flags.markdown) +
                             std::to_string(flags.links) + std::to_string(flags.numbers));
                const auto storage = styled(text, flags);
                storage->setEditable(true);
                storage->setEditing(editing);
                ASSERT_TRUE(storage->replaceCharacters(c.range, c.replacement));
                const auto fresh = styled(QString(), flags);
                fresh->setEditable(true);
                fresh->setEditing(editing);
                fresh->setString(storage->string());
                expectSameStyling(*storage, *fresh);
            }
        }
    }
}

// Shown text links its cooking times; times on neighbouring lines with only blanks between
// them are one time, so an edit may reach past its paragraphs.
TEST(TextStorage, AnEditLinksCookingTimesAsTheWholeTextWould)
{
    const QString text = QStringLiteral("Bake for 45 minutes.\n"
                                        "Rest **1 hour**\n"
                                        "20 minutes more, then 10-15 Minuten.\n"
                                        "Chill 2 hours\n"
                                        "\n"
                                        "30 minutes.\n"
                                        "Cool 1 hour\n"
                                        "then\n"
                                        "20 minutes, serve.");
    const auto at = [&](const char* part) { return text.indexOf(QString::fromUtf8(part)); };
    const nimo::test::EditCase cases[] = {
        {"typing inside a time", {at("45") + 1, 0}, QStringLiteral("0"), true},
        {"a new time", {at("Minuten.") + 8, 0}, QStringLiteral(" Then 5 min"), true},
        {"a time taken away", {at("10-15"), 5}, QString(), true},
        {"a line end between times goes", {at("then\n") - 1, 1}, QString(), true},
        {"typing beside a time joined over a blank line", {at("Chill"), 0}, QStringLiteral("x"), false},
        {"the blank line between joined times fills", {at("30 minutes") - 1, 0}, QStringLiteral("x"), false},
        {"the word between two times goes", {at("then\n"), 4}, QString(), false},
        {"a time under a line ending in one", {at("then\n"), 4}, QStringLiteral("15 minutes"), false},
        {"everything", {0, text.size()}, QStringLiteral("1 hour\n2 hours"), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto storage = styled(text, {true, false, true});
        storage->setParsesDuration(true);
        ASSERT_TRUE(storage->replaceCharacters(c.range, c.replacement));
        EXPECT_EQ(storage->restyledParagraphs().count < storage->paragraphs().size(), c.local);
        const auto fresh = styled(QString(), {true, false, true});
        fresh->setParsesDuration(true);
        fresh->setString(storage->string());
        expectSameStyling(*storage, *fresh);
    }
}

TEST(TextStorage, AnEditReportsTheParagraphsItRestyled)
{
    const auto storage = styled(QStringLiteral("a\nb\nc\n# d\ne"), {true, false, true});
    storage->setEditable(true);
    EXPECT_EQ(storage->restyledParagraphs().count, 5);
    // Typing in "a" changes no number: one paragraph.
    storage->replaceCharacters({0, 0}, QStringLiteral("x"));
    EXPECT_EQ(storage->restyledParagraphs().first, 0);
    EXPECT_EQ(storage->restyledParagraphs().count, 1);
    // A new paragraph after "xa" moves the numbers up to the heading.
    storage->replaceCharacters({2, 0}, QStringLiteral("\nn"));
    EXPECT_EQ(storage->restyledParagraphs().first, 0);
    EXPECT_EQ(storage->restyledParagraphs().count, 4);
    EXPECT_EQ(storage->paragraphs()[3].number, 4);
    EXPECT_EQ(storage->paragraphs()[5].number, 1) << "the heading starts the count again";
}
