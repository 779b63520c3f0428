/*
 * Wraps a platform navigation stack and keeps its bar in step with the screen on top. Screens set
 * or pushed here first pass through adopt(), which detaches them from another controller, then
 * enter the stack, after which updateBar() runs. updateBar() keeps no state between calls: it
 * reads titles, buttons and display modes afresh from the pages, so it may be called whenever one
 * of them changes. NavigationController adds the loading and appearing hooks of a screen to this
 * when it is shown.
 */
#include "framework/ui/NavigationController.h"

#include "framework/ui/Color.h"
#include "framework/ui/Font.h"
#include "platform/dispatch/Queue.h"
#include "platform/ui/NavigationStack.h"

#include <QApplication>
#include <QToolButton>
#include <QVBoxLayout>

namespace pantry {

// The search begins at the parent, so a navigation controller passed in yields the one around it,
// not itself. With nested controllers the nearest one wins.
NavigationControllerBase* enclosingNavigationController(const QWidget* widget)
{
    for (QWidget* parent = widget ? widget->parentWidget() : nullptr; parent; parent = parent->parentWidget()) {
        if (auto* navigation = qobject_cast<NavigationControllerBase*>(parent))
            return navigation;
    }
    return nullptr;
}

NavigationControllerBase::NavigationControllerBase(QWidget* rootViewController, QWidget* parent)
    : QWidget(parent), stack_(new platform::NavigationStack(this))
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(stack_);
    // The stack's signal also covers changes of the top page that do not come through the methods
    // of this class.
    connect(stack_, &platform::NavigationStack::topPageChanged, this, [this] { updateBar(); });
    // The bar's colours are the appearance's: a switch of it paints them anew.
    connect(&platform::AppearanceState::shared(), &platform::AppearanceState::changed, this, [this] { updateBar(); });
    stack_->backGestureFilter = [this](const platform::BackGesture& gesture) {
        return gestureRecognizerShouldBegin(gesture);
    };
    if (rootViewController)
        setViewControllers({rootViewController});
    configurePanGestures(stack_);
}

bool NavigationControllerBase::gestureRecognizerShouldBegin(const platform::BackGesture&) const
{
    return !stack_->isTransitioning() && stack_->isBackGestureEnabled() && stack_->count() >= 2;
}

QList<QWidget*> NavigationControllerBase::viewControllers() const
{
    return stack_->pageList();
}

void NavigationControllerBase::adopt(QWidget* controller)
{
    // The old owner is found through the parent chain, so this must run before the stack takes the
    // widget in. Moving a single screen replaces the old owner's whole stack. The chain ends
    // there, since the placeholder that empty() passes on has no parent yet and so no previous
    // owner.
    NavigationControllerBase* previous = enclosingNavigationController(controller);
    if (previous && previous != this)
        previous->empty();
}

void NavigationControllerBase::setViewControllers(const QList<QWidget*>& controllers, bool animated)
{
    for (QWidget* controller : controllers)
        adopt(controller);
    stack_->setPages(controllers, animated);
    updateBar();
}

void NavigationControllerBase::pushViewController(QWidget* controller, bool animated)
{
    adopt(controller);
    stack_->push(controller, animated);
    updateBar();
}

QWidget* NavigationControllerBase::popViewController(bool animated)
{
    QWidget* popped = stack_->pop(animated);
    updateBar();
    return popped;
}

QWidget* NavigationControllerBase::topViewController() const
{
    return stack_->topPage();
}

void NavigationControllerBase::empty()
{
    // The placeholder is this stack's own: once a screen takes its place it is freed, so that
    // a screen going back and forth between stacks leaves none behind.
    auto* placeholder = new ViewControllerBase;
    // With the placeholder as context object, the connection goes away together with it.
    // deleteLater() is used because the stack is still emitting the signal about this very page.
    connect(stack_, &platform::NavigationStack::pageRemoved, placeholder, [placeholder](QWidget* page) {
        if (page == placeholder)
            placeholder->deleteLater();
    });
    setViewControllers({placeholder});
    // Applies the new layout at once instead of waiting for the event loop to deliver the layout
    // request.
    if (stack_->layout())
        stack_->layout()->activate();
}

NavigationControllerBase* NavigationControllerBase::usingOpaqueBarStyle(const DynamicColor& background, int inset)
{
    // A second call with another colour or inset keeps the first ones; to change them, go through
    // usingDefaultBarStyle() first.
    if (!translucent_)
        return this;
    translucent_ = false;
    // Kept unresolved, so that updateBar() can resolve it again after the appearance has changed.
    opaqueColor_ = background;
    opaqueInset_ = inset;
    stack_->bar()->setOpaque(true, background.resolved(this), Color::separator().resolved(this), inset);
    return this;
}

NavigationControllerBase* NavigationControllerBase::usingDefaultBarStyle()
{
    if (translucent_)
        return this;
    translucent_ = true;
    stack_->bar()->setOpaque(false, QColor(), QColor(), 0);
    return this;
}

