// A name quoted in a message keeps what it shows, but nothing that breaks the message's line or
// turns the direction its text reads in.
#include "platform/ui/QuotedNames.h"

#include <gtest/gtest.h>

using namespace platform;

TEST(QuotedNamesTest, onlyLineBreaksAndDirectionChangesAreReplaced)
{
    const struct {
        QString name;
        QString quoted;
    } cases[] = {
        {QStringLiteral("Soup.nimorecipe"), QStringLiteral("Soup.nimorecipe")},
        {QStringLiteral("Soup\u202Epicer.json"), QStringLiteral("Soup\uFFFDpicer.json")},
        {QStringLiteral("a\u200Eb\u200Fc\u061Cd\u202Ae\u2066f\u2069"),
         QStringLiteral("a\uFFFDb\uFFFDc\uFFFDd\uFFFDe\uFFFDf\uFFFD")},
        {QStringLiteral("one\ntwo\rthree\tfour\u2028five\u2029six\u0085"),
         QStringLiteral("one\uFFFDtwo\uFFFDthree\uFFFDfour\uFFFDfive\uFFFDsix\uFFFD")},
        // What is drawn as one character stays whole: a family emoji, a flag, Arabic, Hebrew.
        {QStringLiteral("👨\u200D👩\u200D👧 🇫🇷 شوربة מרק"), QStringLiteral("👨\u200D👩\u200D👧 🇫🇷 شوربة מרק")},
    };
    for (const auto& c : cases)
        EXPECT_EQ(quotedName(c.name), c.quoted) << c.name.toStdString();
}
