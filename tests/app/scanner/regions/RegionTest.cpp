/*
 * Checks the region model and the geometry beneath it. A region picks a handle from where the
 * pointer lands and then follows the drag, keeping its view frame and its page fractions in step
 * through the image geometry. That geometry centres the picture in the view and converts between
 * view points and fractions of the picture. The last test also covers the two page rectangles used
 * for text, whose vertical axes run in opposite directions.
 */
#include "app/scanner/Region.h"
#include "app/scanner/ImageGeometry.h"
#include "app/scanner/TextExtractor.h"

#include <QSet>
#include <gtest/gtest.h>

using namespace nimo;
using TextType = Region::TextType;
using Resize = Region::Resize;

// The raw value must match to the letter: lower case, a missing ellipsis or three dots in its
// place give no type rather than the untyped value.
TEST(Region, TypesFromTheirRawValuesExactly)
{
    const std::pair<QString, std::optional<TextType>> cases[] = {
        {QStringLiteral("Text Type\u2026"), TextType::none}, {QStringLiteral("Title"), TextType::title},
        {QStringLiteral("Image"), TextType::image},          {QStringLiteral("Text Type"), std::nullopt},
        {QStringLiteral("Text Type..."), std::nullopt},      {QStringLiteral("title"), std::nullopt},
        {QStringLiteral("Nutrition"), std::nullopt},
    };
    for (const auto& [raw, type] : cases)
        EXPECT_EQ(Region::textTypeFromRawValue(raw), type) << raw.toStdString();
    EXPECT_EQ(Region::rawValue(TextType::ingredients), QStringLiteral("Ingredients"));

    const auto& titles = Region::localizedTitles();
    EXPECT_EQ(titles.size(), 7);
    // A set drops duplicates, so the same size means that no two types share a title.
    EXPECT_EQ(QSet<QString>(titles.begin(), titles.end()).size(), 7);
    EXPECT_EQ(titles.value(TextType::none), QStringLiteral("Choose\u2026"));
    EXPECT_EQ(titles.value(TextType::instructions), QStringLiteral("Instructions"));
}

TEST(Region, HandlesByThirds)
{
    Region region;
    // With a side of 100 the dividing lines fall at 133 and 167 on both axes.
    region.frame = QRectF(100, 100, 100, 100);
    const std::pair<QPointF, Resize> cases[] = {
        {{150, 150}, Resize::none},
        {{110, 110}, Resize::topLeft},
        {{150, 110}, Resize::top},
        {{190, 110}, Resize::topRight},
        {{110, 150}, Resize::left},
        {{190, 150}, Resize::right},
        {{110, 190}, Resize::bottomLeft},
        {{150, 190}, Resize::bottom},
        {{190, 190}, Resize::bottomRight},
        // Exactly on a line at 0.33 of the size counts as the middle.
        {{133, 150}, Resize::none},
        {{150, 167}, Resize::none},
        {{132.9, 167.1}, Resize::bottomLeft},
    };
    for (const auto& [point, handle] : cases) {
        region.beginResize(point);
        EXPECT_EQ(region.resize, handle) << point.x() << "," << point.y();
        // The starting frame and point are recorded at the press, because later steps are worked
        // out from them.
        EXPECT_EQ(region.initialRect, region.frame);
        EXPECT_EQ(region.initial, point);
    }
}

TEST(Region, ResizesFromTheStartOfTheDragWithinTheImage)
{
    // A square picture in a square view fills it, so the image edges are at 0 and 400.
    const ImageGeometry image{QRectF(0, 0, 400, 400), QSize(1000, 1000)};
    struct Case {
        const char* what;
        QPointF start;
        QPointF end;
        QRectF frame;
    };
    // The frame spans 100 to 200 across and 100 to 150 down. Dragging the right edge from 195 to
    // 45 moves it by -150, from 200 to 50, past the left edge at 100, so the result runs from 50
    // to 100. Dragging the top far up stops at 0 and leaves a height of 150. A width of exactly 0
    // is allowed.
    const Case cases[] = {
        {"the middle neither moves nor resizes", {150, 125}, {390, 390}, {100, 100, 100, 50}},
        {"the right edge", {195, 125}, {215, 125}, {100, 100, 120, 50}},
        {"the bottom-left corner", {105, 145}, {95, 155}, {90, 100, 110, 60}},
        {"past the left edge it flips", {195, 125}, {45, 125}, {50, 100, 50, 50}},
        {"beyond the image it stops at the edge", {150, 105}, {150, -500}, {100, 0, 100, 150}},
        {"down to no width", {195, 125}, {95, 125}, {100, 100, 0, 50}},
    };
    for (const Case& c : cases) {
        Region region;
        region.frame = QRectF(100, 100, 100, 50);
        region.beginResize(c.start);
        // Every step starts from the frame at the start of the drag.
        region.resizeTo(c.start + QPointF(3, 3), &image);
        // If steps added up, the earlier move by (3, 3) would show in this result.
        region.resizeTo(c.end, &image);
        EXPECT_EQ(region.frame, c.frame) << c.what;
        EXPECT_EQ(region.regionFrame, image.normalizedRect(c.frame)) << c.what;
    }
    Region orphan;
    orphan.frame = QRectF(100, 100, 100, 50);
    orphan.beginResize({195, 125});
    // Without an image geometry there are no limits to keep to, and the frame stays as it was.
    orphan.resizeTo({300, 125}, nullptr);
    EXPECT_EQ(orphan.frame, QRectF(100, 100, 100, 50));
}

