/*
 * Reads, writes and compares recipe records in their JSON form, and covers the strict base64 used
 * for their pictures. Bytes go through decode into a record whose optional fields tell absent from
 * empty, and encode or jsonData turns a record or a Recipe back into bytes. Pictures stay base64
 * text in the record until allImages decodes them. Fake stores stand behind the Recipe objects, so
 * each test chooses exactly which values are known.
 */
#include "framework/model/RecipeJSON.h"
#include "framework/model/RecipeEmptyStore.h"
#include "tests/support/FakeStores.h"
#include "tests/support/TempFolder.h"
#include "tests/support/TestPictures.h"

#include <QFile>
#include <gtest/gtest.h>

using namespace pantry;
using nimo::test::FakeStore;

namespace {

std::optional<Recipe::JSON> decode(const char* json)
{
    return Recipe::JSON::decode(QByteArray(json));
}

QByteArray base64(const QByteArray& bytes)
{
    return bytes.toBase64();
}

} // namespace

TEST(RecipeJSON, MinimalDocumentHasOnlyItsLists)
{
    // The two lists are the only required members. Everything else may be missing and then reads
    // as an unset optional, not as an empty text or false.
    const auto record = decode(R"({"images":[],"categories":[]})");
    ASSERT_TRUE(record);
    EXPECT_FALSE(record->date() || record->id() || record->link() || record->title() || record->text());
    EXPECT_FALSE(record->ingredients() || record->instructions() || record->nutrition() || record->notes());
    EXPECT_FALSE(record->yield() || record->prepTime() || record->cookTime() || record->totalTime());
    EXPECT_FALSE(record->favorite() || record->wantToCook());
    EXPECT_TRUE(record->images().isEmpty());
    EXPECT_FALSE(record->isEmpty());
    EXPECT_FALSE(record->isPersistent());
}

TEST(RecipeJSON, BadDocumentsDoNotDecode)
{
    // Each row breaks the format in its own way: a required list missing or null, an element or
    // field of the wrong type, a date out of range, a missing closing brace, an array as the root,
    // no input, or bytes that are not UTF-8.
    const char* bad[] = {
        R"({"images":[]})",
        R"({"images":[],"categories":null})",
        R"({"categories":[]})",
        R"({"images":[1],"categories":[]})",
        R"({"images":[],"categories":[],"title":5})",
        R"({"images":[],"categories":[],"date":"2020-01-01"})",
        R"({"images":[],"categories":[],"favorite":"yes"})",
        R"({"images":[],"categories":[],"date":1e300})",
        R"({"images":[],"categories":[])",
        R"([{"images":[],"categories":[]}])",
        "",
        "\xff\xfe",
    };
    for (const char* json : bad)
        EXPECT_FALSE(decode(json)) << json;
    // Null counts as absent for an optional field, although null for a required list is refused
    // above.
    EXPECT_TRUE(decode(R"({"images":[],"categories":[],"title":null,"favorite":null})"));
}

TEST(RecipeJSON, DatesTooLargeForANumberAreRefusedNotReadAsTheReferenceDate)
{
    // 1e999 is beyond the largest double, about 1.8e308, and a million nines gets there without an
    // exponent. Reading either as 0 would quietly date the recipe 1 January 2001.
    for (const QByteArray& number : {QByteArray("1e999"), QByteArray("-1e999"), QByteArray(1000000, '9')})
        EXPECT_FALSE(Recipe::JSON::decode(R"({"images":[],"categories":[],"date":)" + number + "}"))
            << number.left(10).data();
}

TEST(RecipeJSON, DatesCountFromTheStartOf2001)
{
    const auto zero = decode(R"({"images":[],"categories":[],"date":0})");
    ASSERT_TRUE(zero && zero->date());
    EXPECT_EQ(*zero->date(), QDateTime(QDate(2001, 1, 1), QTime(0, 0), Qt::UTC));

    const auto before = decode(R"({"images":[],"categories":[],"date":-86400.5})");
    ASSERT_TRUE(before && before->date());
    // 86400.5 seconds is one day and half a second, so counting back from midnight on 1 January
    // 2001 lands half a second before 31 December.
    EXPECT_EQ(*before->date(), QDateTime(QDate(2000, 12, 30), QTime(23, 59, 59, 500), Qt::UTC));
}

TEST(RecipeJSON, OrderWhiteSpaceAndExtraKeysDoNotMatter)
{
    const auto compact = decode(R"({"title":"Soup","images":[],"categories":["A"],"date":12.5})");
    // The unknown key holds a nested object with an array, so skipping it means skipping the whole
    // value and not just one token.
    const auto loose = decode("{\n  \"date\" : 12.5,\n  \"extra\" : {\"x\": [1, 2]},\n  \"categories\" : [ \"A\" ],\n"
                              "  \"images\" : [ ],\n  \"title\" : \"Soup\"\n}\n");
    ASSERT_TRUE(compact && loose);
    EXPECT_TRUE(*compact == *loose);
    // Equal records must hash alike, so the hash too may depend only on the fields and not on key
    // order or spacing.
    EXPECT_EQ(compact->hashValue(), loose->hashValue());
    EXPECT_TRUE(compact->equal(*loose));
    EXPECT_FALSE(compact->equal(Recipe::EmptyStore()));
}

