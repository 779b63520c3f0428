#include "platform/ui/Placement.h"

#include <QWidget>
#include <gtest/gtest.h>

using namespace platform::Placement;

namespace {

struct NextToCase {
    const char* what;
    QRect source;
    QSize size;
    QRect area;
    Side first;
    QRect expected;
    Side side;
};

const QRect screen(0, 0, 800, 600);

class NextTo : public ::testing::TestWithParam<NextToCase> { };

TEST_P(NextTo, StaysInsideTheAreaAndFlipsWhereThereIsNoRoom)
{
    const NextToCase& c = GetParam();
    Side side = Side::over;
    const QRect placed = nextTo(c.source, c.size, c.area, &side, c.first);
    EXPECT_EQ(placed, c.expected) << c.what;
    EXPECT_EQ(side, c.side) << c.what;
    EXPECT_TRUE(c.area.contains(placed)) << c.what;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, NextTo,
    ::testing::Values(
        NextToCase{"room below", {100, 100, 50, 20}, {200, 100}, screen, Side::below, {25, 126, 200, 100}, Side::below},
        NextToCase{"at the bottom right corner", {700, 550, 50, 20}, {200, 100}, screen, Side::below,
                   {594, 444, 200, 100}, Side::above},
        NextToCase{"a tall column on the left", {0, 0, 300, 600}, {200, 300}, screen, Side::below,
                   {306, 150, 200, 300}, Side::right},
        NextToCase{"a tall column on the right", {500, 0, 300, 600}, {200, 300}, screen, Side::below,
                   {294, 150, 200, 300}, Side::left},
        NextToCase{"a source as large as the screen", screen, {200, 300}, screen, Side::below, {300, 150, 200, 300},
                   Side::over},
        NextToCase{"a window larger than the screen", {100, 100, 50, 20}, {1000, 1000}, screen, Side::below,
                   {6, 6, 788, 588}, Side::over},
        NextToCase{"the foot of a second screen", {1500, 560, 40, 30}, {200, 100}, {800, 0, 800, 600}, Side::below,
                   {1394, 454, 200, 100}, Side::above},
        NextToCase{"a source partly below its screen", {100, 580, 50, 60}, {200, 100}, screen, Side::below,
                   {25, 474, 200, 100}, Side::above},
        NextToCase{"above asked first", {100, 300, 50, 20}, {200, 100}, screen, Side::above, {25, 194, 200, 100},
                   Side::above},
        NextToCase{"above asked first without room", {100, 20, 50, 20}, {200, 100}, screen, Side::above,
                   {25, 46, 200, 100}, Side::below}));

TEST(CentredOver, CentresAndKeepsTheWindowOnItsScreen)
{
    EXPECT_EQ(centredOver(screen, {200, 100}, screen), QRect(300, 250, 200, 100));
    EXPECT_EQ(centredOver({400, 300, 400, 300}, {420, 320}, screen), QRect(374, 274, 420, 320));
    EXPECT_EQ(centredOver({100, 100, 400, 300}, {800, 800}, screen), QRect(6, 6, 788, 588));
}

TEST(SheetOver, StaysInsideItsWindowAndCoversANarrowOnesWidth)
{
    const QRect desk(0, 0, 1920, 1080);
    const struct {
        const char* what;
        QRect window;
        QSize size;
        QRect area;
        QRect expected;
    } cases[] = {
        {"a wide window", {0, 0, 1100, 700}, {420, 320}, desk, {340, 190, 420, 320}},
        {"taller than a wide window", {0, 0, 1100, 700}, {600, 900}, desk, {250, 6, 600, 688}},
        {"a narrow window", {100, 50, 390, 700}, {420, 320}, desk, {100, 240, 390, 320}},
        {"taller than a narrow window", {100, 50, 390, 700}, {420, 900}, desk, {100, 50, 390, 700}},
        {"a narrow window partly off its screen", {-100, 0, 390, 700}, {420, 320}, screen, {0, 140, 290, 320}},
    };
    for (const auto& c : cases) {
        const QRect placed = sheetOver(c.window, c.size, c.area);
        EXPECT_EQ(placed, c.expected) << c.what;
        EXPECT_TRUE(c.window.contains(placed)) << c.what;
    }
}

// A main window keeps its size where the screen has room for it and its frame, and shrinks to
// what the free area leaves otherwise, its frame inside the area.
TEST(OnScreen, KeepsTheWindowAndItsFrameInsideTheFreeArea)
{
    const QMargins frame(4, 40, 4, 4);
    const struct {
        const char* what;
        QRect area;
        QRect expected;
    } cases[] = {
        {"a large screen", {0, 0, 1920, 1080}, {410, 198, 1100, 720}},
        {"a laptop with a panel at the top", {0, 27, 1366, 741}, {133, 67, 1100, 697}},
        {"a laptop with a panel at the bottom", {0, 0, 1366, 720}, {133, 40, 1100, 676}},
        {"a small screen", {0, 0, 1024, 600}, {4, 40, 1016, 556}},
        {"a dense small screen", {0, 0, 512, 300}, {4, 40, 504, 256}},
        {"a second screen to the left", {-1280, 0, 1280, 720}, {-1190, 40, 1100, 676}},
    };
    for (const auto& c : cases) {
        const QRect placed = onScreen({1100, 720}, c.area, frame);
        EXPECT_EQ(placed, c.expected) << c.what;
        EXPECT_TRUE(c.area.contains(placed.marginsAdded(frame))) << c.what;
    }
}

// A popover for a button at a narrow window's edge, which would reach past it centred on the
// button, keeps to the window's width.
TEST(PlaceNextTo, KeepsToANarrowWindowsWidth)
{
    QWidget window;
    window.setGeometry(100, 50, 390, 500);
    auto* button = new QWidget(&window);
    button->setGeometry(360, 10, 30, 20);
    window.show();
    QWidget popover;
    EXPECT_EQ(placeNextTo(&popover, button, {}, {360, 200}), Side::below);
    const QRect span(window.mapToGlobal(QPoint()), window.size());
    EXPECT_EQ(popover.width(), 360);
    EXPECT_TRUE(span.left() <= popover.x() && popover.geometry().right() <= span.right())
        << popover.x() << " to " << popover.geometry().right();
}

} // namespace