void NavigationControllerBase::updateBar()
{
    platform::NavigationBar* bar = stack_->bar();
    const QList<QWidget*> pages = stack_->pageList();
    QWidget* top = pages.isEmpty() ? nullptr : pages.last();
    bar->setTitle(top ? top->windowTitle() : QString());
    ViewControlling* controlling = viewControlling(top);
    bool large = false;
    if (controlling) {
        const auto mode = controlling->navigationItem().largeTitleDisplayMode;
        // In automatic mode only the root screen gets the large title: with two pages in the
        // stack, the upper one has it only if its mode is always. prefersLargeTitles set to false
        // overrules both modes.
        large = prefersLargeTitles && (mode == NavigationItem::LargeTitleDisplayMode::always ||
                                       (mode == NavigationItem::LargeTitleDisplayMode::automatic && pages.size() == 1));
        QList<QWidget*> leading, trailing;
        for (const auto& item : controlling->navigationItem().leadingItems)
            if (item)
                leading.append(item);
        for (const auto& item : controlling->navigationItem().trailingItems)
            if (item)
                trailing.append(item);
        bar->setLeadingWidgets(leading);
        bar->setTrailingWidgets(trailing);
        bar->setTitleView(controlling->navigationItem().titleView);
    } else {
        // A page without a navigation item must clear these, or the buttons and title view of the
        // screen before it would stay in the bar.
        bar->setLeadingWidgets({});
        bar->setTrailingWidgets({});
        bar->setTitleView(nullptr);
    }
    // Reads the title back from the bar, so it has to come after setTitle(). An untitled screen
    // gets no large title line, whatever its mode.
    bar->setLargeTitleShown(large && !bar->title().isEmpty());
    QWidget* below = pages.size() >= 2 ? pages[pages.size() - 2] : nullptr;
    QString backTitle;
    if (below) {
        // The screen below chooses the back button's text, the top one whether there is a button.
        // With "Recipes" under "Soup" the text is "Recipes"; if the mode of "Recipes" is not the
        // default, the text is empty but the button remains, unless "Soup" sets hidesBackButton.
        ViewControlling* belowControlling = viewControlling(below);
        const auto mode = belowControlling ? belowControlling->navigationItem().backButtonDisplayMode
                                           : NavigationItem::BackButtonDisplayMode::default_;
        if (mode == NavigationItem::BackButtonDisplayMode::default_)
            backTitle = below->windowTitle();
    }
    bar->setBackTitle(backTitle, below && !(controlling && controlling->navigationItem().hidesBackButton));
    bar->setTitleFonts(Font::navigationBarTitle(), Font::navigationBarLargeTitle(),
                       controlling ? controlling->preferredLargeTitleIndent().value_or(14) : 14);
    bar->setColors(Color::text().resolved(this), Color::tint().resolved(this),
                   Color::lighten(Color::background().resolved(this), 0.92));
    // Resolves the opaque colours again, which is how a switch of appearance reaches a bar made
    // opaque earlier.
    if (!translucent_)
        bar->setOpaque(true, opaqueColor_.resolved(this), Color::separator().resolved(this), opaqueInset_);
}

std::optional<QSize> NavigationControllerBase::preferredContentSize(const QWidget* over)
{
    const QList<QWidget*> pages = stack_->pageList();
    ViewControlling* top = pages.isEmpty() ? nullptr : viewControlling(pages.last());
    const std::optional<QSize> content = top ? top->preferredContentSize(over) : std::nullopt;
    if (!content)
        return std::nullopt;
    // The bar takes the loaded screen's title (a large one on a line of its own) before it is
    // measured.
    updateBar();
    // isHidden() tells whether the bar was hidden explicitly, so a bar whose window is not on
    // screen yet is still counted. Content of 300 by 400 under a bar of 320 by 44 gives 320 by
    // 444.
    const QSize bar = stack_->bar()->isHidden() ? QSize(0, 0) : stack_->bar()->sizeHint();
    return QSize(std::max(content->width(), bar.width()), content->height() + bar.height());
}

void NavigationControllerBase::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // Nothing here listens for changes to a page's title or buttons, so those made since the last
    // update are picked up on showing.
    updateBar();
}

NavigationController::NavigationController(QWidget* rootViewController, QWidget* parent)
    : NavigationControllerBase(rootViewController, parent)
{
    setAdjustsSafeAreaInsetForKeyboard(false);
}

NavigationController::~NavigationController() = default;

void NavigationController::showEvent(QShowEvent* event)
{
    // The flag is set before the hook runs, so a show event arriving during viewLoading() does not
    // load twice. Loading comes before the base class's handler so that the bar update there
    // already sees what loading has set; appearing() follows on every show, not just the first.
    if (!loaded_) {
        loaded_ = true;
        viewLoading();
    }
    NavigationControllerBase::showEvent(event);
    appearing(false);
}

void forceDismissKeyboard(QWidget* window)
{
    if (!window)
        return;
    // The work runs later on the main queue, when the widget may be gone; the QPointer is null by
    // then and the call does nothing. Any widget of the window will do as argument, since window()
    // climbs to the top.
    QPointer<QWidget> guard(window);
    platform::Queue::main().async([guard] {
        if (!guard)
            return;
        if (QWidget* focused = guard->window()->focusWidget())
            focused->clearFocus();
    });
}

} // namespace pantry
