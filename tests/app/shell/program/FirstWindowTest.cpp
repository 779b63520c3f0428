// The first window on small and dense screens: on screens of 1024x600, 1280x720 and 1440x900
// pixels at scales 1, 1.25 and 2, it opens inside the screen, its frame included, and after it
// was maximized and restored; the buttons of the library, of a recipe's info bar and of the
// editor lie whole on the screen. Each screen is a child program started on an offscreen screen
// of that size at that scale (the scale is read once, when the application starts).
#include "app/library/RecipeBar.h"
#include "app/library/RecipeListController.h"
#include "app/shell/CompactViewController.h"
#include "app/shell/SheetBar.h"
#include "framework/ui/Button.h"
#include "framework/viewer/InfoView.h"
#include "platform/ui/Placement.h"
#include "tests/app/shell/program/WholeProgram.h"
#include "tests/support/ChildOnScreens.h"

#include <QAbstractScrollArea>
#include <QScreen>
#include <QScrollBar>

using namespace nimo;

namespace {

// Set only in the child programs: the screen they run on, for the messages.
constexpr char screenVariable[] = "NIMO_FIRST_WINDOW_SCREEN";

QRect globalRect(const QWidget* widget)
{
    return {widget->mapToGlobal(QPoint(0, 0)), widget->size()};
}

// Scrolls every scrolling view that holds the widget until the widget is in sight, as a user
// scrolls to a button below the fold.
void scrollIntoSight(QWidget* widget)
{
    for (QWidget* holder = widget->parentWidget(); holder; holder = holder->parentWidget()) {
        auto* area = qobject_cast<QAbstractScrollArea*>(holder);
        if (!area || !area->viewport()->isAncestorOf(widget))
            continue;
        const QRect inView(widget->mapTo(area->viewport(), QPoint(0, 0)), widget->size());
        QScrollBar* bar = area->verticalScrollBar();
        if (inView.bottom() >= area->viewport()->height())
            bar->setValue(bar->value() + inView.bottom() + 1 - area->viewport()->height());
        else if (inView.top() < 0)
            bar->setValue(bar->value() + inView.top());
    }
    QApplication::processEvents();
}

// Why the user cannot reach the widget: it is not shown, what holds it cuts it off, or it lies
// beyond the screen's free area. Empty when it lies whole on the screen.
QString unreachable(QWidget* widget, const QRect& area)
{
    if (!widget || !widget->isVisible())
        return QStringLiteral("not shown");
    scrollIntoSight(widget);
    const QRect whole = globalRect(widget);
    for (const QWidget* holder = widget->parentWidget(); holder; holder = holder->parentWidget())
        if (!globalRect(holder).contains(whole))
            return QStringLiteral("cut off by a %1 at %2,%3 %4x%5")
                .arg(QString::fromLatin1(holder->metaObject()->className()))
                .arg(globalRect(holder).x())
                .arg(globalRect(holder).y())
                .arg(holder->width())
                .arg(holder->height());
    if (!area.contains(whole))
        return QStringLiteral("at %1,%2 %3x%4, beyond the screen")
            .arg(whole.x())
            .arg(whole.y())
            .arg(whole.width())
            .arg(whole.height());
    return {};
}

QString rectText(const QRect& rect)
{
    return QStringLiteral("%1,%2 %3x%4").arg(rect.x()).arg(rect.y()).arg(rect.width()).arg(rect.height());
}

class FirstWindowOnThisScreen : public test::WholeProgram {
protected:
    void SetUp() override
    {
        if (qEnvironmentVariableIsEmpty(screenVariable))
            GTEST_SKIP() << "runs in the child programs of FirstWindow.fitsEveryScreenAndEveryButtonCanBeReached";
        WholeProgram::SetUp();
    }

    QRect area() const { return window->screen()->availableGeometry(); }

    void expectFits(const char* when)
    {
        settle();
        EXPECT_TRUE(area().contains(window->frameGeometry()))
            << when << ": the window's frame at " << rectText(window->frameGeometry()).toStdString()
            << " leaves the screen's free area " << rectText(area()).toStdString();
    }

    void expectReachable(const char* what, QWidget* widget)
    {
        const QString fault = unreachable(widget, area());
        EXPECT_TRUE(fault.isEmpty()) << what << ": " << fault.toStdString();
    }
};

TEST_F(FirstWindowOnThisScreen, fitsAndShowsItsButtons)
{
    SCOPED_TRACE(qEnvironmentVariable(screenVariable).toStdString());
    expectFits("opened");
    // The offscreen screen reports the whole of itself free, as Wayland's do, panel or not.
    EXPECT_LE(window->frameGeometry().height(), area().height() - platform::Placement::unreportedPanelHeight)
        << "no room is left for a panel the desktop does not report";
    if (area().size() == QSize(1440, 900)) {
        EXPECT_EQ(window->size(), QSize(1100, 720)) << "a screen with room for it gets the usual window";
    }
    EXPECT_LE(window->minimumSizeHint().width(), area().width()) << "the window cannot be made as small as the screen";
    EXPECT_LE(window->minimumSizeHint().height(), area().height()) << "the window cannot be made as small as the screen";

    if (RootViewControllerCompactViewController* compact = root()->compactController()) {
        expectReachable("the list's more button, with New Recipe", recipes().list()->moreButton());
        expectReachable("the sections' bar", compact->sheetBar());
    } else {
        showList();
        expectReachable("New Recipe", recipeScreen()->menuButton());
    }

    const auto recipe = libraryRecipe(QStringLiteral("Red Lentil Soup"));
    recipe->setString(QStringLiteral("instructions"), QStringLiteral("Simmer the lentils.\nAdd the lemon."));
    ASSERT_TRUE(Store::shared().saveViewContext().ok());
    openRecipe(recipe);
    expectReachable("Cook", recipeScreen()->infoView()->cook->button());
    expectReachable("Groceries", recipeScreen()->infoView()->groceries->button());
    key(Qt::Key_E, Qt::ControlModifier);
    ASSERT_TRUE(test::waitFor([&] { return recipeScreen()->isEditingRecipe(); }));
    settle();
    expectReachable("Save", recipeScreen()->barView()->buttonSave());
    recipeScreen()->cancel();
    settle();

    window->showMaximized();
    ASSERT_TRUE(test::waitFor([&] { return window->isMaximized(); }));
    window->showNormal();
    ASSERT_TRUE(test::waitFor([&] { return !window->isMaximized(); }));
    expectFits("maximized and restored");
}

TEST(FirstWindow, fitsEveryScreenAndEveryButtonCanBeReached)
{
    if (!qEnvironmentVariableIsEmpty(screenVariable))
        GTEST_SKIP() << "the child program's own run";
    for (const QSize screen : {QSize(1024, 600), QSize(1280, 720), QSize(1440, 900)}) {
        for (const double scale : {1.0, 1.25, 2.0}) {
            const QString name = QStringLiteral("%1x%2 at %3").arg(screen.width()).arg(screen.height()).arg(scale);
            SCOPED_TRACE(name.toStdString());
            test::runOnScreens({{QStringLiteral("Screen"), QRect(QPoint(0, 0), screen)}}, scale,
                               QStringLiteral("FirstWindowOnThisScreen.*"), screenVariable, name);
        }
    }
}

} // namespace
