/*
 * Drives the region overlay through its gestures and checks the regions, their types and the
 * reports of validity that result. A tap or a press on text takes whole word groups, and a press
 * on empty page draws a free rectangle. Each region keeps a frame in view points and one in page
 * fractions, and it counts as valid once it has a type. The text blocks are set by hand, so no
 * recognition runs, and a gesture follows the order press, pan, end of pan, end of press.
 */
#include "app/scanner/RegionOverlay.h"
#include "app/scanner/TextUnits.h"

#include "platform/dispatch/DispatchDriver.h"
#include "tests/support/TextObservations.h"

#include <gtest/gtest.h>

using namespace nimo;
using nimo::test::observation;
using TextType = Region::TextType;
using State = RegionOverlay::GestureState;

namespace {

// A 1000 by 1000 pixel page shown in a view of the same size, so view points are page
// pixels: a title at the top, two ingredient lines, and a block of steps lower down.
class Overlay : public ::testing::Test {
protected:
    void SetUp() override
    {
        TextExtractor::groupingVersion = 3;
        const pantry::Image image{QImage(1000, 1000, QImage::Format_RGB32)};
        extractor = TextExtractor::make(image);
        // Boxes are fractions of the page, so 0.1 is pixel 100. The ingredient lines are only
        // 0.005 apart and form one group, which makes three groups out of four blocks.
        extractor->setRawBlocks({
            observation(QStringLiteral("Tomato Soup"), QRectF(0.1, 0.05, 0.25, 0.05)),
            observation(QStringLiteral("2 cups water"), QRectF(0.1, 0.3, 0.108, 0.02)),
            observation(QStringLiteral("1 onion"), QRectF(0.1, 0.325, 0.063, 0.02)),
            observation(QStringLiteral("Boil the water"), QRectF(0.1, 0.7, 0.126, 0.02)),
        });
        overlay = std::make_shared<RegionOverlay>();
        // Without a classifier the guessed types depend only on the text and its place.
        overlay->labeler = {};
        overlay->validRegionsChanged = [this](bool valid) { validity.append(valid); };
        overlay->showPage(image, 1);
        overlay->layout(QRectF(0, 0, 1000, 1000));
        overlay->bind(extractor);
    }

    std::shared_ptr<TextExtractor> extractor;
    std::shared_ptr<RegionOverlay> overlay;
    // Every report of the overlay in order, so a test can check how often it reported as well as
    // the last value.
    QList<bool> validity;
};

} // namespace

TEST_F(Overlay, ATapMarksTheWordGroupsUnderItAndGuessesTheirType)
{
    ASSERT_EQ(extractor->wordGroups().size(), 3);
    overlay->tap({150, 310});
    ASSERT_EQ(overlay->regions().size(), 1);
    const auto region = overlay->selectedRegion();
    ASSERT_TRUE(region && region->isSelected);
    // The tap hits only the first ingredient line, but the region covers the whole group: from 300
    // down to 325 + 20 = 345, as wide as the longer line.
    EXPECT_EQ(region->frame, QRectF(100, 300, 108, 45));
    EXPECT_EQ(region->regionFrame, QRectF(0.1, 0.3, 0.108, 0.045));
    EXPECT_EQ(region->textType, TextType::ingredients);
    EXPECT_TRUE(overlay->hasValidRegions());
    EXPECT_EQ(validity.last(), true);

    // On empty page area a tap leaves no region and no selection.
    overlay->tap({900, 900});
    // The region marked before stays; only its selection goes.
    EXPECT_EQ(overlay->regions().size(), 1);
    EXPECT_FALSE(overlay->selectedRegion());
    EXPECT_FALSE(region->isSelected);
}

TEST_F(Overlay, APressAndDragSnapsOnTextAndFollowsThePointerElsewhere)
{
    // The main queue turns only when the test calls runPending, which makes the state between the
    // end of a press and the next turn visible.
    platform::DispatchDriver driver;
    EXPECT_FALSE(overlay->panMayBegin()) << "a quick swipe draws nothing";

    // From the title down into the ingredients: the union of the touched groups.
    overlay->longPress(State::began, {150, 70});
    ASSERT_TRUE(overlay->panMayBegin());
    overlay->pan(State::began, {150, 70});
    overlay->pan(State::changed, {150, 310});
    overlay->tap({600, 600});
    overlay->pan(State::ended, {150, 310});
    overlay->longPress(State::ended, {150, 310});
    ASSERT_EQ(overlay->regions().size(), 1) << "a tap while drawing is ignored";
    // The union of the title, (100, 50) to (350, 100), and the ingredients, (100, 300) to (208,
    // 345).
    EXPECT_EQ(overlay->regions()[0]->frame, QRectF(100, 50, 250, 295));
    EXPECT_TRUE(overlay->canDrag()) << "until the main queue turns";
    driver.runPending();
    EXPECT_FALSE(overlay->canDrag());

    // From empty page area across text: a free rectangle.
    overlay->longPress(State::began, {600, 200});
    overlay->pan(State::began, {600, 200});
    overlay->pan(State::changed, {50, 320});
    overlay->pan(State::ended, {50, 320});
    overlay->longPress(State::ended, {50, 320});
    driver.runPending();
    ASSERT_EQ(overlay->regions().size(), 2);
    // Drawn from right to left, the rectangle is still stored with its top left corner first. It
    // crosses the ingredients without snapping, because the press began on empty page.
    EXPECT_EQ(overlay->selectedRegion()->frame, QRectF(50, 200, 550, 120));
    EXPECT_FALSE(overlay->snaps());

    // Held and let go without moving: as a tap at the press point.
    overlay->longPress(State::began, {150, 710});
    overlay->longPress(State::ended, {150, 710});
    driver.runPending();
    EXPECT_EQ(overlay->regions().size(), 3);
    EXPECT_EQ(overlay->selectedRegion()->frame, QRectF(100, 700, 126, 20));
}

