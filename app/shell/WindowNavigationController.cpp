/*
 * Keeps a stack of screens over the compact layout, which is its first page. push puts a kit
 * screen into a TabBarController frame, and the frame gives it up again when its page is removed
 * or the stack is destroyed, so the screen outlives both. cover adds the rule that one section's
 * screen at a time lies over the layout, and reports to that section once it has gone. The back
 * gesture's decisions combine the state read here with the arithmetic in
 * WindowNavigationTransition.
 */
#include "app/shell/WindowNavigationController.h"

#include "app/shell/Content.h"
#include "app/shell/RecipeScreen.h"
#include "app/shell/RootViewController.h"
#include "app/shell/WindowNavigationTransition.h"
#include "framework/ui/ScrollView.h"
#include "platform/ui/NavigationStack.h"

#include <QApplication>
#include <QScreen>
#include <QVBoxLayout>

namespace nimo {

WindowNavigationController::TabBarController::TabBarController(QWidget* navigation, bool ownsNavigation)
    : navigation_(navigation), ownsNavigation_(ownsNavigation)
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    // Adding it to the layout makes the navigation a child of this frame, so it would be deleted
    // with the frame unless release detaches it.
    layout->addWidget(navigation);
}

void WindowNavigationController::TabBarController::release()
{
    // A stack made for this frame is emptied and may go with it; one passed in from outside is
    // itself detached and hidden, so it survives.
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
    refreshCard();
    stack()->swipeProgress = [this](double travel, double width) {
        return WindowNavigationTransition::popProgress(travel, width, canPop());
    };
    stack()->swipeCompletes = [this](double travel, double velocity, double width) {
        return WindowNavigationTransition::popCompletes(canPop(), travel, velocity, width);
    };
    stack()->mayGoBack = [this] { return canPop(); };
    connect(stack(), &platform::NavigationStack::pageRemoved, this, [](QWidget* page) {
        if (auto* frame = dynamic_cast<TabBarController*>(page)) {
            // The frame lets go of its screens before its deletion is scheduled, as Qt deletes a
            // widget's children with it.
            frame->release();
            frame->deleteLater();
        }
    });
}

WindowNavigationController::~WindowNavigationController()
{
    const QList<QWidget*> pages = viewControllers();
    // The first page is the layout itself and stays. The others are released here, before the base
    // destructors delete the remaining child widgets.
    for (QWidget* page : pages.mid(1)) {
        if (auto* frame = dynamic_cast<TabBarController*>(page)) {
            frame->release();
            continue;
        }
        page->hide();
        page->setParent(nullptr);
    }
}

void WindowNavigationController::refreshCard()
{
    const QScreen* screen = window()->screen();
    const QRect frame = window()->geometry();
    // Without a screen the window counts as filling it, which gives square corners and the
    // shrinking scale.
    const QRect bounds = screen ? screen->geometry() : frame;
    stack()->setCardTransition(WindowNavigationTransition::displayCornerRadius(frame, bounds),
                               WindowNavigationTransition::coveredScale(frame, bounds));
}

void WindowNavigationController::push(QWidget* controller, bool animated)
{
    refreshCard();
    if (pantry::ViewControlling* controlling = pantry::viewControlling(controller)) {
        // A navigation controller goes into the frame as it is and is not owned; any other kit
        // screen gets a new stack, which the frame owns.
        const bool isNavigation = qobject_cast<pantry::NavigationControllerBase*>(controller);
        QWidget* navigation = isNavigation ? controller : controlling->wrapInNavigationController();
        pushViewController(new TabBarController(navigation, !isNavigation), animated);
        return;
    }
    pushViewController(controller, animated);
}

void WindowNavigationController::popToRoot(bool animated)
{
    refreshCard();
    stack()->popToRoot(animated);
    updateBar();
}

void WindowNavigationController::cover(Content& section, QWidget* screen, bool animated, std::function<void()> back)
{
    RootViewController* root = RootViewController::shared();
    WindowNavigationController* stack = root ? root->compactContainerController() : nullptr;
    if (!stack || !screen || &Content::current() != &section || stack->topContentController() == screen)
        return;
    // The section's own screen still sliding away shows what the section chose since: the
    // section lets go of nothing when it has gone.
    if (stack->backSection_ == &section)
        disconnect(stack->backObserver_);
    // Clears the layout first, so that the new screen is the only one over it.
    stack->popToRoot(false);
    stack->push(screen, animated);
    // An earlier section's observer is cut only now, so that a removal during the pop above can
    // still run that section's callback.
    disconnect(stack->backObserver_);
    stack->backSection_ = &section;
    // Let go once the screen has gone, not as it starts to go: its card shows it all the way.
    stack->backObserver_ = connect(stack->stack(), &platform::NavigationStack::pageRemoved, &section,
                                   [stack, back = std::move(back)](QWidget*) {
                                       // The signal comes for each removed page; the section is
                                       // told only when nothing but the layout is left.
                                       if (stack->viewControllers().size() > 1)
                                           return;
                                       // Disconnected before the callback, so that further
                                       // removals do not run it a second time.
                                       disconnect(stack->backObserver_);
                                       back();
                                   });
}

bool WindowNavigationController::isCovered(const QWidget* widget)
{
    RootViewController* root = RootViewController::shared();
    WindowNavigationController* stack = root ? root->compactContainerController() : nullptr;
    const QList<QWidget*> pages = stack ? stack->viewControllers() : QList<QWidget*>();
    // A page sliding away is no longer counted in the stack, so it is asked for separately.
    const bool underCard = pages.size() > 1 || (stack && stack->stack()->leavingPage());
    return underCard && !pages.isEmpty() && pages.first()->isAncestorOf(widget);
}

// Gives null when the top page is the layout or a plain widget pushed without a frame.
QWidget* WindowNavigationController::topContentController() const
{
    auto* frame = dynamic_cast<TabBarController*>(topViewController());
    auto* navigation =
        frame ? qobject_cast<pantry::NavigationControllerBase*>(frame->selectedViewController()) : nullptr;
    return navigation ? navigation->topViewController() : nullptr;
}

bool WindowNavigationController::canPop() const
{
    RecipeScreen* screen = recipeViewController(topContentController());
    return !(screen && screen->isEditingRecipe());
}

bool WindowNavigationController::gestureRecognizerShouldBegin(const platform::BackGesture& gesture) const
{
    const QWidget* focused = QApplication::focusWidget();
    WindowNavigationTransition::PanStart start;
    start.controllers = stack()->count();
    start.typing = focused && isAncestorOf(focused) && focused->testAttribute(Qt::WA_InputMethodEnabled);
    start.transitionRunning = stack()->isTransitioning();
    // The gesture's position is in the stack's coordinates, while childAt needs this widget's own.
    const QPoint at = stack()->mapTo(this, gesture.at);
    start.x = at.x();
    // Climbs from the widget under the pointer through its parents, so a scroller is found even
    // when the pointer is on something inside it.
    for (const QWidget* hit = childAt(at); hit && !start.overHorizontalScroller; hit = hit->parentWidget())
        start.overHorizontalScroller = qobject_cast<const pantry::HorizontalScrollViewBase*>(hit) != nullptr;
    start.translation = gesture.translation;
    return stack()->isBackGestureEnabled() && WindowNavigationTransition::panMayBegin(start);
}

} // namespace nimo
