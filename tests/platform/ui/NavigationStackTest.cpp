#include "platform/ui/NavigationStack.h"
#include "platform/ui/AlertPresenter.h"
#include "platform/ui/SplitView.h"
#include "platform/ui/TabBarView.h"
#include "tests/support/ShownAlert.h"
#include "tests/support/Wait.h"

#include <QApplication>
#include <QLabel>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QToolButton>
#include <algorithm>
#include <gtest/gtest.h>

using namespace platform;

namespace {
QWidget* page(const QString& title)
{
    auto* widget = new QLabel(title);
    widget->setWindowTitle(title);
    widget->setFocusPolicy(Qt::StrongFocus);
    return widget;
}
} // namespace

TEST(NavigationStack, PushPopAndEveryWayBack)
{
    NavigationStack stack;
    stack.resize(400, 300);
    stack.show();
    QWidget* root = page("Root");
    stack.push(root, false);
    EXPECT_FALSE(stack.shouldBeginBack());
    EXPECT_EQ(stack.pop(false), nullptr);

    QWidget* second = page("Second");
    stack.push(second, false);
    EXPECT_EQ(stack.topPage(), second);
    EXPECT_TRUE(stack.shouldBeginBack());
    EXPECT_TRUE(second->isVisible());
    EXPECT_FALSE(root->isVisible());

    // The bar's back button.
    QSignalSpy removed(&stack, &NavigationStack::pageRemoved);
    stack.bar()->backRequested();
    ASSERT_TRUE(nimo::test::waitFor([&] { return removed.count() == 1; }));
    EXPECT_EQ(stack.topPage(), root);
    delete second;

    // Alt+Left.
    QWidget* third = page("Third");
    stack.push(third, false);
    QApplication::setActiveWindow(&stack);
    ASSERT_TRUE(QTest::qWaitForWindowActive(&stack));
    third->setFocus();
    QTest::keyClick(third, Qt::Key_Left, Qt::AltModifier);
    ASSERT_TRUE(nimo::test::waitFor([&] { return removed.count() == 2; }));
    delete third;

    // The mouse's back button.
    QWidget* fourth = page("Fourth");
    stack.push(fourth, false);
    QMouseEvent release(QEvent::MouseButtonRelease, QPointF(5, 5), fourth->mapToGlobal(QPointF(5, 5)), Qt::BackButton,
                        Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(fourth, &release);
    ASSERT_TRUE(nimo::test::waitFor([&] { return removed.count() == 3; }));
    delete fourth;
    EXPECT_EQ(stack.count(), 1);
}

TEST(NavigationStack, NoBackWhileAPushIsRunning)
{
    NavigationStack stack;
    stack.resize(400, 300);
    stack.show();
    stack.push(page("Root"), false);
    stack.push(page("Second"), true);
    EXPECT_TRUE(stack.isTransitioning());
    EXPECT_FALSE(stack.shouldBeginBack());
    ASSERT_TRUE(nimo::test::waitFor([&] { return !stack.isTransitioning(); }));
    EXPECT_TRUE(stack.shouldBeginBack());
    stack.backGestureFilter = [](const BackGesture&) { return false; };
    EXPECT_FALSE(stack.shouldBeginBack());
}

TEST(SplitView, SidebarCollapsesAndComesBack)
{
    SplitView split;
    split.resize(1000, 600);
    split.setWidget(SplitView::Column::sidebar, page("Sidebar"));
    split.setWidget(SplitView::Column::supplementary, page("List"));
    split.setWidget(SplitView::Column::secondary, page("Recipe"));
    split.show();
    EXPECT_TRUE(split.isSidebarVisible());
    QSignalSpy changed(&split, &SplitView::sidebarVisibilityChanged);
    split.toggleSidebar();
    EXPECT_FALSE(split.isSidebarVisible());
    EXPECT_FALSE(split.widget(SplitView::Column::sidebar)->isVisible());
    split.toggleSidebar();
    EXPECT_TRUE(split.isSidebarVisible());
    EXPECT_EQ(changed.count(), 2);
}

// A sidebar hidden before the window shows comes up hidden: the other columns are never laid out
// at the width the sidebar would leave them.
TEST(SplitView, ASidebarHiddenBeforeTheWindowShowsComesUpHidden)
{
    SplitView split;
    split.resize(1000, 600);
    split.setWidget(SplitView::Column::sidebar, page("Sidebar"));
    split.setWidget(SplitView::Column::supplementary, page("List"));
    QWidget* recipe = page("Recipe");
    split.setWidget(SplitView::Column::secondary, recipe);
    split.setSidebarVisible(false);
    EXPECT_FALSE(split.isSidebarVisible());
    QList<int> widths;
    struct Widths : QObject {
        QList<int>* seen;
        bool eventFilter(QObject* watched, QEvent* event) override
        {
            if (event->type() == QEvent::Resize)
                seen->append(static_cast<QWidget*>(watched)->width());
            return false;
        }
    } watch;
    watch.seen = &widths;
    recipe->installEventFilter(&watch);
    split.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&split));
    QCoreApplication::processEvents();
    EXPECT_FALSE(split.isSidebarVisible());
    EXPECT_FALSE(split.widget(SplitView::Column::sidebar)->isVisible());
    ASSERT_FALSE(widths.isEmpty());
    // Beside the list alone the recipe takes about 680 of the 1000; beside the sidebar too, 420.
    EXPECT_GT(*std::min_element(widths.begin(), widths.end()), 600)
        << "the recipe was laid out beside the sidebar first";
    split.setSidebarVisible(true);
    EXPECT_TRUE(split.widget(SplitView::Column::sidebar)->isVisible());
}

