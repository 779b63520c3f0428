/*
 * Pins down the text helpers that recognise, cut up and encode web addresses. Each check passes a
 * literal string and spells out the exact result, so the expectations also record the rules at the
 * edges: letter case, a second "://", a bare "%". The tests share no state, and the two that loop
 * over pairs print the failing input.
 */
#include "framework/text/UrlStrings.h"

#include "tests/support/Printers.h"

#include <gtest/gtest.h>

using namespace pantry;

TEST(UrlStrings, IsLinkAndHost)
{
    EXPECT_TRUE(String::isLink("HTTPS://Site/x"));
    EXPECT_TRUE(String::isLink("http://site/a?b=c#d"));
    EXPECT_FALSE(String::isLink("ftp://site"));
    EXPECT_FALSE(String::isLink(" http://site"));
    EXPECT_FALSE(String::isLink("http://site/a b"));
    // "%" has to begin a valid escape, and "zz" is not hexadecimal.
    EXPECT_FALSE(String::isLink("http://site/%zz"));

    EXPECT_EQ(String::host("https://www.Site/a/b"), "Site");
    EXPECT_EQ(String::host("https://WWW.site/"), "WWW.site");
    EXPECT_EQ(String::host("https://site:8080/a"), "site:8080");
    EXPECT_EQ(String::host("site/x"), "site/x");
}

TEST(UrlStrings, SchemeAndBaseParts)
{
    const std::vector<std::pair<QString, QString>> removing = {
        {"https://www.site/www.b", "site/www.b"}, {"site/x", "site/x"}, {"x://y://z", "y://z"}, {"www.site", "site"},
        {"https://site/www.b", "site/www.b"},
    };
    for (const auto& [text, expected] : removing)
        EXPECT_EQ(String::removingUrlScheme(text), expected) << text.toStdString();

    EXPECT_EQ(String::baseUrlString("https://site/a/b?c"), "https://site");
    EXPECT_EQ(String::baseUrlString("https://"), "https://");
    EXPECT_EQ(String::baseUrlString("site/a"), "site/a");
    EXPECT_EQ(String::baseUrlString("https://site/a?u=http://b"), "https://site");
    EXPECT_EQ(String::protocolUrlString("https://site"), "https:");
    EXPECT_EQ(String::protocolUrlString("site"), "site");
}

TEST(UrlStrings, UrlTrimsAndEncodesWhenNeeded)
{
    EXPECT_EQ(String::url("  https://site/a?b=1 \n"), QUrl("https://site/a?b=1"));
    // The space, the two UTF-8 bytes of the accented letter and the bare "%" are each escaped, the
    // last as "%25".
    EXPECT_EQ(String::url(u"https://site/a b/\u00E9%"_qs)->toString(QUrl::FullyEncoded),
              "https://site/a%20b/%C3%A9%25");
    EXPECT_EQ(String::url("https://site/?u=http://other"), std::nullopt);
    EXPECT_EQ(String::url("site"), std::nullopt);
}

// A link's target may be an address of any scheme, with or without "//"; only text that is no
// absolute URL in either reading gives none.
TEST(UrlStrings, LinkTargetsOfEveryKindMakeTheirUrl)
{
    // Braces are escaped to make a URL, but a space after "recipe:" gives none.
    const std::vector<std::pair<QString, std::optional<QString>>> targets = {
        {"recipe:UGFuY2FrZXM=", "recipe:UGFuY2FrZXM="},
        {"nimo://recipe/~YWJj+/=", "nimo://recipe/~YWJj+/="},
        {"https://site/a?b=1", "https://site/a?b=1"},
        {"https://site/{a}", "https://site/%7Ba%7D"},
        {"pancakes", std::nullopt},
        {"recipe:a b", std::nullopt},
    };
    for (const auto& [target, expected] : targets) {
        const auto url = String::linkUrl(target);
        EXPECT_EQ(url ? std::optional(url->toString(QUrl::FullyEncoded)) : std::nullopt, expected)
            << target.toStdString();
    }
}

TEST(UrlStrings, AllowedCharacters)
{
    const auto& set = String::urlAllowedCharacterSet();
    for (char c : QByteArray("aZ09-._~!$&'()*+,;=:/?@[]"))
        EXPECT_TRUE(set.contains(char32_t(c))) << c;
    for (char c : QByteArray("#% \"<>\\^`{|}\t"))
        EXPECT_FALSE(set.contains(char32_t(c))) << c;
    EXPECT_FALSE(set.contains(0xE9));
}