TEST(RecipeJSON, WritesKeysInOrderLeavingAbsentOnesOut)
{
    Recipe::JSON record;
    record.setDate(QDateTime(QDate(2001, 1, 1), QTime(0, 0, 1, 500), Qt::UTC));
    record.setLink(QStringLiteral("https://example.com/a"));
    record.setTitle(QStringLiteral("Crème \"brûlée\""));
    record.setIngredients(QStringLiteral("# Base\n2 eggs\t"));
    record.setCategories({QStringLiteral("Dessert")});
    record.setFavorite(false);
    // The writer fixes the key order, putting images between link and title. Both lists are
    // written even when empty, because decode requires them. A favorite set to false is written,
    // while one never set is left out. The date is 1.5 because it lies a second and a half after
    // the start of 2001.
    EXPECT_EQ(record.encode(),
              QByteArray(R"({"date":1.5,"link":"https:\/\/example.com\/a","images":[],"title":"Crème \"brûlée\"",)"
                         R"("ingredients":"# Base\n2 eggs\t","categories":["Dessert"],"favorite":false})"));
    EXPECT_EQ(Recipe::JSON().encode(), QByteArray(R"({"images":[],"categories":[]})"));
}

TEST(RecipeJSON, PicturesDecodeSkippingDamagedEntries)
{
    const QByteArray png = nimo::test::encodedPicture(4, 3);
    QByteArray broken = base64(png);
    // A single line feed inside the text is enough for the strict decoder to refuse the entry,
    // although the picture itself is intact.
    broken.insert(8, '\n');
    Recipe::JSON record;
    // This entry has a PDF header and 2009 bytes but no document behind them, so it must be
    // dropped when no page can be drawn.
    QByteArray fakePdf("%PDF-1.7\n");
    fakePdf.append(QByteArray(2000, 'x'));
    record.setImages({base64(png), broken, QByteArray("not base64!"), base64("not a picture"), base64(fakePdf),
                      base64(nimo::test::encodedPicture(2, 2, "jpeg"))});
    const QList<Image> images = record.allImages();
    // Six entries go in and two come out, in their old order: the PNG at the front and the JPEG at
    // the end. A damaged entry costs only itself, not the record.
    ASSERT_EQ(images.size(), 2);
    EXPECT_EQ(images[0].originalData(), png);
    // The hash is taken over the encoded bytes, not over the pixels.
    EXPECT_EQ(images[0].dataHash(), qHash(png));
    EXPECT_EQ(images[0].naturalSize(), QSize(4, 3));
    EXPECT_EQ(images[1].naturalSize(), QSize(2, 2));
}

TEST(RecipeJSON, PdfPictureBecomesItsFirstPage)
{
    const QByteArray pdf = nimo::test::pdfDocument(200, 100);
    ASSERT_GT(pdf.size(), 1024);
    Recipe::JSON record;
    record.setImages({base64(pdf)});
    const QList<Image> images = record.allImages();
    ASSERT_EQ(images.size(), 1);
    ASSERT_TRUE(images[0].originalData());
    // What is kept is the drawn page as a picture and no longer the PDF, and its size in pixels
    // equals the page size given above.
    EXPECT_FALSE(images[0].originalData()->startsWith("%PDF"));
    EXPECT_EQ(images[0].naturalSize(), QSize(200, 100));
}

TEST(RecipeJSON, WritingARecipeKeepsBytesAndEncodesPicturesWithoutThem)
{
    const QByteArray first = nimo::test::encodedPicture(3, 3);
    const QByteArray third = nimo::test::encodedPicture(5, 5);
    auto store = std::make_shared<FakeStore>();
    // The middle image is made from pixels and has no original bytes, so it has to be encoded on
    // writing. The other two must pass through byte for byte, without the loss of a second
    // encoding.
    store->images = {*Image::with(first), Image(QImage(6, 4, QImage::Format_RGB32)), *Image::with(third)};
    Recipe recipe(store, true);
    const QList<QByteArray> written = recipe.base64Images();
    ASSERT_EQ(written.size(), 3);
    EXPECT_EQ(written[0], base64(first));
    EXPECT_EQ(written[2], base64(third));
    // Only the size of the drawn picture is compared, as its bytes depend on the encoder.
    const auto drawn = Image::with(decodeStrictBase64(written[1]));
    ASSERT_TRUE(drawn);
    EXPECT_EQ(drawn->naturalSize(), QSize(6, 4));
}

TEST(RecipeJSON, FlagsAndDateAppearOnlyWhenKnown)
{
    const auto blank = Recipe::empty(QStringLiteral("New"));
    // With no saving in place nobody knows the two flags, so they are left out instead of being
    // written as false.
    const QByteArray withoutSaving = *blank->jsonData();
    EXPECT_FALSE(withoutSaving.contains("\"date\""));
    EXPECT_FALSE(withoutSaving.contains("favorite"));
    EXPECT_FALSE(withoutSaving.contains("wantToCook"));

    auto saving = std::make_shared<nimo::test::FakeSaving>();
    saving->wantToCookFlag = true;
    // The fake saving holds until the end of the test, and from here on the same recipe knows both
    // flags.
    nimo::test::ScopedSaving scope(saving);
    const Recipe::JSON record = blank->json();
    // An unset optional does not equal false, so this passes only if the flag is really present.
    EXPECT_EQ(record.favorite(), false);
    EXPECT_EQ(record.wantToCook(), true);
}

TEST(RecipeJSON, RecipeRoundTripsThroughAFile)
{
    auto store = std::make_shared<FakeStore>();
    store->dateValue = QDateTime(QDate(2023, 5, 17), QTime(18, 30, 15, 250), Qt::UTC);
    store->idValue = QStringLiteral("5C4E-11");
    store->linkValue = QStringLiteral("https://example.com/soup?x=1");
    store->titleValue = QStringLiteral("Soup / Suppe 🍲");
    store->textValue = QStringLiteral("**Hot** soup");
    store->ingredientsValue = QStringLiteral("1 l water\n\n# Spices\nsalt");
    store->instructionsValue = QStringLiteral("Boil.\nServe.");
    store->nutritionValue = QStringLiteral("calories: 100");
    store->notesValue = QString();
    store->categoriesValue = {QStringLiteral("Soup"), QStringLiteral("Quick")};
    store->yieldValue = QStringLiteral("4");
    store->prepTimeValue = QStringLiteral("5 min");
    store->cookTimeValue = QStringLiteral("PT20M");
    store->images = {*Image::with(nimo::test::encodedPicture(8, 8, "jpeg"))};
    Recipe recipe(store, true);
    // The title changes after the store was handed over, so the file must carry the new title and
    // not the one first put in the store.
    recipe.setTitle(QStringLiteral("Edited soup"));

    nimo::test::TempFolder folder;
    const QString path = folder.file(QStringLiteral("soup.nimorecipe"));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(*recipe.jsonData());
    // Closing flushes the buffered bytes, without which the read below could find a shorter file.
    file.close();

    const auto read = Recipe::JSON::with(path);
    ASSERT_TRUE(read);
    EXPECT_TRUE(*read == recipe.json());
    auto reopened = std::make_shared<Recipe::JSON>(*read);
    Recipe copy(reopened, true);
    EXPECT_EQ(copy.title(), QStringLiteral("Edited soup"));
    // Empty notes come back empty, while the total time, which was never set, stays absent.
    EXPECT_EQ(copy.notes(), QString());
    EXPECT_FALSE(copy.totalTime());
    EXPECT_EQ(copy.categories(), store->categoriesValue);
    // The quarter second survives because .25 is exact in binary, so the date passes through a
    // JSON number unchanged.
    EXPECT_EQ(reopened->date(), store->dateValue);
    ASSERT_EQ(copy.images().size(), 1);
    EXPECT_EQ(copy.images()[0].originalData(), store->images[0].originalData());
    EXPECT_FALSE(copy.isEmpty());
}

TEST(RecipeJSON, UnreadableFilesGiveNothing)
{
    nimo::test::TempFolder folder;
    EXPECT_FALSE(Recipe::JSON::with(folder.file(QStringLiteral("missing.nimorecipe"))));
    // The path of a folder gives nothing, just like that of a missing file.
    EXPECT_FALSE(Recipe::JSON::with(folder.path()));
    const QString truncated = folder.file(QStringLiteral("truncated.nimorecipe"));
    QFile file(truncated);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // The text stops inside a base64 string, so the string, the list and the object are all left
    // open.
    file.write(R"({"images":["iVBORw0KGgo)");
    file.close();
    EXPECT_FALSE(Recipe::JSON::with(truncated));
}

TEST(StrictBase64, DecodesWhatTheEncoderWritesAndRefusesEverythingElse)
{
    QByteArray all;
    for (int i = 0; i < 256; ++i)
        all.append(char(i));
    // Lengths 0 to 5 cover every remainder by three, and so endings with no, one and two padding
    // signs: "foo" needs none, "fo" one, "f" two. The longer inputs bring in all 256 byte values.
    for (const QByteArray& bytes : {QByteArray(), QByteArray("f"), QByteArray("fo"), QByteArray("foo"),
                                    QByteArray("foob"), QByteArray("fooba"), all, all.repeated(3).left(700)}) {
        const auto decoded = decodeStrictBase64(bytes.toBase64());
        // Empty input decodes to an empty array, which must stay distinct from a refusal, so
        // has_value is asked and not the size.
        ASSERT_TRUE(decoded.has_value()) << bytes.toBase64().toStdString();
        EXPECT_EQ(*decoded, bytes);
    }
    // Refused are line feeds and spaces, missing or surplus padding, padding before the end, the
    // URL alphabet with - and _, and bytes outside ASCII.
    for (const char* text : {"Zm9v\n", "Zm9", "Zm 9", "Zm9v====", "Z===", "====", "Zg=v", "Z=9v", "Zm-_", "Zm9\xc3"})
        EXPECT_FALSE(decodeStrictBase64(QByteArray(text)).has_value()) << text;
}