TEST(ImageGeometry, FitsThePictureAndNormalisesToIt)
{
    // A picture without a size has an empty frame.
    EXPECT_EQ((ImageGeometry{QRectF(0, 0, 400, 200), QSize()}).imageFrame(), QRectF());
    // A portrait page in a landscape view, and the other way round; the origin of the bounds
    // does not move the centring.
    EXPECT_EQ((ImageGeometry{QRectF(0, 0, 400, 200), QSize(100, 200)}).imageFrame(), QRectF(150, 0, 100, 200));
    EXPECT_EQ((ImageGeometry{QRectF(0, 0, 200, 400), QSize(200, 100)}).imageFrame(), QRectF(0, 150, 200, 100));
    EXPECT_EQ((ImageGeometry{QRectF(10, 20, 400, 200), QSize(100, 200)}).imageFrame(), QRectF(150, 20, 100, 200));
    EXPECT_EQ((ImageGeometry{QRectF(10, 20, 400, 200), QSize(200, 100)}).imageFrame(), QRectF(10, 20, 400, 200));

    // The picture stands at x 150 to 250 in this view, so x 200 is its middle, 0.5.
    const ImageGeometry g{QRectF(0, 0, 400, 200), QSize(100, 200)};
    EXPECT_EQ(g.normalizedPoint({200, 100}), QPointF(0.5, 0.5));
    // Points outside are brought to the nearest edge: left of the picture gives 0, below it gives
    // 1.
    EXPECT_EQ(g.normalizedPoint({0, 300}), QPointF(0, 1));
    EXPECT_EQ(g.normalizedRect({200, 50, 100, 20}), QRectF(0.5, 0.25, 0.5, 0.1)) << "cut at the right edge";
    // The rectangle is moved to the left edge and keeps its width of 20 / 100 = 0.2, unlike the
    // one above, which loses the part past the right edge.
    EXPECT_EQ(g.normalizedRect({100, 50, 20, 20}), QRectF(0, 0.25, 0.2, 0.1)) << "left of the picture";
    EXPECT_EQ(g.placedRect({0.5, 0.25, 0.5, 0.1}), QRectF(200, 50, 50, 20));
    // After the view changes size a region covers the same part of the page.
    const ImageGeometry wider{QRectF(0, 0, 800, 400), QSize(100, 200)};
    // Here the picture is 200 by 400 at x 300, so the region is placed at (400, 100) with size 100
    // by 40 and converts back to the same fractions.
    EXPECT_EQ(wider.normalizedRect(wider.placedRect({0.5, 0.25, 0.5, 0.1})), QRectF(0.5, 0.25, 0.5, 0.1));

    // An image rectangle of 100 by 200 at the view's origin and a region of 10 by 10 there.
    EXPECT_EQ(TextExtractor::pageRect({0, 0, 10, 10}, {0, 0, 100, 200}), QRectF(0, 0, 0.1, 0.05));
    // Recognition measures from the bottom of the page: a box at the top with height 0.05 starts
    // at 1 - 0.05 = 0.95.
    EXPECT_EQ(TextExtractor::recognitionRect({0, 0, 10, 10}, {0, 0, 100, 200}), QRectF(0, 0.95, 0.1, 0.05));
    // A region without width, or an image rectangle without size, gives no rectangle at all.
    EXPECT_FALSE(TextExtractor::pageRect({0, 0, 0, 10}, {0, 0, 100, 200}));
    EXPECT_FALSE(TextExtractor::pageRect({0, 0, 10, 10}, {}));
}
