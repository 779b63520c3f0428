#include "framework/ui/NavigationController.h"
#include "framework/ui/ViewController.h"
#include "platform/ui/NavigationStack.h"

#include <QApplication>
#include <QTest>
#include <QToolButton>
#include <gtest/gtest.h>

using namespace pantry;

namespace {
ViewControllerBase* screen(const QString& title)
{
    auto* controller = new ViewControllerBase;
    controller->setWindowTitle(title);
    return controller;
}
} // namespace

TEST(Controllers, KeyboardInsetIsTheOverlapAboveTheSafeArea)
{
    EXPECT_EQ(keyboardInset(300, 34), 266);
    EXPECT_EQ(keyboardInset(20, 34), 0);
    EXPECT_EQ(keyboardInset(0, 0), 0);
}

TEST(Controllers, OnlyTheOutermostEligibleScreenHandlesTheKeyboard)
{
    ViewControllerBase outer;
    auto* inner = new ViewControllerBase(&outer);
    outer.resize(400, 600);
    inner->setGeometry(0, 0, 400, 600);
    outer.show();
    EXPECT_TRUE(outer.handlesKeyboard());
    EXPECT_FALSE(inner->handlesKeyboard());
    outer.setAdjustsSafeAreaInsetForKeyboard(false);
    EXPECT_TRUE(inner->handlesKeyboard());

    KeyboardChange change;
    change.endFrame = QRectF(0, 400, 400, 300);
    inner->keyboardWillChange(change);
    EXPECT_EQ(inner->additionalBottomInset(), 200);
    EXPECT_EQ(inner->contentsMargins().bottom(), 200);
    change.endFrame = QRectF(0, 600, 400, 0);
    inner->keyboardWillChange(change);
    EXPECT_EQ(inner->additionalBottomInset(), 0);
    // No frame: nothing changes.
    change.endFrame.reset();
    inner->setAdditionalBottomInset(5);
    inner->keyboardWillChange(change);
    EXPECT_EQ(inner->additionalBottomInset(), 5);
}

TEST(Controllers, NavigationBarFollowsTheTopScreen)
{
    auto* root = screen("Recipes");
    NavigationController navigation(root);
    navigation.resize(500, 400);
    navigation.show();
    platform::NavigationBar* bar = navigation.stack()->bar();
    EXPECT_TRUE(bar->isLargeTitleShown());
    EXPECT_FALSE(bar->isBackButtonShown());

    auto* detail = screen("Soup");
    navigation.pushViewController(detail, false);
    EXPECT_EQ(bar->title(), "Soup");
    EXPECT_TRUE(bar->isBackButtonShown());
    // The root asks for a minimal back button: no title.
    EXPECT_EQ(bar->backButton()->text(), QString());
    EXPECT_EQ(detail->navigationController(), &navigation);
    EXPECT_TRUE(navigation.gestureRecognizerShouldBegin({}));
}

TEST(Controllers, AScreenTakenFromAnotherStackLeavesAPlaceholder)
{
    auto* shared = screen("Soup");
    NavigationController first(shared);
    NavigationController second;
    second.setViewControllers({shared});
    ASSERT_EQ(first.viewControllers().size(), 1);
    EXPECT_NE(first.viewControllers().first(), shared);
    EXPECT_EQ(second.viewControllers(), QList<QWidget*>{shared});
    EXPECT_EQ(shared->navigationController(), &second);
}

TEST(Controllers, BarStylesChangeOnlyWhenDifferent)
{
    NavigationController navigation(screen("Root"));
    EXPECT_TRUE(navigation.isTranslucent());
    navigation.usingOpaqueBarStyle(Qt::white, 16);
    EXPECT_FALSE(navigation.isTranslucent());
    EXPECT_TRUE(navigation.stack()->bar()->isOpaque());
    navigation.usingOpaqueBarStyle(Qt::black, 0);
    navigation.usingDefaultBarStyle();
    EXPECT_TRUE(navigation.isTranslucent());
    EXPECT_FALSE(navigation.stack()->bar()->isOpaque());
}

TEST(Controllers, CurrentlyPresentedFollowsTheChain)
{
    ViewControllerBase a, b, c;
    a.setPresentation(&b, nullptr);
    b.setPresentation(&c, &a);
    EXPECT_EQ(currentlyPresentedViewController(&a), &c);
    EXPECT_EQ(currentlyPresentedViewController(&c), &c);
}