TEST(TabBarView, TabsSwitchPagesAndTheSheetOpensByClick)
{
    TabBarView tabs;
    tabs.resize(390, 700);
    tabs.addTab("book", "Recipes", page("Recipes"));
    tabs.addTab("calendar", "Plan", page("Plan"));
    tabs.sheet()->setContent(page("Recipe"));
    tabs.setSheetShown(true);
    tabs.show();
    QSignalSpy current(&tabs, &TabBarView::currentChanged);
    QTest::mouseClick(tabs.tabButton(1), Qt::LeftButton);
    EXPECT_EQ(tabs.currentIndex(), 1);
    EXPECT_EQ(current.count(), 1);

    const int closedTop = tabs.sheet()->y();
    QTest::mouseClick(tabs.sheet(), Qt::LeftButton, {}, QPoint(100, 20));
    EXPECT_TRUE(tabs.sheet()->isExpanded());
    ASSERT_TRUE(nimo::test::waitFor([&] { return tabs.sheet()->openness() == 1.0; }));
    EXPECT_LT(tabs.sheet()->y(), closedTop);
}

TEST(AlertPresenter, AlwaysAnswers)
{
    AlertSpec alert{"Delete?", "", {{"Delete", AlertSpec::Role::destructive}, {"Cancel", AlertSpec::Role::cancel}}, -1};
    int answer = -2;
    AlertPresenter::shared().present(alert, nullptr, [&](int index) { answer = index; });
    EXPECT_EQ(answer, 1);

    QWidget window;
    window.show();
    answer = -2;
    AlertPresenter::shared().present(alert, &window, [&](int index) { answer = index; });
    QMessageBox* box = nullptr;
    ASSERT_TRUE(nimo::test::waitFor([&] {
        box = window.findChild<QMessageBox*>();
        return box && box->isVisible();
    }));
    const auto buttons = box->findChildren<QPushButton*>();
    auto destructive =
        std::find_if(buttons.begin(), buttons.end(), [](QPushButton* b) { return b->text() == "Delete"; });
    ASSERT_NE(destructive, buttons.end());
    QTest::mouseClick(*destructive, Qt::LeftButton);
    ASSERT_TRUE(nimo::test::waitFor([&] { return answer != -2; }));
    EXPECT_EQ(answer, 0);

    answer = -2;
    AlertPresenter::shared().present(alert, &window, [&](int index) { answer = index; });
    ASSERT_TRUE(nimo::test::waitFor([&] {
        box = window.findChild<QMessageBox*>();
        return box && box->isVisible();
    }));
    QTest::keyClick(box, Qt::Key_Escape);
    ASSERT_TRUE(nimo::test::waitFor([&] { return answer != -2; }));
    EXPECT_EQ(answer, 1);
}

