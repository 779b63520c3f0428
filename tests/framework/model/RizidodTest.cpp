/*
 * Checks the reading of Rizidod recipe files, from compressed bytes to the fields of a recipe.
 * Bytes are inflated and parsed into a Rizidod record, and nimofied() then turns the record into
 * the recipe form whose fields are compared. The first tests cover the compressed input and its
 * size cap. The later ones go through decoded(), which starts from plain JSON, so that each shows
 * one conversion rule without the compression step.
 */
#include "framework/model/RecipeRizidod.h"
#include "tests/support/Checksums.h"
#include "tests/support/FakeStores.h"
#include "tests/support/TempFolder.h"

#include <QFile>
#include <QLocale>
#include <QTimeZone>
#include <gtest/gtest.h>

using namespace pantry;
using Rizidod = Recipe::JSON::Rizidod;

using nimo::test::gzip;

namespace {

// qCompress gives a four-byte length and then a zlib stream.
QByteArray zlibStream(const QByteArray& data)
{
    return qCompress(data).mid(4);
}

Rizidod decoded(const char* json)
{
    const auto record = Rizidod::decode(QByteArray(json));
    // A failed decode is reported together with its JSON, but the helper goes on and returns a
    // blank record, so callers can use the result without checking it.
    EXPECT_TRUE(record) << json;
    return record.value_or(Rizidod());
}

} // namespace

TEST(Rizidod, ReadsGzipAndZlibFilesOnly)
{
    // The members "unknown" and "w" have no place in the record; they are here to show that extra
    // members do not make decoding fail.
    const QByteArray json = R"({"name":"Pie","servings":"4","unknown":{"x":1},"photos":[{"data":"AAAA","w":1}]})";
    nimo::test::TempFolder folder;
    const QString path = folder.file(QStringLiteral("pie.rizidodrecipe"));
    for (const QByteArray& bytes : {gzip(json), zlibStream(json)}) {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(bytes);
        file.close();
        const auto record = Rizidod::with(path);
        ASSERT_TRUE(record);
        EXPECT_EQ(record->name, QStringLiteral("Pie"));
        ASSERT_TRUE(record->photos);
        EXPECT_EQ(record->photos->at(0).data, QStringLiteral("AAAA"));
    }
    // JSON that is not compressed is refused, and so is a gzip stream cut off after 20 bytes,
    // before its end.
    EXPECT_FALSE(Rizidod::withCompressed(json));
    EXPECT_FALSE(Rizidod::withCompressed(gzip(json).left(20)));
    EXPECT_FALSE(Rizidod::withCompressed(QByteArray()));
    EXPECT_FALSE(Rizidod::with(folder.file(QStringLiteral("missing"))));
    // A member of the wrong type fails the whole record: a number for servings, a bare string
    // among the photos, a null inside categories. A null for a whole member is accepted, as the
    // last line shows.
    EXPECT_FALSE(Rizidod::withCompressed(gzip(R"({"name":"Pie","servings":4})")));
    EXPECT_FALSE(Rizidod::withCompressed(gzip(R"({"photos":["AAAA"]})")));
    EXPECT_FALSE(Rizidod::withCompressed(gzip(R"({"categories":["a",null]})")));
    EXPECT_TRUE(Rizidod::withCompressed(gzip(R"({"name":null,"categories":null})")));
}

TEST(Rizidod, InflatingStopsAtTheCap)
{
    const QByteArray big(100000, ' ');
    // The cap is inclusive: 100000 bytes pass a cap of 100000. With a cap of 99999 there is no
    // result at all, not a shortened one.
    EXPECT_EQ(inflated(gzip(big), 100000), big);
    EXPECT_FALSE(inflated(gzip(big), 99999));
    // Empty input inflates to empty bytes and is no error here, although withCompressed() refuses
    // it.
    EXPECT_EQ(inflated(QByteArray(), 10), QByteArray());
}

TEST(Rizidod, PicturesTakePhotosThenADifferentPhotoData)
{
    // The entry without data is skipped. The photo_data value equals the first photo, not the
    // last, so it has to be compared with more than the end of the list to be left out.
    EXPECT_EQ(decoded(R"({"photos":[{"data":"AAAA"},{},{"data":"BBBB"}],"photo_data":"AAAA"})").nimofied().images(),
              (QList<QByteArray>{"AAAA", "BBBB"}));
    EXPECT_EQ(decoded(R"({"photos":[{"data":"AAAA"}],"photo_data":"CCCC"})").nimofied().images(),
              (QList<QByteArray>{"AAAA", "CCCC"}));
    EXPECT_TRUE(decoded("{}").nimofied().images().isEmpty());
}

