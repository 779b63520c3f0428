#include "app/scanner/Scan.h"
#include "app/scanner/TextUnits.h"

#include "tests/support/TextObservations.h"

#include <gtest/gtest.h>

using namespace nimo;
using TextType = Region::TextType;
using Scan = TextExtractor::Scan;

namespace {

// Lines one word each, a tenth of the page apart: every line that ends a sentence is a
// paragraph of its own.
std::shared_ptr<TextExtractor::Group> lines(const QStringList& texts)
{
    TextExtractor::TextBlocks words;
    for (qsizetype i = 0; i < texts.size(); ++i)
        words.append(nimo::test::word(texts[i], QRectF(0.1, 0.1 + 0.1 * i, 0.5, 0.02)));
    return TextExtractor::Group::make(words);
}

std::shared_ptr<TextExtractor::Group> picture(QColor color)
{
    QImage image(8, 8, QImage::Format_RGB32);
    image.fill(color);
    return TextExtractor::Group::make(pantry::Image(image));
}

class ScanRecord : public ::testing::Test {
protected:
    void SetUp() override { TextExtractor::groupingVersion = 3; }
};

} // namespace

TEST_F(ScanRecord, TitlesKeepTheFirstAsReadAndTrimTheRest)
{
    Scan scan;
    scan.add(TextExtractor::Group::make(
                 {std::make_shared<TextExtractor::TextBlock>(QStringLiteral("Tomato Soup\n"), TextExtractor::Rect{})}),
             TextType::title);
    scan.add(lines({QStringLiteral("\u2022 with basil")}), TextType::title);
    EXPECT_EQ(scan.title, QStringLiteral("Tomato Soup\n\nwith basil"));
}

TEST_F(ScanRecord, FieldsFromLinesAndParagraphs)
{
    struct Case {
        const char* what;
        TextType type;
        QStringList lines;
        QString text;
    };
    const Case cases[] = {
        {"numbered steps lose their numbers",
         TextType::instructions,
         {"1. Boil water.", "2) Add pasta.", "Serve hot."},
         "Boil water.\nAdd pasta.\nServe hot."},
        {"one numbered step keeps its number",
         TextType::instructions,
         {"1. Boil water.", "Add pasta.", "Serve hot."},
         "1. Boil water.\nAdd pasta.\nServe hot."},
        {"a step that is only a number goes",
         TextType::instructions,
         {"1. Boil water.", "2.", "3) Serve."},
         "Boil water.\nServe."},
        {"bullets leave ingredient lines",
         TextType::ingredients,
         {"\u00B7 2 eggs", "\u25A1 1 cup milk", "\u25A2 salt", "\u2022 pepper"},
         "2 eggs\n1 cup milk\nsalt\npepper"},
        {"a description by paragraphs", TextType::description, {"A soup.", "For winter."}, "A soup.\nFor winter."},
        {"notes by paragraphs", TextType::notes, {"Keeps a week."}, "Keeps a week."},
    };
    for (const Case& c : cases) {
        Scan scan;
        scan.add(lines(c.lines), c.type);
        const std::optional<QString> fields[] = {scan.title, scan.description, scan.ingredients, scan.instructions,
                                                 scan.notes};
        const TextType types[] = {TextType::title, TextType::description, TextType::ingredients, TextType::instructions,
                                  TextType::notes};
        for (int i = 0; i < 5; ++i)
            EXPECT_EQ(fields[i], types[i] == c.type ? std::optional<QString>(c.text) : std::nullopt) << c.what;
        EXPECT_FALSE(scan.nutrition);
    }
}

TEST_F(ScanRecord, RegionsOfOneTypeFollowEachOtherAndThePictureIsTheLast)
{
    Scan scan;
    scan.add(lines({"2 eggs"}), TextType::ingredients);
    scan.add(nullptr, TextType::ingredients);
    scan.add(lines({"salt"}), TextType::none);
    scan.add(lines({"1 cup milk"}), TextType::ingredients);
    EXPECT_EQ(scan.ingredients, QStringLiteral("2 eggs\n1 cup milk"));
    EXPECT_FALSE(scan.image);

    scan.add(picture(Qt::red), TextType::image);
    ASSERT_TRUE(scan.image);
    EXPECT_TRUE(scan.image->originalData()) << "a picture keeps bytes to store";
    EXPECT_GT(scan.image->bitmap().pixelColor(4, 4).red(), 200);
    scan.add(picture(Qt::blue), TextType::image);
    EXPECT_GT(scan.image->bitmap().pixelColor(4, 4).blue(), 200);
    scan.add(lines({"not a picture"}), TextType::image);
    EXPECT_FALSE(scan.image) << "an image region read as no picture clears the one before";
}
