// The program on the second of two screens: what it opens for the window opens on the window's
// screen, cook mode included, and an alert opens over its window. The screens are those of a
// child program, started on two offscreen screens side by side.
#include "app/cooking/CookingController.h"
#include "app/cooking/TimerManagable.h"
#include "app/cooking/TimerManager.h"
#include "framework/ui/Alert.h"
#include "framework/viewer/InfoView.h"
#include "platform/ui/Popover.h"
#include "tests/app/shell/program/WholeProgram.h"
#include "tests/support/ChildOnScreens.h"

#include <QLabel>
#include <QMessageBox>
#include <QScreen>

using namespace nimo;

namespace {

// One binary plays two parts, told apart by this environment variable. Without it, the
// OnTheSecondScreen tests skip and TwoScreens starts a child program limited to them; with it,
// they run and TwoScreens skips, so a child starts no child of its own. In the child, SetUp starts
// the program and moves its window to the second screen, and each test then compares where cook
// mode or an alert opens with that screen.
constexpr char twoScreensVariable[] = "NIMO_TWO_SCREENS";

class OnTheSecondScreen : public test::WholeProgram {
protected:
    void SetUp() override
    {
        // The skip returns before the program starts. TearDown still runs, with program and window
        // null, which endProgram copes with.
        if (qEnvironmentVariableIsEmpty(twoScreensVariable))
            GTEST_SKIP() << "runs in the child program of TwoScreens.whatOpensForTheWindowOpensOnItsScreen";
        WholeProgram::SetUp();
        // A failed ASSERT in the base SetUp returns only from there, so without this check window
        // could be null below.
        if (HasFatalFailure())
            return;
        ASSERT_EQ(QGuiApplication::screens().size(), 2);
        second = QGuiApplication::screens().at(1);
        // Screen positions share one desktop: with the right screen starting at x 1920 and all of
        // it available, the window goes to 1960, 60.
        window->move(second->availableGeometry().topLeft() + QPoint(40, 60));
        ASSERT_TRUE(test::waitFor([&] { return window->screen() == second; }));
        settle();
    }

    // Owned by the application; null until SetUp has found both screens.
    QScreen* second = nullptr;
};

TEST_F(OnTheSecondScreen, cookModeFillsTheWindowsScreen)
{
    for (const int width : {wide, narrow}) {
        SCOPED_TRACE(width == wide ? "wide" : "narrow");
        // The window stays at 1960, 60, so even 1100 wide it ends at x 3060 and y 760, its frame
        // aside, within the right screen's 3286 and 768.
        resize(width, 700);
        const auto recipe = libraryRecipe(QStringLiteral("Pea soup"));
        // libraryRecipe has already saved the recipe, without instructions, so these need a save
        // of their own.
        recipe->setString(QStringLiteral("instructions"), QStringLiteral("Soak the peas.\nSimmer them."));
        ASSERT_TRUE(Store::shared().saveViewContext().ok());
        openRecipe(recipe);
        CookingController& cookMode = startCooking();
        ASSERT_TRUE(test::waitFor([&] { return cookMode.isPresented() && cookMode.isVisible(); }));
        settle();
        EXPECT_EQ(cookMode.screen(), second) << "cook mode opened on " << cookMode.screen()->name().toStdString();
        // A window can belong to a screen and still reach past its edges, so the whole rectangle
        // is checked too.
        EXPECT_TRUE(second->geometry().contains(cookMode.geometry()))
            << cookMode.geometry().x() << "," << cookMode.geometry().y() << " " << cookMode.width() << "x"
            << cookMode.height();
        // Both passes use the one shared controller; left open, it would already count as
        // presented in the narrow pass.
        cookMode.close();
        ASSERT_TRUE(test::waitFor([&] { return !cookMode.isVisible(); }));
        settle();
    }
}

// An alert told from a sheet opens over the sheet, on the window's screen.
TEST_F(OnTheSecondScreen, anAlertOpensOverItsWindow)
{
    auto* content = new QLabel(QStringLiteral("Three recipes to import"));
    platform::Sheet* sheet = platform::Sheet::present(content, window);
    ASSERT_TRUE(sheet);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(sheet));
    // The call returns with the alert still up, so the lines below can find it and accept it.
    pantry::Alert::inform(content, QStringLiteral("Imported 3 recipes."), QString(), QStringLiteral("OK"));
    settle();
    QMessageBox* alert = shownWindow<QMessageBox>();
    ASSERT_TRUE(alert);
    EXPECT_TRUE(sheet->frameGeometry().contains(alert->frameGeometry().center()))
        << "the alert stands at " << alert->x() << "," << alert->y();
    EXPECT_EQ(alert->screen(), second);
    alert->accept();
    closeOtherWindows();
}

