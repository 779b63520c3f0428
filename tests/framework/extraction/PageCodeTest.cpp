/*
 * Checks PageCode::strip, which empties scripts, styles, comments and inline pictures in raw HTML
 * and drops attributes the page script does not read, without parsing the page. One table fixes
 * the exact output. The real parser then judges the same inputs and the fixture pages: the
 * document made from the stripped page must equal the one made from the original. A further test
 * reads pantry.js itself to learn which attributes must survive. The last ones cover the class, id
 * and attribute names that strip collects along the way, which it leaves out when it cannot be
 * sure of them.
 */
#include "framework/extraction/PageCode.h"
#include "framework/extraction/PageScript.h"
#include "tests/framework/extraction/WebSupport.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QSet>
#include <gtest/gtest.h>

namespace {

QString withoutCode(const QString& html)
{
    return pantry::PageCode::strip(html).html;
}

// The document the engine's parser makes of the HTML, with the text of its scripts other than
// JSON-LD, of its style elements and of its comments emptied, its inline pictures without
// content and without the attributes the page script never reads: taking all that out
// beforehand must give exactly this.
QString parsedWithoutCode(const QString& html)
{
    // The function is called with the page as a script literal. Removing children or attributes
    // changes the lists being walked, so the attributes are copied first; an inner svg simply
    // disappears with its outer one. Elements whose content is raw text keep their attributes. An
    // href stays on a base element or beside itemprop or property, and srcset and sizes go only
    // where a src stands next to them.
    return nimo::test::evaluate(QStringLiteral(R"((function (html) {
        var d = new DOMParser().parseFromString(html, "text/html");
        d.querySelectorAll("script").forEach(function (s) {
            var html = s.namespaceURI === "http://www.w3.org/1999/xhtml";
            var type = s.getAttribute("type") || "";
            if (html && type.indexOf("ld+json") < 0 && type.indexOf("&") < 0)
                s.textContent = "";
        });
        Array.prototype.forEach.call(d.getElementsByTagNameNS("http://www.w3.org/2000/svg", "svg"), function (svg) {
            while (svg.firstChild)
                svg.removeChild(svg.firstChild);
        });
        var raw = ["SCRIPT", "STYLE", "TITLE", "TEXTAREA", "XMP", "IFRAME", "NOEMBED", "NOFRAMES"];
        var read = ["alt", "aria-label", "class", "content", "cs-content", "data-testid", "hidden", "http-equiv",
                    "id", "itemprop", "itemtype", "name", "open", "property", "role", "src", "style", "title", "type",
                    "typeof", "vocab"];
        d.querySelectorAll("*").forEach(function (el) {
            var html = el.namespaceURI === "http://www.w3.org/1999/xhtml";
            var picture = el.namespaceURI === "http://www.w3.org/2000/svg" && el.localName === "svg";
            if (!(html || picture) || raw.indexOf(el.tagName) >= 0)
                return;
            var source = (el.getAttribute("src") || "").trim();
            var value = el.localName === "base" || el.hasAttribute("itemprop") || el.hasAttribute("property");
            Array.prototype.slice.call(el.attributes).forEach(function (attribute) {
                var name = attribute.name.toLowerCase();
                var alternative = name === "srcset" || name === "sizes";
                var address = name === "href";
                if ((!alternative && !address && read.indexOf(name) < 0) || (source && alternative)
                    || (address && !value))
                    el.removeAttribute(attribute.name);
            });
        });
        var comments = d.createTreeWalker(d, NodeFilter.SHOW_COMMENT);
        while (comments.nextNode())
            comments.currentNode.data = "";
        d.querySelectorAll("style").forEach(function (s) {
            if (s.namespaceURI === "http://www.w3.org/1999/xhtml")
                s.textContent = "";
        });
        return new XMLSerializer().serializeToString(d);
    })()") + pantry::PageScript::literal(html) +
                                ")")
        .toString();
}

