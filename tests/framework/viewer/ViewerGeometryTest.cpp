/*
 * Pins the arithmetic of the viewer's layout with worked numbers: column choice and frames,
 * margins, picture height, scroll offsets, the scale list and the flow of the info bar. The
 * functions take plain sizes and return values, so no widget is built and the tests can run in any
 * order. Many cases sit on or beside a threshold, so a changed constant or comparison shows up as
 * a failure.
 */
#include "framework/viewer/ViewerGeometry.h"

#include <QLocale>
#include <gtest/gtest.h>

using namespace pantry;
using namespace pantry::ViewerGeometry;

TEST(ViewerLayout, ColumnsFollowTheWidthInBodyTextSizes)
{
    struct Case {
        // Both nullopt and unspecified leave the choice to the width; a named layout wins even
        // where the width alone would choose another, as with col2 at 300.
        std::optional<Layout> forced;
        double width;
        Layout expected;
    };
    const Case cases[] = {
        {std::nullopt, 1190, Layout::col2}, // must exceed 70 × 17
        {std::nullopt, 1191, Layout::col3},
        {std::nullopt, 749.7, Layout::col1}, // 44.1 × 17 exactly falls to one column
        {std::nullopt, 750, Layout::col2},
        {Layout::unspecified, 1191, Layout::col3},
        {Layout::col2, 300, Layout::col2},
        {Layout::col1, 2000, Layout::col1},
    };
    for (const Case& c : cases)
        EXPECT_EQ(chooseLayout(c.forced, c.width, 17), c.expected) << c.width;
}

TEST(ViewerLayout, ColumnFramesSplitTheWidth)
{
    // With two columns, column2 is on the left and takes 0.618 of the width, leaving column1 the
    // span from 618 to 1000.
    const ColumnFrames two = columnFrames(Layout::col2, QSizeF(1000, 800), 2);
    EXPECT_DOUBLE_EQ(two.column2.width(), 618);
    EXPECT_DOUBLE_EQ(two.column1.left(), 618);
    EXPECT_DOUBLE_EQ(two.column1.right(), 1000);
    // With three, the first two take 0.34 of the width each, so the third starts at 680 and is
    // left with 320.
    const ColumnFrames three = columnFrames(Layout::col3, QSizeF(1000, 800), 2);
    EXPECT_DOUBLE_EQ(three.column1.width(), 340);
    EXPECT_DOUBLE_EQ(three.column2.width(), 340);
    EXPECT_DOUBLE_EQ(three.column3.left(), 680);
    EXPECT_DOUBLE_EQ(three.separator.right(), 340);
    EXPECT_TRUE(columnFrames(Layout::col1, QSizeF(400, 800), 2).column2.isEmpty());
}

TEST(ViewerLayout, InsetsKeepTheReadingWidth)
{
    // One column: the margin shrinks with small screens, between 20 and 40, whole points.
    EXPECT_EQ(sideMargin(Layout::col1, 320), 20);
    EXPECT_EQ(sideMargin(Layout::col1, 375), 25);
    EXPECT_EQ(sideMargin(Layout::col1, 1000), 40);
    // The same 320 gives 20 in one column, so the shrinking margin does not apply to three.
    EXPECT_EQ(sideMargin(Layout::col3, 320), 40);
    // A wide column centres the reading width; a narrow one keeps the margins.
    EXPECT_DOUBLE_EQ(horizontalInset(1000, 595, 40), 202.5);
    // Half of 375 - 595 is negative, so the margin of 25 wins; at 1000 the spare 405 is halved to
    // 202.5.
    EXPECT_DOUBLE_EQ(horizontalInset(375, 595, 25), 25);
    EXPECT_DOUBLE_EQ(topMargin(0), 40);
    EXPECT_DOUBLE_EQ(topMargin(100), 61.8);
}

TEST(ViewerLayout, ImageHeightIsCappedByTheNaturalWidth)
{
    EXPECT_DOUBLE_EQ(imageHeight(200, QSizeF(1000, 800)), 160);
    // Scaling 100 by 400 to a width of 200 would give a height of 800; the natural width of 100
    // caps it.
    EXPECT_DOUBLE_EQ(imageHeight(200, QSizeF(100, 400)), 100);
    EXPECT_DOUBLE_EQ(imageHeight(0, QSizeF(100, 400)), 0);
    // A natural width of zero has no aspect ratio to scale by, so the result is 0 rather than a
    // division by zero.
    EXPECT_DOUBLE_EQ(imageHeight(200, QSizeF(0, 400)), 0);
}

TEST(ViewerLayout, ScrollCorrections)
{
    // Entering editing with the strip out of view: 165 replaces the shown height.
    EXPECT_DOUBLE_EQ(offsetAfterEdit(300, 165, 160, 50), 305);
    // The offset moves by the new height less the old one: 300 + 165 - 100 = 365. In the last case
    // 100 - 165 is negative and is held at 0.
    EXPECT_DOUBLE_EQ(offsetAfterEdit(300, 165, 100, 50), 365);
    // Leaving editing without a picture: never above the top.
    EXPECT_DOUBLE_EQ(offsetAfterEdit(100, 0, 165, 0), 0);
    // A tall first picture ends mid-screen; a short one or fitting content leaves the offset.
    EXPECT_EQ(offsetForImage(600, 800, 2000, 800, 0, 0), std::optional<double>(200));
    // Half the 800 screen is 400, so a picture 600 tall scrolls by 200, while one of 300 ends
    // above the middle and needs no scroll.
    EXPECT_EQ(offsetForImage(300, 800, 2000, 800, 0, 0), std::nullopt);
    EXPECT_EQ(offsetForImage(600, 800, 700, 800, 0, 0), std::nullopt);
    // The wanted 200 is cut to 900 - 800 = 100, the furthest this content can scroll.
    EXPECT_EQ(offsetForImage(600, 800, 900, 800, 0, 0), std::optional<double>(100));
}

