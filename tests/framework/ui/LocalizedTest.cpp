#include "framework/ui/Localized.h"
#include "platform/bundle/Bundle.h"

#include <gtest/gtest.h>

using namespace pantry;

class LocalizedTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { platform::Bundle::setMain(QStringLiteral(":/localizedbundle")); }
};

TEST_F(LocalizedTest, RecipeLabelsComeFromTheRecipesLanguage)
{
    EXPECT_EQ(localized::cookMode(QStringLiteral("it")), QStringLiteral("Cucina"));
    EXPECT_EQ(localized::metric(QStringLiteral("it")), QStringLiteral("Metrico"));
    EXPECT_EQ(localized::cookMode(QStringLiteral("en")), QStringLiteral("Cook"));
    // Not one of the four known languages: the program's own language.
    EXPECT_EQ(localized::cookMode(QStringLiteral("ja")), QStringLiteral("Cook"));
    // Known, but the program has no table for it.
    EXPECT_EQ(localized::cookMode(QStringLiteral("fr")), QStringLiteral("Cook"));
    EXPECT_EQ(localized::prep(QStringLiteral("it")), QStringLiteral("recipe.Prep"));
}

TEST_F(LocalizedTest, TextsAreLoadedOnceAndMissingKeysReadAsThemselves)
{
    EXPECT_EQ(localized::OK(), QStringLiteral("OK"));
    EXPECT_EQ(localized::convertToUS(), QStringLiteral("Convert to US Standard"));
    EXPECT_EQ(localized::DontSave(), QStringLiteral(".DontSave"));
    platform::Bundle::setMain(QStringLiteral(":/nothing"));
    EXPECT_EQ(localized::OK(), QStringLiteral("OK"));
    platform::Bundle::setMain(QStringLiteral(":/localizedbundle"));
}