// A null expectation means that the HTML must come back unchanged. An attribute is cut without the
// blanks around it, so three removed between src and alt leave four spaces. The end of a script is
// matched by its whole tag name: in "<script>a</scripts>b</script>c" the first closing tag does
// not count, and "a</scripts>b" is taken out.
const struct {
    const char* html;
    const char* expected;
} cases[] = {
    {"<p>a</p><script>var x = \"<p>\";</script><p>b</p>", "<p>a</p><script></script><p>b</p>"},
    {"<SCRIPT TYPE=' Text/JavaScript'>f()</SCRIPT ><script type=module>g()</script/>",
     "<SCRIPT TYPE=' Text/JavaScript'></SCRIPT ><script type=module></script/>"},
    {"<script>a</scripts>b</script>c", "<script></script>c"},
    {"<script async>x</script><script></script>", "<script async></script><script></script>"},
    {"<style>p > a { color: red }</style><STYLE media=print>x</STYLE>", "<style></style><STYLE media=print></STYLE>"},
    // Inside a select list the parser drops a style tag and keeps what follows as text.
    {"<select><option>a<style>b</style></select><style>c</style>",
     "<select><option>a<style>b</style></select><style></style>"},
    // Data and anything that is not read as code stays.
    {"<script type=\"application/ld+json\">{\"@type\": \"Recipe\"}</script>", nullptr},
    {"<script type=\"text/template\"><p>x</p></script><script type=application/json>{}</script>",
     "<script type=\"text/template\"></script><script type=application/json></script>"},
    {"<script type=\"application/ld&#43;json\">{}</script>", nullptr},
    // Comments stay, empty.
    {"<!-- <script>x</script> --><p>y</p>", "<!----><p>y</p>"},
    {"<!---->a<!--->b<!-- c --!>d", "<!---->a<!--->b<!----!>d"},
    // Attributes the page script never reads go.
    {"<img src=\"a.jpg\" srcset=\"a-2x.jpg 2x\" sizes=\"100vw\" data-lazy=\"x\" alt=\"A\"><img srcset=\"b.jpg 1x\">",
     "<img src=\"a.jpg\"    alt=\"A\"><img srcset=\"b.jpg 1x\">"},
    {"<div onclick=\"go()\" data-testid=\"IngredientList\" aria-label='x' data-x=1 data-y>t</div><p data-x=>y</p>",
     "<div  data-testid=\"IngredientList\" aria-label='x'  >t</div><p data-x=>y</p>"},
    {"<img loading=lazy width=\"1200\" height='800' src=\"a.jpg\" alt=\"A\" decoding=async><a href=\"/x\" rel=nofollow "
     "target=_blank class=c>x</a><input type=hidden value=1>",
     "<img    src=\"a.jpg\" alt=\"A\" ><a    class=c>x</a><input type=hidden >"},
    // Addresses stay where the page script reads them: of microdata and RDFa values, and the base.
    {"<base href=\"/b/\"><a itemprop=\"url\" href=\"/r\">r</a><span href=/s property=url>s</span><link href=/c>",
     "<base href=\"/b/\"><a itemprop=\"url\" href=\"/r\">r</a><span href=/s property=url>s</span><link >"},
    // Inline pictures keep their tags and lose their drawing.
    {"<svg viewBox=\"0 0 1 1\"><title>Pin</title><path d=\"M0 0\"/></svg><p>x</p>", "<svg ></svg><p>x</p>"},
    {"<svg><svg><path/></svg><g/><![CDATA[</svg>]]><!-- </svg> --></svg><script>x</script>",
     "<svg></svg><script></script>"},
    {"<svg/><script>x</script>", "<svg/><script></script>"},
    // Left without its attributes, a tag with a slash before them reads as self-closing: alike for
    // an HTML element, and for a picture, whose content goes anyway.
    {"<div/lang=en>a</div><svg/viewBox=\"0 0 1 1\"><p>y</p></svg>", "<div/>a</div><svg/><p>y</p></svg>"},
    {"<svg><desc><b>x</b></desc></svg><script>y</script>", nullptr},
    {"<svg><g><p>out</p></g></svg><script>y</script>", nullptr},
    {"<svg><foreignObject><div>x</div></foreignObject></svg><script>y</script>", nullptr},
    {"<!--><script>x</script>", "<!--><script></script>"},
    {"<div title=\"<script>x</script>\">y</div>", nullptr},
    {"<div title='a' data-x=<script>x</script>", "<div title='a' >x</script>"},
    {"<title><script>x</script></title>", nullptr},
    {"<textarea><script>x</script></textarea>", nullptr},
    {"</ <script>x</script>", nullptr},
    {"</p title=\"<script>\">x</script>", nullptr},
    {"<?php <script>x</script> ?>", nullptr},
    // Where the parser might end a script elsewhere, or not read it as a script, the rest stays.
    {"<script>a<!--b</script>c<script>d</script>", nullptr},
    {"<svg><script>x<b>y</b></script></svg><script>z</script>", nullptr},
    {"<math><script>x</script></math>", nullptr},
    {"<frameset><script>x</script></frameset>", nullptr},
    {"<plaintext><script>x</script>", nullptr},
    {"<script>never ends", nullptr},
    {"<div title=\"never ends><script>x</script>", nullptr},
    {"", nullptr},
    {"<", nullptr},
    {"<!DOCTYPE html><html><head><title>T</title><script>var a = \"</div>\";</script><style>p{}</style>"
     "<script type=\"application/ld+json\">{}</script></head><body><div><script>document.write(\"<p>\")</script>"
     "<p>text</p><select><option>1</option><script>x</script></select><table><tr><script>y</script><td>z</td>"
     "</tr></table></div><svg><script>q</script></svg><script>after</script></body></html>",
     "<!DOCTYPE html><html><head><title>T</title><script></script><style></style>"
     "<script type=\"application/ld+json\">{}</script></head><body><div><script></script>"
     "<p>text</p><select><option>1</option><script></script></select><table><tr><script></script><td>z</td>"
     "</tr></table></div><svg></svg><script></script></body></html>"},
};

