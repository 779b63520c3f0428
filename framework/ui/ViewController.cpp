/*
 * Gives screens their life cycle, keyboard handling and presentation over one another. The first
 * show of a screen loads it, which connects the keyboard signal and the font-style setting, and
 * each show restyles the enclosing navigation bar. A keyboard change runs from the input method
 * through keyboardWillChange() to applyKeyboardChange(), which turns the overlap into the widget's
 * bottom margin. present() and dismiss() update the presented and presenting pointers, which
 * decide what dismiss() closes and whether a keyboard change is deferred. A screen takes no part
 * in keyboard handling until loaded_ is set.
 */
#include "framework/ui/ViewController.h"

#include "framework/model/Settings.h"
#include "framework/ui/Color.h"
#include "framework/ui/Font.h"
#include "framework/ui/NavigationController.h"
#include "platform/dispatch/Queue.h"
#include "platform/ui/Animator.h"
#include "platform/ui/NavigationStack.h"
#include "platform/ui/Popover.h"

#include <QGuiApplication>
#include <QInputMethod>
#include <QPainter>

namespace pantry {

double keyboardInset(double overlap, double bottomSafeInset)
{
    // An overlap of 300 with a safe inset of 34 gives 266; an overlap of 20 gives 0, as the safe
    // inset already covers it.
    return qMax(0.0, overlap - bottomSafeInset);
}

ViewControlling* viewControlling(QWidget* widget)
{
    // A cross-cast from one base to the other, which needs the runtime type; a plain widget or
    // null gives null.
    return dynamic_cast<ViewControlling*>(widget);
}

QWidget* currentlyPresentedViewController(QWidget* controller)
{
    QWidget* current = controller;
    // Stops at a screen that presents nothing, or at a presented widget that is no
    // ViewControlling, which is then the result. A null controller comes back as null.
    while (ViewControlling* controlling = viewControlling(current)) {
        QWidget* next = controlling->presentedViewController();
        if (!next)
            break;
        current = next;
    }
    return current;
}

ViewControlling::~ViewControlling() = default;

NavigationController* ViewControlling::navigationController() const
{
    return dynamic_cast<NavigationController*>(enclosingNavigationController(controllerWidget()));
}

void ViewControlling::setAdditionalBottomInset(double inset)
{
    additionalBottomInset_ = inset;
    if (QWidget* widget = controllerWidget()) {
        QMargins margins = widget->contentsMargins();
        // Replaces the widget's bottom margin rather than adding to it. The field keeps the exact
        // value while the margin is whole pixels: 265.6 gives 266.
        margins.setBottom(qRound(inset));
        widget->setContentsMargins(margins);
    }
}

void ViewControlling::setPresentation(QWidget* presented, QWidget* presenting)
{
    presented_ = presented;
    presenting_ = presenting;
}

void ViewControlling::viewLoading()
{
    QWidget* widget = controllerWidget();
    if (auto* input = QGuiApplication::inputMethod()) {
        // The widget is the connection's context, so Qt drops the connection when the widget is
        // destroyed. The change carries no duration, so applyKeyboardChange() uses its default of
        // 0.3.
        QObject::connect(input, &QInputMethod::keyboardRectangleChanged, widget, [this] {
            KeyboardChange change;
            change.endFrame = QGuiApplication::inputMethod()->keyboardRectangle();
            keyboardWillChange(change);
            keyboardDidChange(change);
        });
    }
    // ViewControllerBase::paintEvent() fills the background itself, with the colour resolved for
    // the widget.
    widget->setAutoFillBackground(false);
    navigationItem_.backButtonDisplayMode = NavigationItem::BackButtonDisplayMode::minimal;
    // Known from the start, as the screen will appear: a sheet sized before it is shown
    // measures the bar with the title it will have.
    applyLargeTitlePreference();
}

void ViewControlling::applyLargeTitlePreference()
{
    navigationItem_.largeTitleDisplayMode = prefersLargeTitle() ? NavigationItem::LargeTitleDisplayMode::always
                                                                : NavigationItem::LargeTitleDisplayMode::never;
}

void ViewControlling::appearing(bool)
{
    if (auto* navigation = enclosingNavigationController(controllerWidget())) {
        if (prefersOpaqueBars())
            navigation->usingOpaqueBarStyle(Color::background(), 16);
        else
            navigation->usingDefaultBarStyle();
    }
    // prefersLargeTitle() is virtual and may answer differently than at loading, so the mode is
    // set again before updateBar() runs below.
    applyLargeTitlePreference();
    extendedLayoutIncludesOpaqueBars = true;
    if (auto* navigation = enclosingNavigationController(controllerWidget()))
        navigation->updateBar();
}

void ViewControlling::updateTitleAttributes()
{
    auto* navigation = enclosingNavigationController(controllerWidget());
    if (!navigation)
        return;
    const double indent = preferredLargeTitleIndent().value_or(14);
    platform::NavigationBar* bar = navigation->stack()->bar();
    // Both answers are needed: a margin without the flag, or an unset flag, leaves the bar's
    // margin as it is.
    if (preferredHorizontalLayoutMargin() && hasCustomHorizontalLayoutMargin().value_or(false))
        bar->setHorizontalMargin(qRound(*preferredHorizontalLayoutMargin()));
    bar->setTitleFonts(Font::navigationBarTitle(), Font::navigationBarLargeTitle(), indent);
    bar->setColors(Color::text().resolved(bar), Color::tint().resolved(bar),
                   Color::lighten(Color::background().resolved(bar), 0.92));
}

bool ViewControlling::isEligibleForKeyboard() const
{
    const QWidget* widget = controllerWidget();
    return adjustsSafeAreaInsetForKeyboard() && loaded_ && widget && widget->window() && widget->isVisible();
}

bool ViewControlling::handlesKeyboard() const
{
    if (!isEligibleForKeyboard())
        return false;
    // The outermost eligible screen takes the keyboard. An eligible child inside an eligible
    // container returns false here, so the two do not both lift their content.
    for (QWidget* parent = controllerWidget()->parentWidget(); parent; parent = parent->parentWidget()) {
        if (ViewControlling* container = viewControlling(parent); container && container->isEligibleForKeyboard())
            return false;
    }
    return true;
}

void ViewControlling::handleKeyboardChange(const KeyboardChange& change)
{
    QWidget* widget = controllerWidget();
    QWidget* presenter = presentingViewController();
    const double w = widget->width();
    const double W = presenter ? presenter->width() : w;
    // Without a presenter W equals w and the change is applied at once. The guard covers a widget
    // deleted before the queued work runs.
    if (w < W) {
        QPointer<QWidget> guard(widget);
        platform::Queue::main().async([this, guard, change] {
            if (guard)
                applyKeyboardChange(change);
        });
        return;
    }
    applyKeyboardChange(change);
}

void ViewControlling::applyKeyboardChange(const KeyboardChange& change)
{
    if (!handlesKeyboard() || !change.endFrame)
        return;
    QWidget* widget = controllerWidget();
    const QRectF frame(widget->mapFrom(widget->window(), change.endFrame->topLeft().toPoint()),
                       change.endFrame->size());
    const double overlap = frame.intersected(QRectF(widget->rect())).height();
    // The old inset is cleared first, so the virtual bottomSafeAreaInset() is asked while the
    // widget has no keyboard margin. A keyboard frame outside the view has overlap 0 and leaves
    // the inset at 0.
    setAdditionalBottomInset(0);
    setAdditionalBottomInset(keyboardInset(overlap, bottomSafeAreaInset()));
    const double duration = change.duration.value_or(0.3);
    auto* animator = new platform::Animator(duration, 1.0, widget);
    animator->addAnimations([widget](double) { widget->updateGeometry(); });
    animator->start();
}

NavigationController* ViewControlling::wrapInNavigationController()
{
    return new NavigationController(controllerWidget());
}

ViewControllerBase::ViewControllerBase(QWidget* parent) : QWidget(parent)
{
}

ViewControllerBase::~ViewControllerBase()
{
    // A sheet this screen presented may be its child and outlive this body: its end must not
    // reach into the presentation state, which is gone by then.
    if (QWidget* presented = presentedViewController())
        if (QWidget* sheet = presented->window(); sheet && sheet != presented && sheet != window())
            QObject::disconnect(sheet, nullptr, this, nullptr);
}

void ViewControllerBase::loadViewIfNeeded()
{
    if (loaded_)
        return;
    // Set before viewDidLoad(), so a nested call from there returns above instead of loading
    // twice.
    loaded_ = true;
    viewDidLoad();
}

void ViewControllerBase::viewDidLoad()
{
    viewLoading();
    QPointer<ViewControllerBase> guard(this);
    Settings::shared().add(this, Settings::appAppearanceFontStyleKey, [guard] {
        if (guard)
            guard->updateTitleAttributes();
    });
}

void ViewControllerBase::viewWillAppear(bool animated)
{
    appearing(animated);
    updateTitleAttributes();
}

void ViewControllerBase::showEvent(QShowEvent* event)
{
    loadViewIfNeeded();
    QWidget::showEvent(event);
    viewWillAppear(false);
}

void ViewControllerBase::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.fillRect(rect(), Color::background().resolved(this));
}

