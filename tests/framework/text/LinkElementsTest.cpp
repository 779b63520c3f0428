/*
 * Checks how web addresses in plain text become anchors, how HTML is reduced to plain text, and
 * how link elements are read out of HTML and ordered as icon candidates. Table cases hold an input
 * and its exact expected output, and a failing row prints its input. The last test builds on the
 * same element reading as the one before it, adding a filter on rel and a sort.
 */
#include "framework/text/LinkElements.h"

#include "tests/support/Printers.h"

#include <gtest/gtest.h>

using namespace pantry;

TEST(LinkElements, DetectsAddressesAfterBlanks)
{
    const std::vector<std::pair<QString, QString>> cases = {
        {"see http://site/a. ok", "see <a href=\"http://site/a.\">http://site/a.</a> ok"},
        {"go HTTPS://Site", "go <a href=\"HTTPS://Site\">HTTPS://Site</a>"},
        {"http://site is", "http://site is"},
        {"xhttp://site", "xhttp://site"},
        {"go to http://", "go to http://"},
        {"a http:// b", "a <a href=\"http://\">http://</a> b"},
        {"line\nhttps://site/x", "line\n<a href=\"https://site/x\">https://site/x</a>"},
        // Text and addresses are encoded: nothing in the text opens a tag or leaves the href.
        {"a <b> http://s/\"><script>x", "a &lt;b&gt; <a href=\"http://s/&quot;&gt;&lt;script&gt;x\">"
                                        "http://s/\"&gt;&lt;script&gt;x</a>"},
        {"ftp://site", "ftp://site"},
        {"", ""},
    };
    for (const auto& [text, expected] : cases)
        EXPECT_EQ(String::detectingLinks(text), expected) << text.toStdString();
}

TEST(LinkElements, StripsHtml)
{
    EXPECT_EQ(String::strippedHTML("<b>Pie</b> &amp; <i>tart</i>"), "Pie & tart");
}

TEST(LinkElements, ReadsLinkElements)
{
    const QString base = "https://site";
    using L = String::LinkElement;
    // Relative addresses resolve against the base, and "//cdn/i.png" takes its scheme from it. A
    // size that is no positive width by height is dropped alone: '16x16 48' keeps 16x16, and
    // "0x16" leaves an empty list. A closed comment hides its link, while an unclosed one does
    // not.
    const std::vector<std::pair<QString, QList<L>>> cases = {
        {"<link rel=icon href=/favicon.ico>", {{"icon", {}, "https://site/favicon.ico"}}},
        {"<link rel=\"icon\" href=\"/favicon.ico\">", {{"icon", {}, "https://site/favicon.ico"}}},
        {"<link rel='icon' href='/favicon.ico'>", {{"icon", {}, "https://site/favicon.ico"}}},
        {"<LINK rel=icon href=a.png>", {{"icon", {}, "https://site/a.png"}}},
        {"<link REL=icon HREF=a.png>", {{"icon", {}, "https://site/a.png"}}},
        {"<link rel=icon href=https://cdn/i.png>", {{"icon", {}, "https://cdn/i.png"}}},
        {"<link rel=icon href=//cdn/i.png>", {{"icon", {}, "https://cdn/i.png"}}},
        {"<link rel=icon href=i.png sizes='16x16 32X32'>",
         {{"icon", {QSizeF(16, 16), QSizeF(32, 32)}, "https://site/i.png"}}},
        {"<link rel=icon href=i.png sizes=any>", {{"icon", {}, "https://site/i.png"}}},
        {"<link rel=icon href=i.png sizes=0x16>", {{"icon", {}, "https://site/i.png"}}},
        {"<link rel=icon href=i.png sizes='16x16 48'>", {{"icon", {QSizeF(16, 16)}, "https://site/i.png"}}},
        {"<!-- <link rel=icon href=/a> -->", {}},
        {"<link rel=icon crossorigin href=/a>", {{"icon", {}, "https://site/a"}}},
        {"<link rel=\"icon\" title=\"a > b\" href=/a>", {{"icon", {}, "https://site/a"}}},
        {"<linkage rel=icon href=/a>", {}},
        {"<link rel=\"icon", {}},
        {"<link", {}},
        {"<!-- open <link rel=icon href=/a>", {{"icon", {}, "https://site/a"}}},
    };
    for (const auto& [html, expected] : cases)
        EXPECT_EQ(String::linkElements(html, base), expected) << html.toStdString();
}

TEST(LinkElements, SortsIconsBySizeThenRel)
{
    const QString html = "<link rel=icon href=a sizes=32x32><link rel=stylesheet href=s>"
                         "<link rel=apple-touch-icon href=b><link rel=icon href=c sizes=16x16>"
                         "<link rel=ICON href=d>";
    QStringList hrefs;
    for (const auto& link : String::sortedLinkIconElements(html, "https://site"))
        hrefs << link.href;
    // The icon without a size comes first, then 16x16 before 32x32. The stylesheet is left out,
    // and so is the upper-case rel=ICON.
    EXPECT_EQ(hrefs, (QStringList{"https://site/b", "https://site/c", "https://site/a"}));

    QStringList rels;
    // With no sizes to tell them apart, rel decides: "shortcut icon" moves ahead of "icon"
    // although it stands later in the HTML.
    for (const auto& link :
         String::sortedLinkIconElements("<link rel=icon href=a><link rel='shortcut icon' href=b>", "https://site"))
        rels << link.rel;
    EXPECT_EQ(rels, (QStringList{"shortcut icon", "icon"}));
}
