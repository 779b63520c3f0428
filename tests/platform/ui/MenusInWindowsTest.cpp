#include "platform/ui/MenusInWindows.h"

#include "tests/support/HeadlessWayland.h"
#include "tests/support/Wait.h"

#include <QApplication>
#include <QMenu>
#include <QScreen>
#include <QTest>
#include <gtest/gtest.h>

using namespace platform;

namespace {

// A window with room on the screen either side, and a menu of its own with a submenu.
struct MenuWindow {
    QWidget window;
    QMenu* menu = new QMenu(&window);
    QMenu* submenu = new QMenu(QStringLiteral("Categories…"), menu);

    explicit MenuWindow(Qt::LayoutDirection direction)
    {
        window.setLayoutDirection(direction);
        menu->setLayoutDirection(direction);
        submenu->setLayoutDirection(direction);
        const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
        window.setGeometry(QRect(screen.center() - QPoint(200, 150), QSize(400, 300)));
        menu->addAction(QStringLiteral("Edit…"));
        menu->addMenu(submenu);
        for (const char* title : {"Breakfast and brunch", "Dinner", "Vegetarian dishes"})
            submenu->addAction(QString::fromLatin1(title));
    }
    QRect area() const { return {window.mapToGlobal(QPoint(0, 0)), window.size()}; }
};

} // namespace

// A menu at the window's edge opens its submenu on the side with room in the window, beside the
// menu, the second time as the first; a menu popped up past the window's corner slides into it.
TEST(MenusInWindows, menusAndSubmenusStayInTheirWindowOnEitherSide)
{
    MenusInWindows keeper(qApp);
    for (const Qt::LayoutDirection direction : {Qt::LeftToRight, Qt::RightToLeft}) {
        const bool rtl = direction == Qt::RightToLeft;
        SCOPED_TRACE(rtl ? "right to left" : "left to right");
        MenuWindow shown(direction);
        shown.window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&shown.window));
        for (int round = 0; round < 2; ++round) {
            // At the edge the submenu opens towards, as the recipe's menu button shows its menu.
            const QRect area = shown.area();
            const int width = shown.menu->sizeHint().width();
            shown.menu->popup(QPoint(rtl ? area.left() : area.right() - width + 1, area.top() + 40));
            ASSERT_TRUE(nimo::test::waitFor([&] { return shown.menu->isVisible(); }));
            EXPECT_TRUE(area.contains(shown.menu->geometry()));
            shown.menu->setActiveAction(shown.submenu->menuAction());
            QTest::keyClick(shown.menu, rtl ? Qt::Key_Left : Qt::Key_Right);
            ASSERT_TRUE(nimo::test::waitFor([&] { return shown.submenu->isVisible(); }));
            const QRect menu = shown.menu->geometry(), submenu = shown.submenu->geometry();
            EXPECT_TRUE(area.contains(submenu)) << "round " << round;
            EXPECT_LE(menu.intersected(submenu).width(), 1) << "over its menu";
            shown.submenu->hide();
            shown.menu->hide();
        }
        const QRect area = shown.area();
        shown.menu->popup(area.bottomRight() - QPoint(5, 5));
        ASSERT_TRUE(nimo::test::waitFor([&] { return shown.menu->isVisible(); }));
        EXPECT_TRUE(area.contains(shown.menu->geometry()));
        shown.menu->hide();
    }
}

// The same on a Wayland desktop, which tells the program nothing of where its window lies: the
// test runs again as a client of a compositor of its own.
TEST(MenusInWindowsOnWayland, menusAndSubmenusStayInTheirWindowOnEitherSide)
{
    if (QGuiApplication::platformName() == QLatin1String("wayland"))
        GTEST_SKIP() << "already on the compositor";
    const nimo::test::HeadlessWayland compositor(QSize(1024, 600));
    if (!compositor.isRunning())
        GTEST_SKIP() << "no Wayland compositor can run here: " << compositor.failure().toStdString();
    const auto run = compositor.run(QCoreApplication::applicationFilePath(),
                                    {QStringLiteral("--gtest_filter=MenusInWindows.*")});
    EXPECT_EQ(run.exitCode, 0) << run.output.toStdString();
    EXPECT_TRUE(run.output.contains(QStringLiteral("[  PASSED  ] 1 test"))) << run.output.toStdString();
}
