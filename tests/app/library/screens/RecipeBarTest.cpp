// The recipe screen's bar on its own: which buttons each mode and an edit show and where, which
// changes animate, and the back button of the screen's item during an edit.
#include "app/library/RecipeBar.h"
#include "framework/ui/Button.h"
#include "framework/ui/NavigationController.h"
#include "platform/ui/Animator.h"
#include "platform/ui/NavigationStack.h"
#include "tests/app/library/screens/SeenButtons.h"
#include "tests/support/Printers.h"
#include "tests/support/Wait.h"

#include <QToolButton>
#include <gtest/gtest.h>

using namespace nimo;
using Mode = RecipeBar::Mode;

namespace {

// Expected positions follow from this width: the middle is at 300 and the last pixel column is
// 599.
constexpr int barWidth = 600;

class RecipeBarTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The switch is static and so outlives the test; its old value is kept for TearDown to put
        // back.
        wereAnimating = platform::Animator::animationsEnabled();
        // The table test reads geometry straight after setMode, so no change may still be in
        // motion then.
        platform::Animator::setAnimationsEnabled(false);
        bar.buttonLeft()->setImageName(QStringLiteral("chevron.left"));
        bar.resize(barWidth, RecipeBar::height);
        // A Qt child widget counts as visible only once its ancestors are shown.
        bar.show();
    }
    void TearDown() override { platform::Animator::setAnimationsEnabled(wereAnimating); }

    bool wereAnimating = false;
    RecipeBar bar;
};

TEST_F(RecipeBarTest, eachModeAndTheEditShowTheirButtonsInTheirPlaces)
{
    enum class Place { centred, flushRight, none };
    struct Case {
        const char* name;
        Mode mode;
        bool editing;
        QStringList seen;
        Place modeButton;
    };
    // All rows run in order on the same bar, so each one also tests the change from the row
    // before, such as leaving a plain library recipe for its edit. The names in seen run from left
    // to right.
    const Case cases[] = {
        {"no mode yet", Mode::unknown, false, {"<chevron.left>"}, Place::none},
        {"empty screen", Mode::new_, false, {"<chevron.left>", "new recipe"}, Place::centred},
        {"recipe from elsewhere", Mode::add, false, {"<chevron.left>", "add this recipe"}, Place::centred},
        {"library recipe", Mode::edit, false, {"<chevron.left>", "<ellipsis>"}, Place::flushRight},
        {"editing a library recipe", Mode::edit, true, {"cancel", "<chevron.left>", "save"}, Place::none},
        {"editing a new recipe", Mode::new_, true, {"cancel", "<chevron.left>", "save"}, Place::none},
    };
    for (const Case& each : cases) {
        SCOPED_TRACE(each.name);
        // Set before setMode, so that the same call lays out the buttons for both the mode and the
        // edit.
        bar.isEditing = each.editing;
        bar.setMode(each.mode);
        EXPECT_EQ(test::seenIn(bar), each.seen);
        // Mode::unknown also falls through to buttonNew, which does no harm because its row has
        // Place::none and skips both position checks.
        const QWidget* shown = each.mode == Mode::edit ? bar.buttonEdit()
                               : each.mode == Mode::add ? bar.buttonAdd()
                                                        : bar.buttonNew();
        if (each.modeButton == Place::centred) {
            // QRect::center rounds down, hence the tolerance: a button 100 wide at x = 250 ends at
            // 349 and reports 299, not 300.
            EXPECT_NEAR(shown->geometry().center().x(), barWidth / 2, 1);
        } else if (each.modeButton == Place::flushRight) {
            EXPECT_EQ(shown->geometry().right(), barWidth - 1);
        }
        // With no mode the layout is already newable, although the row above expects no "new
        // recipe" button to be seen.
        if (each.mode == Mode::unknown) {
            EXPECT_EQ(bar.layout(), RecipeBar::Layout::newable);
        }
        if (each.editing) {
            const QRect cancel = bar.buttonCancel()->geometry();
            EXPECT_EQ(cancel.left(), RecipeBar::margin);
            // QRect::right is the last column inside the rectangle, so the 1 steps to the first
            // column past the cancel button before the gap is added.
            EXPECT_EQ(bar.buttonLeft()->x(), cancel.right() + 1 + RecipeBar::leftGap);
            EXPECT_EQ(bar.buttonSave()->geometry().right(), barWidth - 1 - RecipeBar::margin);
        }
        // Both widths must hold in every row, even where the edit button is not among those seen.
        EXPECT_EQ(bar.buttonLeft()->width(), RecipeBar::symbolButtonWidth);
        EXPECT_EQ(bar.buttonEdit()->width(), RecipeBar::symbolButtonWidth);
    }
}

TEST_F(RecipeBarTest, onlyTheFirstModeAppearsWithoutAnimation)
{
    // Turned on before the first setMode, so that its lack of animation comes from the bar and not
    // from the switch SetUp turned off.
    platform::Animator::setAnimationsEnabled(true);
    bar.setMode(Mode::new_);
    EXPECT_FALSE(bar.isAnimating());
    EXPECT_EQ(test::seenIn(bar), QStringList({"<chevron.left>", "new recipe"}));

    bar.setMode(Mode::edit);
    EXPECT_TRUE(bar.isAnimating());
    EXPECT_TRUE(bar.buttonEdit()->isVisible()) << "the new mode's button is there from the start, fading in";
    EXPECT_TRUE(bar.buttonNew()->isVisible()) << "the old one until it has faded out";
    // The checks below describe the settled bar, so a timeout ends the test here.
    ASSERT_TRUE(test::waitFor([&] { return !bar.isAnimating(); }));
    EXPECT_EQ(test::seenIn(bar), QStringList({"<chevron.left>", "<ellipsis>"}));
    EXPECT_EQ(bar.buttonEdit()->geometry(), bar.frame(bar.buttonEdit(), RecipeBar::Layout::editable));

    bar.setMode(Mode::edit);
    EXPECT_TRUE(bar.isAnimating()) << "the same mode again animates too";
}

// The bar hides the back button of its screen's item during an edit, in the bar that shows it.
TEST(RecipeBarItemTest, anEditHidesTheBackButton)
{
    // The root screen gives the pushed one something to go back to, without which no back button
    // would be expected.
    auto* below = new pantry::ViewControllerBase;
    below->setWindowTitle(QStringLiteral("Recipes"));
    auto* screen = new pantry::ViewControllerBase;
    auto* bar = new RecipeBar(screen);
    screen->navigationItem().titleView = bar;
    // The bar is given the same item that carries it as titleView, linking it to the back button
    // it has to hide.
    bar->navigationItem = &screen->navigationItem();
    pantry::NavigationController navigation(below);
    navigation.pushViewController(screen, false);
    navigation.resize(500, 400);
    navigation.show();
    const QToolButton* back = navigation.stack()->bar()->backButton();
    EXPECT_TRUE(back->isVisible());
    EXPECT_TRUE(bar->isVisible()) << "the bar stands in the title's place";
    EXPECT_GT(bar->width(), 300) << "as wide as the navigation bar lets it be";

    bar->isEditing = true;
    // This test sets no mode, so update is the call that applies the changed flag.
    bar->update(false);
    EXPECT_FALSE(back->isVisible());
    // Ending the edit must bring the back button back, not just leave it hidden.
    bar->isEditing = false;
    bar->update(false);
    EXPECT_TRUE(back->isVisible());
}

} // namespace