// Return and Enter press the preferred button, and where there is none, or it would destroy
// something, Cancel: never a destructive button, even one that has the keyboard.
TEST(AlertPresenter, ReturnNeverPressesADestructiveButton)
{
    using Role = AlertSpec::Role;
    const struct {
        const char* name;
        AlertSpec alert;
        int answer;
    } cases[] = {
        {"delete question", {"Delete?", "", {{"Delete", Role::destructive}, {"Cancel", Role::cancel}}, -1}, 1},
        {"delete as preferred", {"Delete?", "", {{"Delete", Role::destructive}, {"Cancel", Role::cancel}}, 0}, 1},
        {"plain question", {"Enable?", "", {{"Enable", Role::normal}, {"Cancel", Role::cancel}}, -1}, 1},
        {"save question",
         {"Save?", "", {{"Save", Role::normal}, {"Don't Save", Role::normal}, {"Cancel", Role::cancel}}, 0},
         0},
        {"notice", {"Done", "", {{"OK", Role::normal}}, 0}, 0},
    };
    QWidget window;
    window.show();
    const auto shownBox = [&] {
        QMessageBox* box = nullptr;
        (void)nimo::test::waitFor([&] {
            for (QMessageBox* found : window.findChildren<QMessageBox*>())
                if (found->isVisible())
                    box = found;
            return box != nullptr;
        });
        return box;
    };
    for (const auto& each : cases) {
        for (const Qt::Key key : {Qt::Key_Return, Qt::Key_Enter}) {
            SCOPED_TRACE(std::string(each.name) + (key == Qt::Key_Return ? ", Return" : ", Enter"));
            int answer = -2;
            AlertPresenter::shared().present(each.alert, &window, [&](int index) { answer = index; });
            QMessageBox* box = shownBox();
            ASSERT_TRUE(box);
            QWidget* focused = box->focusWidget();
            QTest::keyClick(focused ? focused : box, key);
            ASSERT_TRUE(nimo::test::waitFor([&] { return answer != -2; }));
            EXPECT_EQ(answer, each.answer);
            ASSERT_TRUE(nimo::test::waitFor([&] { return !box->isVisible(); }));
        }
    }
    // A user who moved to Delete and types Return still gets Cancel; Space presses Delete.
    const AlertSpec question = cases[0].alert;
    for (const auto& [key, expected] : {std::pair{Qt::Key_Return, 1}, std::pair{Qt::Key_Space, 0}}) {
        int answer = -2;
        AlertPresenter::shared().present(question, &window, [&](int index) { answer = index; });
        QMessageBox* box = shownBox();
        ASSERT_TRUE(box);
        QAbstractButton* destructive = box->buttons().value(0);
        for (QAbstractButton* each : box->buttons())
            if (each->text() == "Delete")
                destructive = each;
        destructive->setFocus();
        QTest::keyClick(destructive, key);
        ASSERT_TRUE(nimo::test::waitFor([&] { return answer != -2; }));
        EXPECT_EQ(answer, expected) << (key == Qt::Key_Return ? "Return" : "Space");
        ASSERT_TRUE(nimo::test::waitFor([&] { return !box->isVisible(); }));
    }
}

// The title and the message are said inside the alert, whatever the window manager does with
// a title bar; mark-up in a quoted recipe title is shown as typed.
TEST(AlertPresenter, SaysTitleAndMessageInItsBody)
{
    QGuiApplication::setApplicationDisplayName(QStringLiteral("Nimo"));
    const struct {
        AlertSpec alert;
        QStringList texts;
        bool picture;
    } cases[] = {
        {{"This recipe was not found in your collection.", "", {{"OK"}}, 0},
         {"This recipe was not found in your collection."},
         false},
        {{"Delete Recipe?", "<b>Soup</b>", {{"Delete", AlertSpec::Role::destructive}, {"Cancel", AlertSpec::Role::cancel}}, -1},
         {"Delete Recipe?", "<b>Soup</b>"},
         false},
        {{"", "3 recipes were imported.", {{"OK"}}, 0}, {"3 recipes were imported."}, false},
        {{"Timer: 1m 30s", "Pasta", {{"OK"}}, 0, "timer"}, {"Timer: 1m 30s", "Pasta"}, true},
    };
    QWidget window;
    window.resize(600, 400);
    window.show();
    for (const auto& each : cases) {
        int answer = -2;
        AlertPresenter::shared().present(each.alert, &window, [&](int index) { answer = index; });
        const auto shown = nimo::test::shownAlert(&window);
        ASSERT_TRUE(shown) << each.alert.title.toStdString();
        EXPECT_EQ(shown->texts, each.texts);
        EXPECT_EQ(shown->showsPicture, each.picture) << each.alert.title.toStdString();
        EXPECT_EQ(shown->windowTitle, QStringLiteral("Nimo"));
        for (const AlertSpec::Button& button : each.alert.buttons)
            EXPECT_TRUE(shown->buttons.contains(button.title));
        shown->box->buttons().first()->click();
        ASSERT_TRUE(nimo::test::waitFor([&] { return answer != -2; }));
        ASSERT_TRUE(nimo::test::waitFor([&] { return window.findChildren<QMessageBox*>().isEmpty(); }));
    }
}
