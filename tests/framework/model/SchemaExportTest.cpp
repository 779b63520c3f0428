/*
 * Checks the schema.org JSON that a recipe writes about itself. Each test fills a recipe, either
 * through its setters or through a FakeStore, and compares members of the exported object. All but
 * the first parse the text again with exported(), so they do not depend on the order of members or
 * on escaping; the first compares the raw string and fixes both.
 */
#include "framework/model/RecipeSchemaExport.h"
#include "tests/support/FakeStores.h"
#include "tests/support/TestPictures.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <gtest/gtest.h>

using namespace pantry;

namespace {

QJsonObject exported(const Recipe& recipe)
{
    // Text that does not parse gives an empty object, so a broken export shows up as missing
    // members in the expectations and not as a crash.
    return QJsonDocument::fromJson(recipe.schemaOrgJsonString().toUtf8()).object();
}

} // namespace

TEST(SchemaExport, TitleOnlyGivesThreeMembersInOrder)
{
    const auto recipe = Recipe::empty(QStringLiteral("Soup"));
    // The raw string has to be compared here, because QJsonObject sorts its keys and would hide
    // the order: "@type" comes before "@context", which is not alphabetical.
    EXPECT_EQ(recipe->schemaOrgJsonString(),
              QStringLiteral(R"({"@type":"Recipe","@context":"http:\/\/schema.org\/","name":"Soup"})"));
}

TEST(SchemaExport, LinesAreSplitAsTheyStand)
{
    const auto recipe = Recipe::empty();
    recipe->setIngredients(QStringLiteral("# Dough\n\n1 egg"));
    recipe->setInstructions(QStringLiteral("Mix.\n"));
    const QJsonObject object = exported(*recipe);
    // Nothing is trimmed or dropped: the blank line between heading and egg becomes an empty
    // string, and so does the end of "Mix." after its newline. The heading keeps its "# ".
    EXPECT_EQ(object.value(QStringLiteral("recipeIngredient")).toArray(),
              QJsonArray({QStringLiteral("# Dough"), QString(), QStringLiteral("1 egg")}));
    EXPECT_EQ(object.value(QStringLiteral("recipeInstructions")).toArray(),
              QJsonArray({QStringLiteral("Mix."), QString()}));
}

TEST(SchemaExport, LinksGiveSourceAndMainPageOnlyForWebAddresses)
{
    struct Case {
        QString link;
        bool source;
        bool mainPage;
    };
    // Any link that is not blank becomes _source, but only a well-formed web address also becomes
    // mainEntityOfPage. An upper-case scheme still counts as web, while a space in the path rules
    // the address out.
    const Case cases[] = {
        {QStringLiteral("HTTPS://Example.com/Pasta"), true, true},
        {QStringLiteral("http://example.com/a b"), true, false},
        {QStringLiteral("nimo://recipe/123"), true, false},
        {QStringLiteral("/home/me/soup.pdf"), true, false},
        {QStringLiteral("   \n"), false, false},
    };
    for (const Case& c : cases) {
        const auto recipe = Recipe::empty();
        recipe->setLink(c.link);
        const QJsonObject object = exported(*recipe);
        EXPECT_EQ(object.contains(QStringLiteral("_source")), c.source) << c.link.toStdString();
        EXPECT_EQ(object.contains(QStringLiteral("mainEntityOfPage")), c.mainPage) << c.link.toStdString();
        // Where a member is present it must be the link exactly as entered, so the upper case in
        // the first link has to survive.
        if (c.mainPage) {
            EXPECT_EQ(object.value(QStringLiteral("mainEntityOfPage")).toString(), c.link);
        }
        if (c.source) {
            EXPECT_EQ(object.value(QStringLiteral("_source")).toString(), c.link);
        }
    }
}

TEST(SchemaExport, FirstPictureAsJpegAndTheOtherFieldsCopied)
{
    auto store = std::make_shared<nimo::test::FakeStore>();
    // The two pictures differ in size so that the exported one can be recognised: 4 by 4 means the
    // first was taken.
    store->images = {*Image::with(nimo::test::encodedPicture(4, 4)), *Image::with(nimo::test::encodedPicture(6, 6))};
    store->idValue = QStringLiteral("X1");
    store->yieldValue = QStringLiteral("2 servings");
    store->prepTimeValue = QStringLiteral("PT10M");
    store->nutritionValue = QStringLiteral("**Calories** 100");
    store->notesValue = QStringLiteral("Good");
    const Recipe recipe(store, true);
    const QJsonObject object = exported(recipe);
    const QString image = object.value(QStringLiteral("image")).toString();
    ASSERT_TRUE(image.startsWith(QStringLiteral("data:image/jpeg;base64,")));
    // The prefix checked above is 23 characters long, so what follows is the Base64 data alone.
    const auto bytes = QByteArray::fromBase64(image.mid(23).toLatin1());
    EXPECT_EQ(Image::with(bytes)->naturalSize(), QSize(4, 4));
    EXPECT_EQ(object.value(QStringLiteral("_id")).toString(), QStringLiteral("X1"));
    EXPECT_EQ(object.value(QStringLiteral("recipeYield")).toString(), QStringLiteral("2 servings"));
    EXPECT_EQ(object.value(QStringLiteral("prepTime")).toString(), QStringLiteral("PT10M"));
    // Markup in a text is copied as it stands; the asterisks are not removed.
    EXPECT_EQ(object.value(QStringLiteral("nutrition")).toString(), QStringLiteral("**Calories** 100"));
    EXPECT_EQ(object.value(QStringLiteral("notes")).toString(), QStringLiteral("Good"));
    // The store sets no cooking time, and an absent field leaves its member out altogether.
    EXPECT_FALSE(object.contains(QStringLiteral("cookTime")));
}
