// The shortcut action's request, answer and recipe.
#include "app/shell/GetRecipeFromURLIntent.h"

#include <gtest/gtest.h>

using namespace nimo;

// responseCode gives back nothing for a raw number it doesn't know, so -1, 7 and 1000 must come
// out empty rather than as a cast to an enumerator that doesn't exist. A response built without
// arguments has to be unspecified and hold no recipe.
TEST(IntentTest, aPlainResponseIsUnspecifiedAndCodesOutsideTheRangeAreNone)
{
    const GetRecipeFromURLIntentResponse plain;
    EXPECT_EQ(plain.code, GetRecipeFromURLIntentResponseCode::unspecified);
    EXPECT_FALSE(plain.recipe);
    EXPECT_EQ(responseCode(4), GetRecipeFromURLIntentResponseCode::success);
    EXPECT_EQ(responseCode(6), GetRecipeFromURLIntentResponseCode::failureRequiringAppLaunch);
    for (int raw : {-1, 7, 1000})
        EXPECT_FALSE(responseCode(raw)) << raw;
}

TEST(IntentTest, aRecipeKeepsEveryPropertyThroughItsArchiveAndForeignArchivesAreRefused)
{
    WebRecipe recipe(QStringLiteral("r1"), QStringLiteral("Bread"));
    recipe.json = QStringLiteral("{\"title\":\"Bread\"}");
    recipe.title = QStringLiteral("Bread");
    recipe.text = QStringLiteral("A loaf");
    recipe.ingredients = QStringLiteral("500 g flour");
    recipe.instructions = QStringLiteral("Knead.");
    recipe.notes = QStringLiteral("Rest overnight.");
    recipe.imageURL = QUrl(QStringLiteral("https://example.org/bread.jpg"));
    recipe.source = QStringLiteral("Example");
    recipe.sourceURL = QUrl(QStringLiteral("https://example.org/bread"));
    recipe.prepTime = QStringLiteral("20 min");
    recipe.cookTime = QStringLiteral("40 min");
    recipe.totalTime = QStringLiteral("1 h");
    recipe.servings = QStringLiteral("1 loaf");
    // The recipes are compared as whole values, so a property the archive loses shows up here
    // without a check of its own, as long as operator== looks at it.
    const auto back = WebRecipe::unarchived(recipe.archived());
    ASSERT_TRUE(back);
    EXPECT_EQ(*back, recipe);

    // What was never set must come back as absent, not as an empty string or an empty address.
    const auto sparse = WebRecipe::unarchived(WebRecipe(std::nullopt, QStringLiteral("Soup")).archived());
    ASSERT_TRUE(sparse);
    EXPECT_FALSE(sparse->identifier);
    EXPECT_FALSE(sparse->imageURL);

    // In order: no bytes, an array in place of an object, no displayString, a title that is a
    // number, and a displayString that is an object. One wrong type refuses the whole archive
    // instead of giving a recipe with a gap.
    for (const char* foreign :
         {"", "[]", "{\"title\":\"x\"}", "{\"displayString\":\"x\",\"title\":3}", "{\"displayString\":{}}"})
        EXPECT_FALSE(WebRecipe::unarchived(QByteArray(foreign))) << foreign;
}

TEST(IntentTest, resolutionResultsCarryTheirRecipes)
{
    const WebRecipe bread(std::nullopt, QStringLiteral("Bread"));
    const WebRecipe soup(std::nullopt, QStringLiteral("Soup"));
    EXPECT_EQ(WebRecipeResolutionResult::successWithResolvedWebRecipe(bread).recipes(), QList<WebRecipe>{bread});
    const auto choice = WebRecipeResolutionResult::disambiguationWithWebRecipesToDisambiguate({bread, soup});
    EXPECT_EQ(choice.kind(), WebRecipeResolutionResult::Kind::disambiguation);
    EXPECT_EQ(choice.recipes().size(), 2);
    // Nothing to confirm gives an empty list, not a list holding one empty recipe.
    EXPECT_TRUE(
        WebRecipeResolutionResult::confirmationRequiredWithWebRecipeToConfirm(std::nullopt).recipes().isEmpty());
}