TEST(PageCode, TakesOutOnlyCode)
{
    for (const auto& c : cases) {
        const QString html = QString::fromUtf8(c.html);
        // Compared as standard strings so that a failure prints both pages in readable form.
        EXPECT_EQ(withoutCode(html).toStdString(), c.expected ? c.expected : c.html);
    }
}

// The cases above and every fixture page.
QStringList pages()
{
    QStringList pages;
    for (const auto& c : cases)
        pages.append(QString::fromUtf8(c.html));
    // The directory comes from a macro that must expand to a string literal, since it is joined to
    // the rest at compile time.
    QDir fixtures(QStringLiteral(NIMO_TEST_DATA "/pages"));
    for (const QString& name : fixtures.entryList({"*.html"})) {
        QFile file(fixtures.filePath(name));
        // A file that cannot be opened is passed over and does not fail the test.
        if (file.open(QIODevice::ReadOnly))
            pages.append(QString::fromUtf8(file.readAll()));
    }
    return pages;
}

TEST(PageCode, TheParserMakesTheSameDocumentWithoutTheCode)
{
    for (const QString& page : pages()) {
        const std::string expected = parsedWithoutCode(page).toStdString();
        // A script that fails gives an empty string, and two failures would compare equal. The
        // parser builds html, head and body even for an empty page, so a real result is never
        // empty.
        ASSERT_FALSE(expected.empty()) << page.toStdString();
        // Both sides go through the same clean-up, so this shows that strip took out nothing more
        // and moved no element. Whether it took out enough is for the table above to show, as
        // leftover code would be emptied here on both sides.
        EXPECT_EQ(parsedWithoutCode(withoutCode(page)).toStdString(), expected);
    }
}