bool ViewControllerBase::event(QEvent* event)
{
    if (event->type() == QEvent::PaletteChange)
        update();
    return QWidget::event(event);
}

void ViewControllerBase::present(QWidget* controller, bool)
{
    if (!controller)
        return;
    // A screen that tells the size of its content opens at that size, as far as there is room.
    std::optional<QSize> content;
    if (auto* navigation = qobject_cast<NavigationControllerBase*>(controller))
        content = navigation->preferredContentSize(this);
    else if (ViewControlling* presented = viewControlling(controller))
        content = presented->preferredContentSize(this);
    platform::Sheet* sheet = platform::Sheet::present(controller, this, content.value_or(QSize()));
    if (!sheet)
        return;
    setPresentation(controller, presentingViewController());
    if (ViewControlling* presented = viewControlling(controller))
        presented->setPresentation(nullptr, this);
    QPointer<ViewControllerBase> guard(this);
    // A sheet can also go away without dismiss(), so its destruction clears the presented pointer
    // and keeps the presenting one.
    connect(sheet, &QObject::destroyed, this, [guard] {
        if (guard)
            guard->setPresentation(nullptr, guard->presentingViewController());
    });
}

void ViewControllerBase::dismiss(bool)
{
    // With A presenting B, a call on A closes B's window. A call on B, which presents nothing
    // itself, clears A's pointer and closes B's own window. The window comparisons keep a screen
    // that shares the other's window from closing it.
    if (QWidget* presented = presentedViewController()) {
        if (QWidget* window = presented->window(); window && window != this->window())
            window->close();
        setPresentation(nullptr, presentingViewController());
        return;
    }
    if (QWidget* presenter = presentingViewController()) {
        if (ViewControlling* controlling = viewControlling(presenter))
            controlling->setPresentation(nullptr, controlling->presentingViewController());
        if (QWidget* own = window(); own && own != presenter->window())
            own->close();
    }
}

CollectionViewControllerBase::CollectionViewControllerBase(QWidget* parent) : ViewControllerBase(parent)
{
    // With this off the list does not count as an eligible container either, so a screen nested in
    // it can still lift its own inset.
    setAdjustsSafeAreaInsetForKeyboard(false);
}

} // namespace pantry
