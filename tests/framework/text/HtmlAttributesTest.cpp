/*
 * Reads the attributes of an HTML tag from a given position up to its closing bracket. One
 * function collects them into a map with lower-case names and decoded values, the other hands each
 * name and value to a callback as it goes. Both return the position just after the bracket, where
 * the content begins.
 */
#include "framework/text/HtmlAttributes.h"

#include <gtest/gtest.h>

using namespace pantry;

TEST(HtmlAttributes, ReadsTagsAsTheTokenizerDoes)
{
    using Values = QHash<QString, QString>;
    // An unquoted value runs to white space or ">", so "a=1/>" gives "1/", whereas after a quoted
    // value the slash only separates. When a name repeats in another case, the first value wins.
    const struct {
        const char* name;
        QString tag;
        Values values;
        bool ends;
    } cases[] = {
        {"quotes of both kinds and none", R"( a="1" b='2' c=3>)", {{"a", "1"}, {"b", "2"}, {"c", "3"}}, true},
        {"names in lower case", R"( TYPE="x" Rel=y>)", {{"type", "x"}, {"rel", "y"}}, true},
        {"the first of a repeated name", R"( a=1 A=2>)", {{"a", "1"}}, true},
        {"a name without value", R"( async src=x>)", {{"async", ""}, {"src", "x"}}, true},
        {"spaces around the equals sign", " a = \"1\"\n\tb\f=\r2>", {{"a", "1"}, {"b", "2"}}, true},
        {"markup inside a quoted value", R"( title="a > b <c>" d=e>)", {{"title", "a > b <c>"}, {"d", "e"}}, true},
        {"character references decoded",
         R"( href="/a?x=1&amp;y=2" t=&lt;>)",
         {{"href", "/a?x=1&y=2"}, {"t", "<"}},
         true},
        {"self-closing", R"( a=1/>)", {{"a", "1/"}}, true},
        {"slash between attributes", R"( a="1"/b=2 />)", {{"a", "1"}, {"b", "2"}}, true},
        {"equals sign starting a name", R"( =a=1>)", {{"=a", "1"}}, true},
        {"value missing before the end", R"( a=>)", {{"a", ""}}, true},
        {"no attributes", ">", {}, true},
        {"a quote never closed", R"( a="1>)", {}, false},
        {"a tag never closed", " a=1", {}, false},
        {"nothing after the name", "", {}, false},
    };
    for (const auto& c : cases) {
        const auto tag = String::readTagAttributes(c.tag, 0);
        EXPECT_EQ(tag.values, c.values) << c.name;
        // Each closed case ends with its bracket, so the end equals the length of the text. An
        // unclosed tag gives -1 and an empty map, even if an attribute was already readable.
        EXPECT_EQ(tag.end, c.ends ? c.tag.size() : -1) << c.name;
    }
}

TEST(HtmlAttributes, ScanningNamesTheAttributesAsWritten)
{
    QStringList seen;
    const QString html = R"(<script TYPE="application/ld+json" async>{}</script>)";
    // 7 is the length of "<script", so scanning starts right after the tag name.
    const qsizetype end = String::scanTagAttributes(
        html, 7, [&](QStringView name, QStringView value) { seen << name.toString() + "=" + value.toString(); });
    // Names arrive in their written case, unlike in the map, and an attribute without a value
    // arrives with an empty one.
    EXPECT_EQ(seen, (QStringList{"TYPE=application/ld+json", "async="}));
    EXPECT_EQ(html.mid(end, 2), "{}");
}