TEST(ViewerLayout, TabControlDistanceFromTheBottom)
{
    // Insets of 34 and 48 are used as they are, while 0, 49 and 83 have 22 added, so the distance
    // jumps between 48 and 49.
    const std::pair<double, double> cases[] = {{0, -22}, {34, -34}, {48, -48}, {49, -71}, {83, -105}};
    for (const auto& [inset, constant] : cases)
        EXPECT_DOUBLE_EQ(tabsBottomConstant(inset), constant) << inset;
}

TEST(ScaleValues, FactorsLabelsAndRounding)
{
    const QList<ScaleValue>& values = scaleValues();
    // Stops the test on a wrong size, before the fixed indexes below could read past the end.
    ASSERT_EQ(values.size(), 25);
    EXPECT_EQ(values[0].label, QStringLiteral("\u2155"));
    EXPECT_EQ(values[6].label, QStringLiteral("1"));
    EXPECT_EQ(values[7].label, QStringLiteral("1\u00BD"));
    EXPECT_EQ(values[23].label, QStringLiteral("9\u00BD"));
    EXPECT_DOUBLE_EQ(values[24].factor, 10);
    // From index 6, which is 1, the factors rise by a half per step: 1 + 7 × 0.5 = 4.5 here, and
    // 10 at index 24.
    EXPECT_DOUBLE_EQ(values[13].factor, 4.5);

    EXPECT_EQ(sliderIndex(2.4), 2);
    EXPECT_EQ(sliderIndex(2.5), 3); // halves away from zero
    EXPECT_EQ(sliderIndex(-3), 0);
    EXPECT_EQ(sliderIndex(99), 24);
    EXPECT_EQ(scaleIndex(0.333), std::optional<int>(2));
    EXPECT_EQ(scaleIndex(1.5), std::optional<int>(7));
    // A factor between two entries is not snapped to the nearer one, though 0.333 is close enough
    // to match a third.
    EXPECT_EQ(scaleIndex(1.3), std::nullopt);
}

TEST(ScaleValues, BadgeText)
{
    const QLocale point(QLocale::English);
    EXPECT_EQ(badgeText(1, point), QStringLiteral("S"));
    EXPECT_EQ(badgeText(1.5, point), QStringLiteral("1.5\u00D7"));
    // At most two decimals are kept and trailing zeros are dropped, hence 0.33 here but 1.5 and 2
    // without padding; the locale supplies the decimal separator.
    EXPECT_EQ(badgeText(1.0 / 3, point), QStringLiteral("0.33\u00D7"));
    EXPECT_EQ(badgeText(2, point), QStringLiteral("2\u00D7"));
    EXPECT_EQ(badgeText(0.25, QLocale(QLocale::German)), QStringLiteral("0,25\u00D7"));
}

TEST(InfoFlow, GroupsStayTogetherAndActionsStartARow)
{
    const auto fact = [](double width) { return FlowEntry{QSizeF(width, 40), 20, false, true}; };
    const FlowEntry action{QSizeF(80, 40), 20, true, true};
    const FlowEntry empty{QSizeF(30, 40), 20, false, false};
    // Source, servings, three times, then an action, in a bar 400 wide with inset 20.
    const QList<QList<FlowEntry>> groups = {{fact(150)},
                                            {empty},
                                            {fact(100)},
                                            {fact(150), fact(150), fact(150)},
                                            {action}};
    const QList<QList<FlowPlacement>> placed = flowLayout(groups, 20, 400);
    EXPECT_EQ(placed[0][0].origin, QPointF(10, 0));
    EXPECT_TRUE(placed[0][0].lineHidden);
    // A hidden entry takes no width, so the next fact starts at 160, right where the first one
    // ends.
    EXPECT_TRUE(placed[1][0].hidden);
    EXPECT_EQ(placed[2][0].origin, QPointF(160, 0));
    EXPECT_FALSE(placed[2][0].lineHidden);
    // 260 + 270 does not fit: the times start a new row and wrap after the first icon.
    EXPECT_EQ(placed[3][0].origin, QPointF(10, 40));
    EXPECT_EQ(placed[3][1].origin, QPointF(160, 40));
    // After two times the row has reached 310, and another 150 would pass 400. The third drops a
    // row and starts 20 further in than the row start of 10.
    EXPECT_EQ(placed[3][2].origin, QPointF(30, 80));
    EXPECT_TRUE(placed[3][2].lineHidden);
    // The row above ends at 180, so 80 more would fit; the action starts a new row because of its
    // flag, not for lack of room.
    EXPECT_EQ(placed[4][0].origin, QPointF(10, 120));
}
