/*
 * Checks the way from marked-up text to HTML: encoding, rendering of single lines, and rendering
 * of whole texts as paragraphs or lists. Single lines go through a short helper that keeps markup
 * switched on; whole texts show how headings and blank lines shape the containers around them. The
 * last test covers a separate enumeration that hands emphasis pairs to a callback, and it pairs by
 * stricter rules than the rendered lines do.
 */
#include "framework/text/MarkupHtml.h"

#include "tests/support/Printers.h"

#include <gtest/gtest.h>

using namespace pantry;
using String::ContentContainer;

namespace {
// The fixed true turns markup on. With false, as in the direct calls further down, headings and
// emphasis stay as typed and are just encoded.
QString line(const QString& text, bool linksOnly = false, ContentContainer container = ContentContainer::paragraph)
{
    return String::htmlFromLine(text, true, linksOnly, container);
}

QString base64(const char* text)
{
    return QString::fromLatin1(QByteArray(text).toBase64());
}
} // namespace

TEST(MarkupHtml, EncodesTextOnce)
{
    EXPECT_EQ(String::htmlEncoded(u"a < b & c"), "a &lt; b &amp; c");
    EXPECT_EQ(String::htmlEncoded(u"\"q\" 'a' >"), "\"q\" 'a' &gt;");
}

TEST(MarkupHtml, RendersLinesWithTheirMarkup)
{
    // A heading of either level becomes h3 and its emphasis is not read. The address ends at the
    // first ")", so "[x](javascript:alert(1))" leaves the second ")" behind as text. Bold directly
    // inside the brackets wins over the link, which is dropped. Quotes are encoded in an href,
    // unlike in running text.
    const std::vector<std::pair<QString, QString>> cases = {
        {"**Salt** and [pepper](https://p.example/x?a=1&b=2)",
         "<p><strong>Salt</strong> and <a href=\"https://p.example/x?a=1&amp;b=2\">pepper</a></p>"},
        {"1 < 2 **hot**", "<p>1 &lt; 2 <strong>hot</strong></p>"},
        {"***a***", "<p><strong><i>a</i></strong></p>"},
        {"*_a_*", "<p><i>a</i></p>"},
        {"[recipe:Soup]", "<p><a href=\"recipe:" + base64("Soup") + "\">Soup</a></p>"},
        {"## Sauce", "<h3>Sauce</h3>"},
        {"# <b>Bake</b> & *serve*", "<h3>&lt;b&gt;Bake&lt;/b&gt; &amp; *serve*</h3>"},
        {"", "<p></p>"},
        {"[**a**](https://x)", "<p><strong>a</strong></p>"},
        // Only web, recipe and timer targets become links; the rest stays as typed, encoded.
        {"[x](javascript:alert(1))", "<p>x)</p>"},
        {"[mail us](mailto:a@b.example)", "<p>mail us</p>"},
        {"see [*notes*](notes.html) here", "<p>see <i>notes</i> here</p>"},
        {"[pepper](p)", "<p>pepper</p>"},
        {"[x](http://a\"onmouseover=\"b)", "<p><a href=\"http://a&quot;onmouseover=&quot;b\">x</a></p>"},
        {"[x](https://a><script>)", "<p><a href=\"https://a&gt;&lt;script&gt;\">x</a></p>"},
        {"[t](timer:90)", "<p><a href=\"timer:90\">t</a></p>"},
        {"<script>alert(1)</script>", "<p>&lt;script&gt;alert(1)&lt;/script&gt;</p>"},
    };
    for (const auto& [text, expected] : cases)
        EXPECT_EQ(line(text), expected) << text.toStdString();

    EXPECT_EQ(line("**a** [b](https://c)", true), "<p>**a** <a href=\"https://c\">b</a></p>");
    EXPECT_EQ(line("*a*", false, ContentContainer::list), "<li><i>a</i></li>");
    EXPECT_EQ(String::htmlFromLine("## Sauce", false, false, ContentContainer::paragraph), "<p>## Sauce</p>");
    EXPECT_EQ(String::htmlFromLine("**a** <", false, false, ContentContainer::paragraph), "<p>**a** &lt;</p>");
}

