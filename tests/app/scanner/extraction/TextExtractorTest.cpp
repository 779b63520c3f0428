#include "app/scanner/ScannerSession.h"
#include "app/scanner/TextUnits.h"

#include "tests/app/scanner/extraction/RegionFixture.h"
#include "tests/support/TextObservations.h"
#include "tests/support/TextPictures.h"
#include "tests/support/Wait.h"

#include <QPainter>
#include <gtest/gtest.h>

using namespace nimo;
using nimo::test::observation;
using nimo::test::region;
using nimo::test::texts;
using TextType = Region::TextType;

namespace {

pantry::Image blankPage(int width = 1024, int height = 1024)
{
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(Qt::white);
    return pantry::Image(image);
}

} // namespace

TEST(TextExtractor, TheMedianWordHeightIsTheMiddleWordsInReadingOrder)
{
    TextExtractor::groupingVersion = 3;
    const auto extractor = TextExtractor::make(blankPage());
    EXPECT_EQ(extractor->medianWordHeight(), 0);
    extractor->setRawBlocks({});
    EXPECT_EQ(extractor->medianWordHeight(), 0);
    EXPECT_TRUE(extractor->wordGroups().isEmpty());

    extractor->setRawBlocks({observation("a", QRectF(0.1, 0.1, 0.05, 0.02)),
                             observation("b", QRectF(0.1, 0.2, 0.05, 0.05)),
                             observation("c", QRectF(0.1, 0.3, 0.05, 0.03))});
    EXPECT_NEAR(extractor->medianWordHeight(), 0.05, 1e-12);
    EXPECT_EQ(extractor->blocks().size(), 3);
    EXPECT_EQ(texts(extractor->words()), (QStringList{"a", "b", "c"}));

    extractor->setRawBlocks({observation("only", QRectF(0.1, 0.1, 0.2, 0.04)), observation(QString(), QRectF())});
    EXPECT_NEAR(extractor->medianWordHeight(), 0.04, 1e-12);
    EXPECT_EQ(extractor->blocks().size(), 1);
}

TEST(TextExtractor, RegionsGiveTheWordsMoreThanHalfInside)
{
    const auto extractor = TextExtractor::make(blankPage());
    // In page units: a word from 0.25 to 0.375 across.
    extractor->setRawBlocks({observation("salt", QRectF(0.25, 0.25, 0.125, 0.0625)),
                             observation("pepper", QRectF(0.25, 0.5, 0.125, 0.0625))});
    const QRectF imageFrame(0, 0, 1024, 1024);
    EXPECT_FALSE(extractor->group(region({320, 0, 704, 512}), imageFrame, false)) << "exactly half inside";
    const auto more = extractor->group(region({319, 0, 705, 512}), imageFrame, false);
    ASSERT_TRUE(more);
    EXPECT_EQ(more->string(), QStringLiteral("salt"));
    // Not final, an image region gives its words too.
    const auto words = extractor->group(region({0, 0, 1024, 1024}, TextType::image), imageFrame, false);
    ASSERT_TRUE(words);
    EXPECT_EQ(words->string(), QStringLiteral("salt pepper"));
    EXPECT_FALSE(words->image());
    EXPECT_FALSE(extractor->group(region({0, 0, 0, 10}), imageFrame, false));
    EXPECT_FALSE(extractor->group(region({0, 0, 10, 10}), QRectF(), false));
    // Read once more, the blank page has no text: the words under the region stand.
    const auto read = extractor->group(region({0, 0, 1024, 700}, TextType::ingredients), imageFrame, true);
    ASSERT_TRUE(read);
    EXPECT_EQ(read->string(), QStringLiteral("salt pepper"));
}

TEST(TextExtractor, AFinalImageRegionGivesItsPartOfThePicture)
{
    QImage page(1000, 800, QImage::Format_RGB32);
    page.fill(Qt::white);
    page.setPixelColor(200, 200, Qt::red);
    page.setPixelColor(599, 399, Qt::blue);
    const auto extractor = TextExtractor::make(pantry::Image(page));
    // Shown at half size: the region covers pixels 200 to 599 across and 200 to 399 down.
    const auto group = extractor->group(region({100, 100, 200, 100}, TextType::image), QRectF(0, 0, 500, 400), true);
    ASSERT_TRUE(group && group->image());
    const QImage cut = group->image()->bitmap();
    EXPECT_EQ(cut.size(), QSize(400, 200));
    EXPECT_EQ(cut.pixelColor(0, 0), QColor(Qt::red));
    EXPECT_EQ(cut.pixelColor(399, 199), QColor(Qt::blue));
    EXPECT_TRUE(group->string().isEmpty() && group->textBlocks().isEmpty());
    EXPECT_FALSE(TextExtractor::make(pantry::Image())
                     ->group(region({0, 0, 10, 10}, TextType::image), QRectF(0, 0, 500, 400), true));
}