TEST_F(Overlay, RegionsBeforeRecognitionNeitherSnapNorGetATypeAndANewPageClearsThem)
{
    const pantry::Image page{QImage(1000, 1000, QImage::Format_RGB32)};
    // A new page number drops the extractor of the old page, which leaves the overlay as it is
    // before recognition has finished.
    overlay->showPage(page, 2);
    EXPECT_FALSE(overlay->extractor());
    overlay->tap({150, 310});
    EXPECT_TRUE(overlay->regions().isEmpty()) << "a point-sized band is no region";
    overlay->longPress(State::began, {120, 290});
    overlay->pan(State::began, {120, 290});
    overlay->pan(State::changed, {300, 330});
    overlay->pan(State::ended, {300, 330});
    ASSERT_EQ(overlay->regions().size(), 1);
    EXPECT_EQ(overlay->regions()[0]->frame, QRectF(120, 290, 180, 40));
    EXPECT_EQ(overlay->regions()[0]->textType, TextType::none);
    // A region without a type does not count as valid, so there is nothing to extract until the
    // user chooses one.
    EXPECT_FALSE(overlay->hasValidRegions());

    overlay->setSelectedType(TextType::notes);
    EXPECT_TRUE(overlay->hasValidRegions());
    EXPECT_EQ(overlay->typeCaption(), QStringLiteral(" Notes"));
    overlay->showPage(page, 3);
    EXPECT_TRUE(overlay->regions().isEmpty());
    EXPECT_FALSE(overlay->selectedRegion());
    EXPECT_FALSE(overlay->hasValidRegions());
    EXPECT_EQ(overlay->typeCaption(), QStringLiteral(" Choose\u2026"));
}

TEST_F(Overlay, ResizingGuessesOnlyAMissingTypeAndDeletingUpdatesValidity)
{
    overlay->tap({150, 710});
    const auto steps = overlay->selectedRegion();
    ASSERT_TRUE(steps);
    EXPECT_EQ(steps->textType, TextType::notes) << "one line low on the page";
    overlay->setSelectedType(TextType::instructions);
    // The press at x 220 lies in the right third of the frame from 100 to 226 and so takes the
    // right edge. Moving 15 to the right widens it from 126 to 141.
    overlay->resizeRegion(steps, State::began, {220, 710});
    overlay->resizeRegion(steps, State::ended, {235, 710});
    EXPECT_EQ(steps->frame, QRectF(100, 700, 141, 20));
    // The guess for this text was notes. A chosen type survives the resize.
    EXPECT_EQ(steps->textType, TextType::instructions);

    // A region without a type gets one when its resize ends.
    overlay->longPress(State::began, {600, 20});
    overlay->pan(State::began, {600, 20});
    overlay->pan(State::changed, {700, 40});
    overlay->pan(State::ended, {700, 40});
    const auto empty = overlay->selectedRegion();
    ASSERT_EQ(empty->textType, TextType::none);
    overlay->touch(empty);
    overlay->resizeRegion(empty, State::began, {600, 30});
    // The left edge moves from 600 to 50 while the right one stays at 700. The guess does run now,
    // but the region ends at y 40, above the title at 50, and finds no text.
    overlay->resizeRegion(empty, State::ended, {50, 30});
    EXPECT_EQ(empty->frame, QRectF(50, 20, 650, 20));
    EXPECT_EQ(empty->textType, TextType::none) << "no word more than half inside";

    overlay->touch(steps);
    EXPECT_EQ(overlay->regions().last(), steps) << "selection brings a region to the front";
    EXPECT_FALSE(empty->isSelected);
    EXPECT_EQ(overlay->selectionHandles().size(), 8);
    // The first handle belongs to the top left corner, (100, 700), and starts 3 points outside it.
    EXPECT_EQ(overlay->selectionHandles()[0], QRectF(97, 697, 16, 16));
    validity.clear();
    overlay->deleteSelectedRegion();
    // The other region is still there but has no type, so deleting the only typed one turns
    // validity off.
    EXPECT_FALSE(overlay->hasValidRegions());
    EXPECT_EQ(validity, QList<bool>{false});
    overlay->removeRegion(empty);
    EXPECT_TRUE(overlay->regions().isEmpty());
}