TEST(MarkupHtml, RendersWholeTextsAsParagraphsOrLists)
{
    const auto list = ContentContainer::list, paragraph = ContentContainer::paragraph;
    // A heading cannot sit inside the list, so the list closes before it and a new one opens for
    // the next line.
    EXPECT_EQ(String::html("Mix\n# Bake\nServe", true, false, list),
              "<ol><li>Mix</li></ol><h3>Bake</h3><ol><li>Serve</li></ol>");
    EXPECT_EQ(String::html("# Bake\r\nServe\nEat", true, false, list),
              "<h3>Bake</h3><ol><li>Serve</li><li>Eat</li></ol>");
    // A blank line between others gives an empty paragraph, but the final line break adds none.
    // Text of nothing but blanks gives no HTML at all.
    EXPECT_EQ(String::html("One\n\nTwo\n", true, false, paragraph), "<p>One</p><p></p><p>Two</p>");
    EXPECT_EQ(String::html(" \n \t\n", true, false, paragraph), "");
    EXPECT_EQ(String::html(u"a\u2029b"_qs, true, false, paragraph), "<p>a</p><p>b</p>");
}

TEST(MarkupHtml, ContainerRawValues)
{
    EXPECT_EQ(String::contentContainer("p"), ContentContainer::paragraph);
    EXPECT_EQ(String::contentContainer("ol"), ContentContainer::list);
    EXPECT_EQ(String::contentContainer("ul"), std::nullopt);
    // The raw value names the outer list tag; a single line in this container is rendered as "li".
    EXPECT_EQ(String::rawValue(ContentContainer::list), "ol");
}

TEST(MarkupHtml, ReverseEnumeratesEmphasisPairsLastFirst)
{
    // Records the callback's arguments in call order, since the order is part of what is tested.
    auto collect = [](const QString& text, std::optional<NSRange> substring = std::nullopt) {
        QList<std::pair<MarkdownGroup, MarkdownGroup>> calls;
        String::reverseEnumerateMarkdown(text, substring, [&](const MarkdownGroup& open, const MarkdownGroup& close) {
            calls.append({open, close});
        });
        return calls;
    };
    // The pair nearest the end comes first. A caller that edits the text at each call thus leaves
    // the indexes of the pairs still to come valid.
    const auto two = collect("**a** *b*");
    ASSERT_EQ(two.size(), 2);
    EXPECT_EQ(two[0].first, (MarkdownGroup{{"*"}, {6}}));
    EXPECT_EQ(two[0].second, (MarkdownGroup{{"*"}, {8}}));
    EXPECT_EQ(two[1].first, (MarkdownGroup{{"*", "*"}, {0, 1}}));
    EXPECT_EQ(two[1].second, (MarkdownGroup{{"*", "*"}, {3, 4}}));

    const auto mixed = collect("_**a**_");
    ASSERT_EQ(mixed.size(), 1);
    // Touching markers arrive as one group with one entry per character, in text order. The
    // closing group therefore mirrors the opening one: "_**" against "**_".
    EXPECT_EQ(mixed[0].first, (MarkdownGroup{{"_", "*", "*"}, {0, 1, 2}}));
    EXPECT_EQ(mixed[0].second, (MarkdownGroup{{"*", "*", "_"}, {4, 5, 6}}));

    EXPECT_TRUE(collect("*a_").isEmpty());
    // The closing side has to mirror the opening one, yet this input gives no pair here although
    // the line renderer turns it into italics.
    EXPECT_TRUE(collect("*_a_*").isEmpty());
    // The range does not cut the text, which is just three units long. Its location is added to
    // the reported indexes, so the star at 0 is reported at 10.
    const auto shifted = collect("*a*", NSRange{10, 3});
    ASSERT_EQ(shifted.size(), 1);
    EXPECT_EQ(shifted[0].first.indexes, QList<qsizetype>{10});
}
