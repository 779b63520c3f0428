#include "platform/bundle/Bundle.h"

#include <gtest/gtest.h>

using platform::Bundle;

TEST(Bundle, LooksUpKeysPerLanguageWithDefaults)
{
    Bundle bundle(":/testbundle");
    EXPECT_EQ(bundle.localizedString("greeting", "Hello", {}, "de"), "Hallo");
    EXPECT_EQ(bundle.localizedString("greeting", "Hello", {}, "en"), "Hello there");
    EXPECT_EQ(bundle.localizedString("missing", "Default", {}, "de"), "Default");
    EXPECT_EQ(bundle.localizedString("missing", {}, {}, "de"), "missing");
    EXPECT_EQ(bundle.localizedString("title", {}, "Other", "en"), "From another table");
    EXPECT_EQ(bundle.languages(), (QStringList{"de", "en"}));
}

TEST(Bundle, PreferredLanguagesEndWithEnglish)
{
    EXPECT_EQ(Bundle::preferredLanguages().last().left(2), "en");
}
