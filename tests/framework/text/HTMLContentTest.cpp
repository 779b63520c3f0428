/*
 * Reduces HTML to plain text, cleaned markup and a list of images, all three filled by
 * constructing one HTMLContent. The tests compare these results for small snippets, with and
 * without a page address to resolve relative image addresses against. Others send the object
 * through JSON and back, or build input of many thousand repeated pieces. Those large cases
 * measure no time, so work that grows with the square of the input shows only as a very long run.
 */
#include "framework/text/HTMLContent.h"

#include "tests/support/Printers.h"

#include <QJsonArray>
#include <QJsonObject>
#include <gtest/gtest.h>

using namespace pantry;

namespace {
// Passes false so that the input is read as markup. Without a page address, relative image
// addresses have nothing to be resolved against.
HTMLContent parsed(const QString& html, const std::optional<QString>& url = std::nullopt)
{
    return HTMLContent(html, false, url);
}
} // namespace

TEST(HTMLContent, ReadsTextWithLineBreaks)
{
    // Runs of white space, U+00A0 and U+2028 included, shrink to one space, and repeated breaks to
    // one line feed. Table cells join without a gap, so a and b read "ab". Text after the closing
    // body tag is dropped, as is a tag or comment that never ends. "< b >" is taken for a tag
    // despite its spaces, but an "&" that starts no known reference stays as written.
    const std::vector<std::pair<QString, QString>> cases = {
        {"<p>One</p><p>Two</p>", "One\nTwo"},
        {"One<br>Two<br/><br/>Three", "One\nTwo\nThree"},
        {"A  \t B\nC", "A B C"},
        {"A\r\nB\u00A0\u2028C", "A B C"},
        {"<ul><li>Salt</li><li>Pepper</li></ul>", "Salt\nPepper"},
        {"<h2>Title</h2>Body", "Title\nBody"},
        {"<table><tr><td>a</td><td>b</td></tr></table>after", "ab\nafter"},
        {"Fish &amp; Chips", "Fish & Chips"},
        {"Salt & pepper", "Salt & pepper"},
        {"a &b; c", "a &b; c"},
        {"x &#0; y", u"x \uFFFD y"_qs},
        {"<head><title>T</title></head><body class=x>Hi</body>tail", "Hi"},
        {"<script>var a = 1 < 2;</script>Text", "Text"},
        {"<!-- <p>x</p> -->Text", "Text"},
        {"<style>p{}</style><noscript>n</noscript>Text", "Text"},
        {"a < b > c", "a c"},
        {"", ""},
        {"<", ""},
        {"&", "&"},
        {"tail <b", "tail"},
        {"<!-- never closed", ""},
    };
    for (const auto& [html, expected] : cases)
        EXPECT_EQ(parsed(html).text, expected) << html.toStdString();
}

TEST(HTMLContent, CleansTablesAndKeepsOtherTags)
{
    EXPECT_EQ(parsed("<p>One</p><p>Two</p>").html, "<p>One</p><p>Two</p>");
    // Table tags lose their attributes, while the image test below shows that an img keeps its
    // alt.
    EXPECT_EQ(parsed("<table class=x><tr id=r><td width=5>a</td></tr></table>").html,
              "<table><tr><td>a</td></tr></table>");
    EXPECT_EQ(parsed("Fish &amp; Chips").html, "Fish &amp; Chips");
    EXPECT_EQ(parsed("a<script>x</script>b<!--c-->d").html, "abd");
}

TEST(HTMLContent, FindsImages)
{
    const HTMLContent one = parsed("<img src=https://h/a.jpg alt=x>");
    ASSERT_EQ(one.images.size(), 1);
    const auto& image = one.images.first();
    // An absolute address gets the "skimlet-" prefix, in the list and in the rewritten tag alike.
    EXPECT_EQ(image.main, "skimlet-https://h/a.jpg");
    EXPECT_EQ(image.sources, QStringList{"skimlet-https://h/a.jpg"});
    EXPECT_TRUE(image.save);
    // The tag is written anew with src quoted and a closing slash; the other attributes keep their
    // spelling.
    EXPECT_EQ(image.html, "<img src=\"skimlet-https://h/a.jpg\" alt=x />");
    EXPECT_EQ(one.text, "");
    EXPECT_EQ(one.html, image.html);

    // None of these counts as an image: an svg, a gif named pixel, an address only in data-src, an
    // empty one, and SRC in capitals, as the attribute name must be in lower case. Their tags pass
    // into the html unchanged.
    const QStringList rejected = {"<img src=https://h/a.svg>", "<img src=https://h/pixel.gif>",
                                  "<img data-src=https://h/a.jpg>", "<img src=\"\">", "<img SRC=https://h/a.jpg>"};
    for (const QString& html : rejected) {
        const HTMLContent none = parsed(html);
        EXPECT_TRUE(none.images.isEmpty()) << html.toStdString();
        EXPECT_EQ(none.html, html) << html.toStdString();
    }

    const HTMLContent entity = parsed("<img src='https://h/a.jpg?x=1&amp;y=2'>");
    ASSERT_EQ(entity.images.size(), 1);
    EXPECT_EQ(entity.images.first().main, "skimlet-https://h/a.jpg?x=1&y=2");
}