TEST(PageCode, KeepsEveryAttributeThePageScriptAsksFor)
{
    // The attributes the script reads by name, and those its selectors name.
    QFile file(QStringLiteral(NIMO_SOURCE_DIR "/resources/extraction/pantry.js"));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QString script = QString::fromUtf8(file.readAll());
    QSet<QString> names;
    // Finds names passed as a double-quoted literal, such as getAttribute("itemprop").
    QRegularExpression calls(QStringLiteral(R"re((?:get|has)Attribute\("([^"]+)"\))re"));
    for (const auto& match : calls.globalMatch(script))
        names.insert(match.captured(1));
    // Selectors are looked for in two steps, first the string literals and then the brackets
    // inside them. Searching the whole script at once would take an index such as list[i] for an
    // attribute named i.
    QRegularExpression strings(QStringLiteral(R"re("((?:[^"\\\n]|\\.)*)")re"));
    // Matches a bare [name] as well as the forms with an operator, such as [name="x"] or
    // [name*="x"], and captures just the name.
    QRegularExpression selectors(QStringLiteral(R"re(\[\s*([A-Za-z][A-Za-z-]*)\s*(?:[~|^$*]?=|\]))re"));
    for (const auto& literal : strings.globalMatch(script)) {
        for (const auto& match : selectors.globalMatch(literal.captured(1)))
            names.insert(match.captured(1));
    }
    // If the patterns stopped matching, the loop below would have nothing to check and would pass.
    // These two names stand for the two ways of finding them.
    ASSERT_TRUE(names.contains(QStringLiteral("itemprop")));
    ASSERT_TRUE(names.contains(QStringLiteral("data-testid")));
    for (const QString& name : names) {
        // An element that is a microdata value, of which the script reads most.
        const QString tag = QStringLiteral("<img itemprop=\"image\" %1=\"v\">").arg(name);
        // The tag has no src of its own, because srcset and sizes would rightly be dropped beside
        // one.
        EXPECT_EQ(withoutCode(tag), tag) << name.toStdString();
    }
}

// Every class name, id and attribute name of the parsed page, each list separated by spaces.
QStringList parsedNames(const QString& html)
{
    // Returns exactly three strings, in the order classes, ids, attributes. Elements without a
    // class or id add an empty part, so the lists may contain runs of spaces.
    return nimo::test::evaluate(QStringLiteral(R"((function (html) {
        var d = new DOMParser().parseFromString(html, "text/html");
        var classes = [], ids = [], attributes = [];
        d.querySelectorAll("*").forEach(function (el) {
            classes.push(el.getAttribute("class") || "");
            ids.push(el.getAttribute("id") || "");
            for (var i = 0; i < el.attributes.length; i++)
                attributes.push(el.attributes[i].name);
        });
        return [classes.join(" "), ids.join(" "), attributes.join(" ")];
    })()") + pantry::PageScript::literal(html) +
                                ")")
        .toStringList();
}

TEST(PageCode, NamesHoldEveryClassIdAndAttributeOfThePageHandedOver)
{
    // Adds an upper-case ID, unquoted values, a repeated class attribute, names inside pictures,
    // tables, templates and select lists, and an id that holds a space.
    QStringList extra = {
        "<div class=\"a  b\" ID=x><svg class=icon><g class=inner/></svg><textarea class='t'></textarea></div>",
        "<p class=\"one\" class=\"two\">x</p><table><tr><td id=\"cell\">y</td></tr></table><template><i class=in></i>"
        "</template>",
        "<div id=\"a b\"><select><option class=o>1</option><style class=s>x</style></select></div>",
    };
    int named = 0;
    for (const QString& page : pages() + extra) {
        const auto stripped = pantry::PageCode::strip(page);
        const auto& names = stripped.names;
        // Without names there is nothing to compare; the counter keeps track of how many pages did
        // have them.
        if (!names)
            continue;
        ++named;
        const auto known = [](const QString& list) {
            // Splits at the five characters HTML counts as white space, so "a  b" gives two names
            // and no empty one.
            const auto split = list.split(QRegularExpression(QStringLiteral("[\t\n\f\r ]+")), Qt::SkipEmptyParts);
            return QSet<QString>(split.begin(), split.end());
        };
        // Attribute names are compared in lower case on both sides, because the parser gives some
        // of them in SVG a mixed spelling. Classes and ids keep their case, which matters to
        // selectors.
        const QSet<QString> classes = known(names->classes), ids = known(names->ids),
                            attributes = known(names->attributes.toLower());
        // The page script reads the page as it is handed over.
        const QStringList parsed = parsedNames(stripped.html);
        // A failed script would not give three parts, and the lines below index into them.
        ASSERT_EQ(parsed.size(), 3);
        // The check runs one way only. Every name the parser sees must be known, but names may
        // hold more, such as the second of two class attributes, which the parser drops. A
        // superfluous name does no harm here, while a missing one would hide an element that is
        // there.
        for (const QString& name : known(parsed[0]))
            EXPECT_TRUE(classes.contains(name)) << name.toStdString() << " in " << page.left(200).toStdString();
        for (const QString& name : known(parsed[1]))
            EXPECT_TRUE(ids.contains(name)) << name.toStdString() << " in " << page.left(200).toStdString();
        for (const QString& name : known(parsed[2].toLower()))
            EXPECT_TRUE(attributes.contains(name)) << name.toStdString() << " in " << page.left(200).toStdString();
    }
    // Keeps the test from passing because nearly every page was skipped.
    EXPECT_GT(named, 20);
}

TEST(PageCode, NoNamesWhereOnlyTheParserCanTellThem)
{
    // Character references in a name, and markup past which the walk leaves the page as it is.
    for (const char* page : {"<div class=\"recipe&#45;notes\">x</div>", "<p id=\"a&amp;b\">x</p>",
                             "<p class=a>x</p><math><mi class=b>y</mi></math><p class=c>z</p>",
                             "<p class=a>x</p><script>a<!--b</script><p class=c>z</p>"})
        EXPECT_FALSE(pantry::PageCode::strip(QString::fromUtf8(page)).names) << page;
    // A character reference in the text is no obstacle; only one inside a name is.
    const auto names = pantry::PageCode::strip(QStringLiteral("<p class=\"a b\" id=c>&amp;</p>")).names;
    ASSERT_TRUE(names);
    EXPECT_EQ(names->classes.trimmed(), QStringLiteral("a b"));
    EXPECT_EQ(names->ids.trimmed(), QStringLiteral("c"));
    // Compared as sets, so the two attribute names may come in either order.
    EXPECT_EQ(QSet<QString>({"class", "id"}),
              QSet<QString>({names->attributes.section(' ', 0, 0), names->attributes.section(' ', 1, 1)}));
}

} // namespace
