#include "app/shell/WindowNavigationController.h"

#include "app/shell/RecipeScreen.h"
#include "platform/ui/NavigationStack.h"

#include <QApplication>
#include <QVBoxLayout>

namespace nimo {

WindowNavigationController::TabBarController::TabBarController(QWidget* navigation, bool ownsNavigation)
    : navigation_(navigation), ownsNavigation_(ownsNavigation)
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(navigation);
}

void WindowNavigationController::TabBarController::release()
{
    if (ownsNavigation_) {
        static_cast<pantry::NavigationControllerBase*>(navigation_)->empty();
    } else {
        navigation_->hide();
        navigation_->setParent(nullptr);
    }
}

WindowNavigationController::WindowNavigationController(QWidget* rootViewController, QWidget* parent)
    : pantry::NavigationController(rootViewController, parent)
{
    stack()->setBarHidden(true);
    connect(stack(), &platform::NavigationStack::pageRemoved, this, [](QWidget* page) {
        if (auto* frame = dynamic_cast<TabBarController*>(page)) {
            frame->release();
            frame->deleteLater();
        }
    });
}

WindowNavigationController::~WindowNavigationController()
{
    const QList<QWidget*> pages = viewControllers();
    for (QWidget* page : pages.mid(1)) {
        if (auto* frame = dynamic_cast<TabBarController*>(page)) {
            frame->release();
            continue;
        }
        page->hide();
        page->setParent(nullptr);
    }
}

void WindowNavigationController::push(QWidget* controller, bool animated)
{
    if (pantry::ViewControlling* controlling = pantry::viewControlling(controller)) {
        const bool isNavigation = qobject_cast<pantry::NavigationControllerBase*>(controller);
        QWidget* navigation = isNavigation ? controller : controlling->wrapInNavigationController();
        pushViewController(new TabBarController(navigation, !isNavigation), animated);
        return;
    }
    pushViewController(controller, animated);
}

void WindowNavigationController::popToRoot(bool animated)
{
    stack()->popToRoot(animated);
    updateBar();
}

QWidget* WindowNavigationController::topContentController() const
{
    auto* frame = dynamic_cast<TabBarController*>(topViewController());
    auto* navigation =
        frame ? qobject_cast<pantry::NavigationControllerBase*>(frame->selectedViewController()) : nullptr;
    return navigation ? navigation->topViewController() : nullptr;
}

bool WindowNavigationController::backMayBegin(int controllers, bool typing, bool transitionRunning, bool editingRecipe)
{
    return controllers >= 2 && !typing && !transitionRunning && !editingRecipe;
}

bool WindowNavigationController::gestureRecognizerShouldBegin() const
{
    const QWidget* focused = QApplication::focusWidget();
    const bool typing = focused && isAncestorOf(focused) && focused->testAttribute(Qt::WA_InputMethodEnabled);
    RecipeScreen* screen = recipeViewController(topContentController());
    return stack()->isBackGestureEnabled() &&
           backMayBegin(stack()->count(), typing, stack()->isTransitioning(), screen && screen->isEditingRecipe());
}

} // namespace nimo
