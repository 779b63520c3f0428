/*
 * Pins down how a Pantry record is written to and read from JSON, how its accessors derive clean
 * values from raw text lists, when it counts as complete, and what its copies share. The tests on
 * derived values fill the underscore fields directly and read through the accessors; a list can be
 * replaced between two checks because the next read works from the new one. The script text
 * belongs to the whole process, so the test that changes it puts it back.
 */
#include "framework/extraction/Pantry.h"

#include "framework/text/CharacterSet.h"
#include <QImage>
#include <QJsonArray>
#include <gtest/gtest.h>

using namespace pantry;

namespace {

QList<Pantry::Text> pantryTexts(const QStringList& lines)
{
    QList<Pantry::Text> out;
    for (const auto& line : lines)
        out.append({line});
    return out;
}

// The encoding of an empty record has the keys that decode insists on, so a test can spoil one key
// and know what made decoding fail.
QJsonObject minimalJson()
{
    Pantry record;
    return record.encode();
}

TEST(PantryRecord, JsonForm)
{
    const auto decoded = Pantry::decode(minimalJson());
    ASSERT_TRUE(decoded);
    EXPECT_FALSE(decoded->token);
    EXPECT_FALSE(decoded->isMLFlag());
    EXPECT_FALSE(decoded->_imageWrapper);

    // An empty array under _imageWrapper is enough for the decoded record to hold a wrapper.
    auto withWrapper = minimalJson();
    withWrapper.insert("_imageWrapper", QJsonArray());
    withWrapper.insert("token", "t");
    withWrapper.insert("_isML", true);
    withWrapper.insert("_diet", QJsonArray{QJsonObject{{"text", "vegan"}}});
    const auto full = Pantry::decode(withWrapper);
    ASSERT_TRUE(full);
    EXPECT_TRUE(full->_imageWrapper);
    EXPECT_EQ(full->token, "t");
    EXPECT_TRUE(full->isML());
    EXPECT_EQ(full->encode().value("_imageWrapper").toObject(), QJsonObject());

    // A missing list is not read as an empty one: the whole decode fails, just as it does for a
    // single image entry without a url.
    auto missing = minimalJson();
    missing.remove("_noscript_redirect_");
    EXPECT_FALSE(Pantry::decode(missing));
    auto linkWithoutUrl = minimalJson();
    linkWithoutUrl.insert("_images", QJsonArray{QJsonObject{{"text", "caption"}}});
    EXPECT_FALSE(Pantry::decode(linkWithoutUrl));

    Pantry record;
    record._title = pantryTexts({"Soup"});
    record._dataItems = {{"c", "t", "/body/p"}};
    record.token = "x";
    const auto again = Pantry::decode(record.encode());
    ASSERT_TRUE(again);
    // Compared separately because == on records leaves the data items out.
    EXPECT_EQ(again->_dataItems, record._dataItems);
    EXPECT_EQ(again->token, "x");
    EXPECT_FALSE(record.encode().contains("_isML"));
}

TEST(PantryRecord, LinkAndId)
{
    Pantry record;
    record._link = {{"https://www.example.com/cake/"}};
    EXPECT_EQ(record.link(), "https://www.example.com/cake/");
    EXPECT_EQ(record.id(), "example.com/cake");
    record._source = pantryTexts({"  "});
    EXPECT_EQ(record.link(), "https://www.example.com/cake/");
    record._source = pantryTexts({"https://own.example/r"});
    EXPECT_EQ(record.link(), "https://own.example/r");
    record._id = pantryTexts({"ABC"});
    EXPECT_EQ(record.id(), "ABC");

    Pantry other;
    other._link = {{"ftp://example.com/x"}};
    EXPECT_FALSE(other.id());
    EXPECT_FALSE(Pantry().id());
    EXPECT_FALSE(Pantry().link());
}

TEST(PantryRecord, IngredientsAndInstructionsText)
{
    Pantry record;
    // The bullet goes, a line ending in a colon becomes a "# " heading, an amount of 0 is dropped,
    // and lines of only blanks or punctuation vanish. "½" stays, although it has no letters.
    record._ingredients = pantryTexts({"• 200 g flour", "Dough:", "0 eggs", "  ", ", ;", "# Filling:", "½"});
    EXPECT_EQ(record.ingredients(), "200 g flour\n# Dough:\neggs\n# Filling:\n½");

    // Removing "1." leaves the space after it, hence " Mix.". A bare "Step 1" goes, a heading is
    // kept only the first time, and rows of asterisks or dots are no steps, even behind a "# ".
    const QList<std::pair<QStringList, QString>> cases = {
        {{"1. Mix.", "2. Bake."}, " Mix.\n Bake."},
        {{"Step 1", "# Sauce", "Stir", "# Sauce", "Serve"}, "# Sauce\nStir\nServe"},
        {{"Read more...", "ok", "Mix"}, "Mix"},
        {{"Mix.", "* * *", "(...)", "# ***", "Bake at 180 °C."}, "Mix.\nBake at 180 °C."},
    };
    for (const auto& [lines, expected] : cases) {
        record._instructions = pantryTexts(lines);
        EXPECT_EQ(record.instructions(), expected) << lines.join('|').toStdString();
    }
}

TEST(PantryRecord, OtherFields)
{
    Pantry record;
    record._instructions = pantryTexts({"Mix the flour with the butter and the sugar until it looks like sand."});
    record._nutrition = pantryTexts({"calories: 250 kcal", "energy: 900 kJ"});
    EXPECT_EQ(record.nutrition(), "**Calories** 250 kcal\nenergy: 900 kJ");
    EXPECT_FALSE(Pantry().nutrition());

    // A yield with a unit is preferred to the bare "4", and the first such entry wins over "4
    // portions".
    record._yield = pantryTexts({"4", "", "4 servings", "4 portions"});
    EXPECT_EQ(record.yield(), "4 servings");
    EXPECT_FALSE(Pantry().yield());
    // ISO 8601 durations are rewritten for reading; text that is no duration passes through
    // unchanged.
    record._prepTime = pantryTexts({"PT1H30M"});
    record._cookTime = pantryTexts({"about an hour"});
    EXPECT_EQ(record.prepTime(), "1h 30min");
    EXPECT_EQ(record.cookTime(), "about an hour");
    EXPECT_FALSE(record.totalTime());
    record._notes = pantryTexts({"One", "Two"});
    EXPECT_EQ(record.notes(), "One\nTwo");
    // Without notes the result is an empty string, while nutrition and yield are absent
    // altogether.
    EXPECT_EQ(Pantry().notes(), "");

    record._images = {{"https://example.com/a-300x200.jpg"},
                      {"https://example.com/a.jpg"},
                      {"http://https//x.example/b.jpg"}};
    EXPECT_EQ(record.imageUrl(), "https://x.example/b.jpg");
    record._images = {{"https://example.com/a-300x200.jpg"}, {"https://example.com/a.jpg"}};
    EXPECT_EQ(record.imageUrl(), "https://example.com/a.jpg");
    EXPECT_FALSE(Pantry().imageUrl());

    // Only a lower-case "url=" with something after it gives a target, and the target is returned
    // as written, still relative.
    const QList<std::pair<QString, std::optional<QString>>> redirects = {{"0; URL=/next", std::nullopt},
                                                                         {"0;url=", std::nullopt},
                                                                         {"0; url=/x", "/x"},
                                                                         {"5", std::nullopt}};
    for (const auto& [content, expected] : redirects) {
        Pantry page;
        page._noscript_redirect_ = pantryTexts({content});
        EXPECT_EQ(page.noScriptRedirectUrlString(), expected) << content.toStdString();
    }
}

TEST(PantryRecord, CompletenessEqualityAndImage)
{
    Pantry record;
    // A single ingredient line counts as missing ingredients. A blank instruction is enough to
    // make the record non-empty, yet the instructions still count as missing; two ingredients and
    // one real step are complete.
    record._ingredients = pantryTexts({"flour"});
    EXPECT_TRUE(record.isEmpty());
    EXPECT_TRUE(record.hasMissingIngredients());
    record._instructions = pantryTexts({"  \n "});
    EXPECT_FALSE(record.isEmpty());
    EXPECT_TRUE(record.hasMissingInstructions());
    record._ingredients = pantryTexts({"flour", "eggs"});
    record._instructions = pantryTexts({"Mix well."});
    EXPECT_FALSE(record.hasMissingIngredientsOrInstructions());

    // Equality looks at the recipe fields: a different token or other data items do not matter, a
    // different title does.
    Pantry other = record;
    other.token = "another run";
    other._dataItems = {{"", "x", "/body"}};
    EXPECT_TRUE(other == record);
    EXPECT_TRUE(record.equal(other));
    EXPECT_NE(qHash(other), qHash(record));
    other._title = pantryTexts({"Different"});
    EXPECT_FALSE(other == record);

    // Copies share one wrapper through its pointer. The copy is taken before the image is set and
    // still sees it, and clearing the image through the const copy clears it for the record too,
    // while the url stays.
    record._imageWrapper = std::make_shared<Pantry::ImageWrapper>();
    const Pantry copy = record;
    record._imageWrapper->url = "https://example.com/a.jpg";
    record._imageWrapper->image = Image(QImage(2, 2, QImage::Format_RGB32));
    EXPECT_EQ(copy.allImages().size(), 1);
    copy.invalidateImage();
    EXPECT_TRUE(record.allImages().isEmpty());
    EXPECT_EQ(record._imageWrapper->url, "https://example.com/a.jpg");
    EXPECT_FALSE(record.isPersistent());
    EXPECT_TRUE(record.categories().isEmpty());
    EXPECT_FALSE(record.date());
}

TEST(PantryRecord, ScriptTextAndTrimSet)
{
    const QString script = Pantry::pantry();
    EXPECT_TRUE(script.startsWith("(function"));
    EXPECT_TRUE(script.endsWith("()"));
    Pantry::setPantry("({})");
    EXPECT_EQ(Pantry::pantry(), "({})");
    Pantry::setPantry(script);
    for (char32_t c : {U' ', U'\n', U'·', U'□', U'▢', U'•', U'-', U'–'})
        EXPECT_TRUE(Pantry::mlTrimSet().contains(c));
    // "#" must survive trimming because it marks the section headings in ingredients and
    // instructions.
    EXPECT_FALSE(Pantry::mlTrimSet().contains(U'#'));
}

} // namespace