TEST(TextExtractor, OnlyThePageOnShowBindsTheOverlay)
{
    TextExtractor::groupingVersion = 0;
    const auto overlay = std::make_shared<RegionOverlay>();
    // The first page has much more to read, so its result comes last.
    QStringList many;
    for (int i = 0; i < 12; ++i)
        many.append(QStringLiteral("Simmer the onions gently for ten minutes"));
    const auto first =
        TextExtractor::make(pantry::Image(nimo::test::textPicture(many, QStringLiteral("DejaVu Sans"), 12)));
    const auto second = TextExtractor::make(
        pantry::Image(nimo::test::textPicture({QStringLiteral("Salt")}, QStringLiteral("DejaVu Sans"), 12)));
    first->recognize(overlay);
    EXPECT_EQ(TextExtractor::groupingVersion.load(), 3);
    second->recognize(overlay);
    ASSERT_TRUE(nimo::test::waitFor([&] { return !first->words().isEmpty() && !second->words().isEmpty(); }, 60000));
    EXPECT_EQ(overlay->extractor(), second);
    EXPECT_EQ(texts(second->words()), QStringList{"Salt"});

    // Through the screen: the page replaced before its result leaves no trace either.
    ScannerSession session;
    session.setImage(pantry::Image(nimo::test::textPicture(many, QStringLiteral("DejaVu Sans"), 12)));
    session.setImage(
        pantry::Image(nimo::test::textPicture({QStringLiteral("Pepper")}, QStringLiteral("DejaVu Sans"), 12)));
    ASSERT_TRUE(nimo::test::waitFor([&] { return session.overlay()->extractor() != nullptr; }, 60000));
    EXPECT_EQ(session.overlay()->extractor(), session.page());
    EXPECT_EQ(texts(session.page()->words()), QStringList{"Pepper"});
}

TEST(TextExtractor, ARegionDrawnTightlyAroundItsWordsReadsThemWhole)
{
    // As a camera takes a page: small, soft, on grey paper.
    const QImage sharp = nimo::test::textPicture(
        {QStringLiteral("Tomato Soup"), QString(), QStringLiteral("2 cups water")}, QStringLiteral("DejaVu Sans"), 14);
    QImage photo = sharp.scaled(sharp.size() * 0.5, Qt::IgnoreAspectRatio, Qt::SmoothTransformation)
                       .convertToFormat(QImage::Format_RGB32);
    {
        QPainter paper(&photo);
        paper.setCompositionMode(QPainter::CompositionMode_Multiply);
        paper.fillRect(photo.rect(), QColor(200, 195, 185));
    }
    const auto extractor = TextExtractor::make(pantry::Image(photo));
    const auto overlay = std::make_shared<RegionOverlay>();
    extractor->recognize(overlay);
    ASSERT_TRUE(nimo::test::waitFor([&] { return extractor->words().size() >= 2; }, 60000));
    QRectF title;
    for (const auto& word : extractor->words())
        if (word->string() == u"Tomato" || word->string() == u"Soup")
            title = title.united(word->rect().bounds());
    ASSERT_FALSE(title.isEmpty()) << texts(extractor->words()).join(' ').toStdString();

    // The picture shown at its own size; the region cuts into the words at every edge.
    const QRectF imageFrame(0, 0, 1000, 1000);
    const double cutX = title.width() * 0.03, cutY = title.height() * 0.25;
    const QRectF tight = title.adjusted(cutX, cutY, -cutX, -cutY);
    const auto read = extractor->group(
        region({tight.x() * 1000, tight.y() * 1000, tight.width() * 1000, tight.height() * 1000}, TextType::title),
        imageFrame, true);
    ASSERT_TRUE(read);
    // Both words, whatever a letter of the soft picture is read as.
    const QStringList words = read->string().simplified().split(u' ');
    ASSERT_EQ(words.size(), 2) << read->string().toStdString();
    EXPECT_EQ(words[0], QStringLiteral("Tomato"));
    EXPECT_TRUE(words[1].startsWith(QStringLiteral("Sou"))) << words[1].toStdString();
}

TEST(TextExtractor, ARegionDrawnTightlyRoundATitleOnAPhonePhotoReadsIt)
{
    // Turned, vignetted and grainy, as a phone takes a printed page: the page's own reading
    // may miss the title's words, so the region has no words to widen it by.
    const QImage photo = nimo::test::phonePhoto();
    const auto extractor = TextExtractor::make(pantry::Image(photo));
    const auto overlay = std::make_shared<RegionOverlay>();
    extractor->recognize(overlay);
    ASSERT_TRUE(nimo::test::waitFor([&] { return overlay->extractor() == extractor; }, 60000));
    // Drawn round the title's ink on the photo shown at its own size.
    const QRect title = nimo::test::inkWithin(photo, QRect(120, 130, 780, 140));
    ASSERT_GT(title.width(), 300);
    const auto read = extractor->group(region(title, TextType::title), QRectF(QPointF(), QSizeF(photo.size())), true);
    ASSERT_TRUE(read);
    EXPECT_EQ(read->string().simplified(), QStringLiteral("Apple Crumble"));
    // A band wide enough to take in the line below keeps to the region's own words.
    const auto band = extractor->group(region(title.adjusted(-10, -10, 10, 30), TextType::title),
                                       QRectF(QPointF(), QSizeF(photo.size())), true);
    ASSERT_TRUE(band);
    EXPECT_EQ(band->string().simplified(), QStringLiteral("Apple Crumble"));
}