TEST(HTMLContent, ReadsPicturesAndResolvesAddresses)
{
    const HTMLContent picture = parsed("<picture><source srcset=\"https://h/a.jpg 1x,https://h/b.jpg 2x\">"
                                       "<img src=c.jpg></picture>after");
    // One picture element makes one image, whose sources join the srcset entries with the inner
    // img. The "1x" and "2x" descriptors are cut off, and the img supplies the main address.
    ASSERT_EQ(picture.images.size(), 1);
    const auto& image = picture.images.first();
    // There is no page address here, so the relative name stays as it is and gets no prefix.
    EXPECT_EQ(image.main, "c.jpg");
    QStringList sources = image.sources;
    // Sorted because the order of the sources is not part of what is checked.
    sources.sort();
    EXPECT_EQ(sources, (QStringList{"c.jpg", "skimlet-https://h/a.jpg", "skimlet-https://h/b.jpg"}));
    EXPECT_EQ(picture.text, "after");

    const HTMLContent page = parsed("<img src=/i/a.jpg> <img src=b.jpg>", QString("https://site/dir/page.html"));
    // The host address ends before the path and the base address after its last slash. "/i/a.jpg"
    // is joined to the first, "b.jpg" to the second.
    EXPECT_EQ(page.hostUrl, "https://site");
    EXPECT_EQ(page.baseUrl, "https://site/dir/");
    ASSERT_EQ(page.images.size(), 2);
    EXPECT_EQ(page.images[0].main, "skimlet-https://site/i/a.jpg");
    EXPECT_EQ(page.images[1].main, "skimlet-https://site/dir/b.jpg");
}

TEST(HTMLContent, KeepsFeedAdvertisementsOutOfTheImageList)
{
    // The address is built from the class's own prefix list, so the test follows changes to that
    // list.
    const HTMLContent ad = parsed("a<img src=https://www." + HTMLContent::unsavedImagePrefixes().first() + "/x.jpg>b");
    EXPECT_TRUE(ad.images.isEmpty());
    EXPECT_TRUE(ad.html.contains("<img src="));
    // The tag stays in the html but not in the image list, and it leaves a space between its
    // neighbours.
    EXPECT_EQ(ad.text, "a b");
}

TEST(HTMLContent, PlainTextInput)
{
    // With true the input is plain text: its ends are trimmed, and the inner line feed stays in
    // the text but becomes a break tag in the html.
    const HTMLContent content("  one\ntwo  ", true, std::nullopt);
    EXPECT_EQ(content.text, "one\ntwo");
    EXPECT_EQ(content.html, "one<br />two");
    EXPECT_TRUE(content.images.isEmpty());
}

TEST(HTMLContent, CodingRoundTrip)
{
    const HTMLContent content = parsed("<p>x <img src=https://h/a.jpg></p>", QString("https://site/a"));
    const QJsonObject json = content.encode();
    // These key names are the stored form, so renaming one breaks reading what was saved before.
    for (const char* key : {"html", "text", "images", "newlineSet", "whiteSet", "newlineWhiteSet", "upSet", "slashSet",
                            "url", "hostUrl", "baseUrl"})
        EXPECT_TRUE(json.contains(key)) << key;
    const auto decoded = HTMLContent::fromJson(json);
    ASSERT_TRUE(decoded);
    EXPECT_EQ(decoded->html, content.html);
    EXPECT_EQ(decoded->text, content.text);
    EXPECT_EQ(decoded->images, content.images);
    EXPECT_EQ(decoded->baseUrl, content.baseUrl);

    // The address key is left out when there is no address. A missing image list, or an entry that
    // is no object, makes decoding fail as a whole instead of giving partial content.
    EXPECT_FALSE(parsed("x").encode().contains("url"));
    EXPECT_FALSE(HTMLContent::fromJson(QJsonObject{{"html", "x"}, {"text", "x"}}));
    EXPECT_FALSE(HTMLContent::fromJson(QJsonObject{{"html", "x"}, {"text", "x"}, {"images", QJsonArray{1}}}));
}

TEST(HTMLContent, StaysLinearOnHostileInput)
{
    // Many "&" without ";" and many "<" without ">" must not rescan the rest each time.
    const QString ampersands(2'000'000, u'&');
    EXPECT_EQ(parsed(ampersands).text.size(), ampersands.size());
    const QString openings = QString("<img ").repeated(200'000);
    EXPECT_TRUE(parsed(openings).images.isEmpty());
    // Nothing closes these 200,000 elements, so a walk that calls itself once per level would risk
    // exhausting the stack.
    const QString nested = QString("<div>").repeated(200'000) + "x";
    EXPECT_EQ(parsed(nested).text, "x");
}

TEST(HTMLContent, NestedPicturesWithoutImagesStayLinear)
{
    // A single closing tag follows 100,000 opened pictures, and the text after it must still be
    // found.
    const QString pictures = QString("<picture><source srcset=a.svg>").repeated(100'000) + "</picture>text";
    EXPECT_EQ(parsed(pictures).text, "text");
    const QString unclosed = QString("<picture src=x.svg>").repeated(100'000);
    EXPECT_TRUE(parsed(unclosed).images.isEmpty());
}

TEST(HTMLContent, MarksJoinedToTagCharactersDoNotStallTheWalk)
{
    // Found by fuzzing: a "<" joined with a combining sign, among noncharacters.
    const char16_t units[] = {0xFFFF, 0x00FF, 0x003C, 0x0C3C, 0x0C0C, 0x0C0C, 0x0C0C, 0x0001,
                              0x0000, 0xFFFF, 0x00FF, 0xFF00, 0x0C00, 0x000C, 0x0000, 0x7200,
                              0x6C65, 0x693D, 0x63FF, 0x3E6E, 0x244F, 0xFFFF, 0x7000};
    // The length is passed explicitly because the units contain zeros, at which a terminated
    // string would end.
    const QString text(reinterpret_cast<const QChar*>(units), std::size(units));
    EXPECT_FALSE(parsed(text).text.isEmpty());
    // A combining accent right after "<" or "&" keeps it from opening a tag or reference, so the
    // text comes back unchanged.
    EXPECT_EQ(parsed(u"a<\u0301b &\u0301c"_qs).text, u"a<\u0301b &\u0301c"_qs);
}
