/*
 * Decodes character references in running text and in single marks, and encodes text for XML.
 * Decoding rests on a table from names to code points, which a separate test checks for its
 * limits. References that are unknown or lack their semicolon stay as written, while numbers that
 * name no character become U+FFFD.
 */
#include "framework/text/HtmlEntities.h"
#include "framework/text/MarkupHtml.h"

#include "tests/support/Printers.h"

#include <gtest/gtest.h>

using namespace pantry;

TEST(HtmlEntities, DecodesTerminatedReferences)
{
    // This code point lies above U+FFFF, so the string holds a surrogate pair and shows that such
    // names decode to both units.
    const QString ascr = QString::fromUcs4(U"\U0001D49C");
    // Hexadecimal needs a small x, though its digits may have either case. Names are
    // case-sensitive: "AMP" is known, "Amp" is not. After a bare "&", the following "&amp;" stays
    // undecoded. 1114112 is 0x110000, one past the last code point, and 55357 is a lone surrogate.
    const std::vector<std::pair<QString, QString>> cases = {
        {"Fish &amp; chips", "Fish & chips"},
        {"&lt;b&gt;", "<b>"},
        {"&#233;&#xe9;&#xE9;", u"\u00E9\u00E9\u00E9"_qs},
        {"&#X41;", "&#X41;"},
        {"&#x41;", "A"},
        {"&#x;", "&#x;"},
        {"&Ascr;", ascr},
        {"&AMP;", "&"},
        {"&Amp;", "&Amp;"},
        {"&race;", u"\u29DA"_qs},
        {"&nbsp;&hellip;&CounterClockwiseContourIntegral;", u"\u00A0\u2026\u2233"_qs},
        {"&#-5;", "&#-5;"},
        {"a & b &amp; c;", "a & b &amp; c;"},
        {"x &amp", "x &amp"},
        {"&;", "&;"},
        {"&", "&"},
        {"a&", "a&"},
        // References to no character never let a NUL or a lone surrogate into text.
        {"&#0;", u"\uFFFD"_qs},
        {"&#x0;", u"\uFFFD"_qs},
        {"&#55357;", u"\uFFFD"_qs},
        {"&#xD800;", u"\uFFFD"_qs},
        {"&#1114112;", u"\uFFFD"_qs},
        {"&#99999999999999999999999;", u"\uFFFD"_qs},
    };
    for (const auto& [text, expected] : cases)
        EXPECT_EQ(String::decodingEntities(text), expected) << text.toStdString();
}

TEST(HtmlEntities, DecodedTrimsReferenceMarks)
{
    // Takes one reference, strips repeated marks at both ends, and returns an unknown one whole.
    EXPECT_EQ(String::decoded(u"&&#65;;"), "A");
    EXPECT_EQ(String::decoded(u"&eacute;"), u"\u00E9"_qs);
    EXPECT_EQ(String::decoded(u"&nosuch;"), "&nosuch;");
    EXPECT_EQ(String::decoded(u"&Tab;"), "\t");
}

TEST(HtmlEntities, NamedReferenceTableHoldsSingleCodePointsOnly)
{
    const auto& table = String::namedCharacterReferences();
    EXPECT_EQ(table.value("NewLine"), 10u);
    EXPECT_EQ(table.value("quot"), table.value("QUOT"));
    // These two names stand for two code points each, which a table with one value per name cannot
    // hold.
    EXPECT_FALSE(table.contains("NotEqualTilde"));
    EXPECT_FALSE(table.contains("fjlig"));
    EXPECT_FALSE(table.contains("amp;"));
    for (char32_t value : table)
        EXPECT_FALSE(value >= 0xD800 && value <= 0xDFFF);
}

TEST(HtmlEntities, XmlEncodesAmpersandQuoteAndBrackets)
{
    EXPECT_EQ(String::xmlEncoded("a<b & c>"), "a&lt;b &amp; c&gt;");
    EXPECT_EQ(String::xmlEncoded("say \"hi\" it's"), "say &quot;hi&quot; it's");
    // Existing references are encoded again, so encoding the same text twice changes it twice.
    EXPECT_EQ(String::xmlEncoded("&lt;"), "&amp;lt;");
}