// Two timers run out a few seconds apart in cook mode: the second alert comes while the first is
// in front, and each opens over the cook window on its screen; answering the first leaves the
// second up, over the same window.
TEST_F(OnTheSecondScreen, timerAlertsOneAfterAnotherOpenOverTheCookWindow)
{
    const auto recipe = libraryRecipe(QStringLiteral("Pea soup"));
    recipe->setString(QStringLiteral("instructions"), QStringLiteral("Boil the pasta.\nCook the rice."));
    ASSERT_TRUE(Store::shared().saveViewContext().ok());
    openRecipe(recipe);
    CookingController& cookMode = startCooking();
    // The alerts are found as the active window, so cook mode has to be in front before the first
    // one comes.
    ASSERT_TRUE(test::waitFor([&] { return cookMode.isVisible() && QApplication::activeWindow() == &cookMode; }));
    const auto overCookMode = [&](QMessageBox* alert) {
        EXPECT_TRUE(cookMode.geometry().contains(alert->frameGeometry().center()))
            << "the alert stands at " << alert->x() << "," << alert->y();
        EXPECT_EQ(alert->screen(), second) << "the alert opened on " << alert->screen()->name().toStdString();
    };
    // Each pointer turns null once its box is deleted, which is how the waits below see an
    // answered alert go.
    QList<QPointer<QMessageBox>> alerts;
    for (const QString& title : {QStringLiteral("Pasta"), QStringLiteral("Rice")}) {
        SCOPED_TRACE(title.toStdString());
        platform::NotificationRequest request;
        request.identifier = QStringLiteral("Nimo-Timer-") + QUuid::createUuid().toString(QUuid::WithoutBraces);
        request.content.title = title;
        request.content.subtitle = TimerManager::subtitle(60);
        ASSERT_TRUE(TimerManager::shared().fire(PendingTimer(request)));
        QMessageBox* alert = nullptr;
        ASSERT_TRUE(test::waitFor([&] {
            alert = qobject_cast<QMessageBox*>(QApplication::activeWindow());
            // In the second pass the Pasta alert may still be active; its text differs from Rice,
            // so the wait goes on until the new one is in front.
            return alert && alert->informativeText() == title;
        })) << "the alert is not in front";
        overCookMode(alert);
        alerts.append(alert);
    }
    // The older alert is answered while the newer one stands in front of it.
    QTest::mouseClick(alerts[0]->buttons().first(), Qt::LeftButton);
    ASSERT_TRUE(test::waitFor([&] { return !alerts[0]; })) << "the first alert stays";
    settle();
    ASSERT_TRUE(alerts[1] && alerts[1]->isVisible()) << "the second alert went with the first";
    overCookMode(alerts[1]);
    QTest::mouseClick(alerts[1]->buttons().first(), Qt::LeftButton);
    EXPECT_TRUE(test::waitFor([&] { return !alerts[1]; }));
    cookMode.close();
    ASSERT_TRUE(test::waitFor([&] { return !cookMode.isVisible(); }));
    closeOtherWindows();
}

TEST(TwoScreens, whatOpensForTheWindowOpensOnItsScreen)
{
    if (!qEnvironmentVariableIsEmpty(twoScreensVariable))
        GTEST_SKIP() << "the child program's own run";
    test::runOnScreens({{QStringLiteral("Left"), QRect(0, 0, 1920, 1080)},
                        {QStringLiteral("Right"), QRect(1920, 0, 1366, 768)}},
                       1, QStringLiteral("OnTheSecondScreen.*"), twoScreensVariable, QStringLiteral("two"));
}

} // namespace