TEST(Rizidod, IngredientHeadingsAndBlankLines)
{
    const auto json =
        decoded(R"({"ingredients":"For the crust:\n**Filling**\n****\n***Big***\n\n   \n  2 eggs  \n# Top:\n**a**"})")
            .nimofied();
    // A line ending in a colon gets "# " in front, and one wrapped in double asterisks becomes a
    // heading without them. "****" has nothing between the marks and "***Big***" has three, so
    // both stay. Blank lines go, the spaces around "2 eggs" stay, and "# Top:" gets a second mark
    // because an existing one is not looked for.
    EXPECT_EQ(json.ingredients(),
              QStringLiteral("# For the crust:\n# Filling\n****\n***Big***\n  2 eggs  \n# # Top:\n# a"));
    const auto empty = decoded("{}").nimofied();
    // Absent ingredients and directions become a present but empty text, not an absent one, so
    // dereferencing the optional on the next line is allowed.
    EXPECT_EQ(empty.ingredients(), QString());
    EXPECT_TRUE(empty.ingredients()->isEmpty());
    EXPECT_EQ(empty.instructions(), QString());
}

TEST(Rizidod, DirectionsAreCleanedAsInstructions)
{
    // The number and its full stop are removed but the space after them stays, hence the leading
    // blanks. The bare "Step 3" line and the empty line vanish.
    EXPECT_EQ(
        decoded(R"({"directions":"1. Roll the dough.\n2. Bake it.\nStep 3\n\n3. Serve."})").nimofied().instructions(),
        QStringLiteral(" Roll the dough.\n Bake it.\n Serve."));
}

TEST(Rizidod, LinkPrefersAWebSourceAddress)
{
    struct Case {
        const char* json;
        std::optional<QString> link;
    };
    // A source_url that is not blank wins, otherwise source is used with its spaces kept, even
    // when it is no address. A data: address yields no link, and in source_url it also stops the
    // fallback to source.
    const Case cases[] = {
        {R"({"source_url":"https://a.example/pie","source":"Grandma"})", QStringLiteral("https://a.example/pie")},
        {R"({"source_url":"  ","source":"https://b.example"})", QStringLiteral("https://b.example")},
        {R"({"source":" Grandma "})", QStringLiteral(" Grandma ")},
        {R"({"source_url":"data:text/html,x","source":"https://b.example"})", std::nullopt},
        {R"({"source":"data:image/png;base64,AAAA"})", std::nullopt},
        {"{}", std::nullopt},
    };
    for (const Case& c : cases)
        EXPECT_EQ(decoded(c.json).nimofied().link(), c.link) << c.json;
}

TEST(Rizidod, CreatedDateHasOneLayoutWhateverTheLocale)
{
    const QLocale saved;
    QLocale::setDefault(QLocale(QLocale::Arabic, QLocale::Egypt));
    const auto date = decoded(R"({"created":"2023-03-04 17:05:09"})").nimofied().date();
    // The default locale is global to the process. It is put back before ASSERT_TRUE, which would
    // leave the test at once on failure and let the Arabic locale leak into later tests.
    QLocale::setDefault(saved);
    ASSERT_TRUE(date);
    EXPECT_EQ(*date, QDateTime(QDate(2023, 3, 4), QTime(17, 5, 9), Qt::LocalTime));
    // The layout is strict: a T in place of the space, or a missing time, gives no date.
    EXPECT_FALSE(decoded(R"({"created":"2023-03-04T17:05:09"})").nimofied().date());
    EXPECT_FALSE(decoded(R"({"created":"2023-03-04"})").nimofied().date());
    EXPECT_FALSE(decoded("{}").nimofied().date());
}

TEST(Rizidod, OtherFieldsAreCopiedAndBlankCategoriesDropped)
{
    const auto json = decoded(R"({"uid":"U1","name":"Pie","servings":"6","cook_time":"1h","prep_time":"20m",)"
                              R"("total_time":"1h20m","description":"Sweet","notes":"Cool first",)"
                              R"("nutritional_info":"300 kcal","categories":["Dessert",""," \n"," Pie "]})")
                          .nimofied();
    EXPECT_EQ(json.id(), QStringLiteral("U1"));
    EXPECT_EQ(json.title(), QStringLiteral("Pie"));
    EXPECT_EQ(json.yield(), QStringLiteral("6"));
    EXPECT_EQ(json.cookTime(), QStringLiteral("1h"));
    EXPECT_EQ(json.prepTime(), QStringLiteral("20m"));
    EXPECT_EQ(json.totalTime(), QStringLiteral("1h20m"));
    EXPECT_EQ(json.text(), QStringLiteral("Sweet"));
    EXPECT_EQ(json.notes(), QStringLiteral("Cool first"));
    EXPECT_EQ(json.nutrition(), QStringLiteral("300 kcal"));
    // Categories that are empty or only white space are dropped, but those kept are not trimmed,
    // so " Pie " keeps its spaces.
    EXPECT_EQ(json.categories(), (QStringList{QStringLiteral("Dessert"), QStringLiteral(" Pie ")}));
    EXPECT_FALSE(json.favorite() || json.wantToCook());
}
