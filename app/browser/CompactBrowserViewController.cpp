/*
 * Shows the browser and the recipe side by side in pages_ and moves both by one number, browserX_,
 * the x of the browser page. Swipes, wheel scrolls, drags and the screens' own buttons all come
 * down to layoutPages, which places the pages and then matches the titles to them. current_ is the
 * page to rest on, so it can differ from what is drawn while a swipe or an animation runs. Both
 * screens are borrowed: installPages takes them with their title views, and detach hands them back
 * before the pager goes.
 */
#include "app/browser/CompactBrowserViewController.h"

#include "app/browser/BrowserSearchBar.h"
#include "app/browser/BrowserViewController.h"
#include "app/library/RecipeController.h"
#include "framework/ui/Color.h"
#include "platform/ui/Animator.h"

#include <QApplication>
#include <QDragEnterEvent>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QWheelEvent>
#include <cmath>

namespace nimo {

namespace {

// The pages settle as the rest of the browser's chrome moves.
constexpr double settleSeconds = 0.5;
constexpr double settleDamping = 1.0;
// A sideways scroll that pauses this long has ended: wheels and most touchpads send no end.
constexpr int wheelPauseMs = 120;

} // namespace

// The titles move half as fast as the pages and fade by the share of the browser page still in
// view. With a width of 400 and the page at -100, that share is 0.75: the browser title stands at
// -50 with opacity 0.75, the recipe title at 150 with 0.25.
CompactBrowserViewController::TitleLayout CompactBrowserViewController::titleLayout(double browserPageX, double width)
{
    TitleLayout layout;
    // A pager without a width gets the default layout, the browser's title alone, and the division
    // below is avoided.
    if (width <= 0)
        return layout;
    double hidden = 0;
    if (browserPageX < 0) {
        // A drag beyond the recipe page, say to -450 of 400, would give a negative share; the
        // clamp keeps the opacities between 0 and 1.
        const double visible = std::clamp((width + browserPageX) / width, 0.0, 1.0);
        layout.browserAlpha = visible;
        layout.browserX = -0.5 * (1 - visible) * width;
        hidden = 1 - visible;
    }
    layout.recipeAlpha = hidden;
    const double recipePageX = browserPageX + width;
    layout.recipeX = recipePageX <= 0 ? 0 : 0.5 * (1 - hidden) * width;
    return layout;
}

CompactBrowserViewController::Page CompactBrowserViewController::settledPage(Page current, double velocity)
{
    if (velocity > 0)
        return Page::browser;
    if (velocity < 0)
        return Page::recipe;
    return current;
}

CompactBrowserViewController::CompactBrowserViewController(BrowserViewController* browser, RecipeController* recipe,
                                                           QWidget* parent)
    : pantry::ViewControllerBase(parent),
      browser_(browser),
      recipe_(recipe),
      bar_(new QWidget(this)),
      browserBar_(new QWidget(bar_)),
      recipeBar_(new QWidget(bar_)),
      browserFade_(new QGraphicsOpacityEffect(browserBar_)),
      recipeFade_(new QGraphicsOpacityEffect(recipeBar_)),
      pages_(new QWidget(this))
{
    setObjectName(QStringLiteral("CompactBrowserViewController"));
    setAdjustsSafeAreaInsetForKeyboard(false);
    // Qt sends drag events to widgets that accept drops, so dragEnterEvent needs this although the
    // pager takes no drop itself.
    setAcceptDrops(true);
    browserBar_->setGraphicsEffect(browserFade_);
    recipeBar_->setGraphicsEffect(recipeFade_);
    for (QWidget* container : {browserBar_, recipeBar_})
        (new QHBoxLayout(container))->setContentsMargins(0, 0, 0, 0);
    // A page dragged past its end leaves a strip uncovered: at x = 50 the left 50 pixels show this
    // background.
    pages_->setAutoFillBackground(true);
    pantry::setPaletteColor(pages_, QPalette::Window, pantry::Color::background());
    wheelEnd_.setSingleShot(true);
    wheelEnd_.setInterval(wheelPauseMs);
    // wheelPan restarts the timer with each event that carries no end, so it fires after a pause
    // and ends the swipe with the last velocity measured.
    connect(&wheelEnd_, &QTimer::timeout, this, [this] {
        if (panning_)
            panEnded(wheelVelocity_);
    });
    installPages();
}

CompactBrowserViewController::~CompactBrowserViewController()
{
    // The screens are children of pages_ and would be deleted with the pager if they were not
    // handed back.
    detach();
}

void CompactBrowserViewController::installPages()
{
    for (QWidget* screen : {static_cast<QWidget*>(browser_.data()), static_cast<QWidget*>(recipe_.data())}) {
        if (!screen || screen->parentWidget() == pages_)
            continue;
        screen->setParent(pages_);
        // Swipes reach the pager from anywhere on the pages, before the page itself scrolls.
        screen->installEventFilter(this);
        // The inner widgets need the filter too, because a wheel event goes first to the innermost
        // widget under the pointer, which may use it up.
        for (QWidget* inner : screen->findChildren<QWidget*>())
            inner->installEventFilter(this);
        screen->show();
    }
    if (browser_) {
        // The browser can outlive the pager, so its callback holds a QPointer and not a bare this.
        browser_->showRecipe = [self = QPointer<CompactBrowserViewController>(this)] {
            if (self)
                self->turnTo(Page::recipe, true);
        };
        // The address field is the browser page's title, in the bar over both pages.
        browserTitle_ = browser_->takeTitleView();
        borrowTitle(browserTitle_, browserBar_);
    }
    if (recipe_) {
        recipe_->showBrowserPage = [self = QPointer<CompactBrowserViewController>(this)] {
            if (self)
                self->turnTo(Page::browser, true);
        };
        // The recipe screen's bar (its mode, its menu, Cancel and Save) is the recipe page's title.
        recipeTitle_ = recipe_->barView();
        borrowTitle(recipeTitle_, recipeBar_);
    }
    layoutPages(restingX(current_));
}

void CompactBrowserViewController::borrowTitle(QWidget* title, QWidget* container)
{
    // A title already in place is left alone, so that installPages can run again on each
    // appearance.
    if (!title || title->parentWidget() == container)
        return;
    title->setParent(container);
    container->layout()->addWidget(title);
    // Changing a widget's parent hides it, so it has to be shown again.
    title->show();
}

// A screen that no longer sits in pages_ has been taken by another container and is left as it is,
// callbacks included.
void CompactBrowserViewController::detach()
{
    // The address field goes home first, so that it leaves with the rest of its screen.
    if (browser_ && browser_->parentWidget() == pages_) {
        browser_->showRecipe = nullptr;
        browser_->restoreTitleView();
    }
    // The recipe's bar goes back to its screen, for the navigation bar that shows it next.
    if (recipe_ && recipe_->parentWidget() == pages_) {
        recipe_->showBrowserPage = nullptr;
        if (recipeTitle_ && recipeTitle_->parentWidget() == recipeBar_) {
            recipeTitle_->hide();
            recipeTitle_->setParent(recipe_);
        }
    }
    for (QWidget* screen : {static_cast<QWidget*>(browser_.data()), static_cast<QWidget*>(recipe_.data())}) {
        if (!screen || screen->parentWidget() != pages_)
            continue;
        // The recipe's bar is back under its screen by now, so the filters come off its widgets as
        // well.
        screen->removeEventFilter(this);
        for (QWidget* inner : screen->findChildren<QWidget*>())
            inner->removeEventFilter(this);
        // Without a parent a widget is a window of its own, so it stays hidden until someone
        // places it.
        screen->hide();
        screen->setParent(nullptr);
    }
    browserTitle_ = nullptr;
    recipeTitle_ = nullptr;
}

void CompactBrowserViewController::viewWillAppear(bool animated)
{
    pantry::ViewControllerBase::viewWillAppear(animated);
    installPages();
}

void CompactBrowserViewController::showBrowser()
{
    turnTo(Page::browser, true);
}

void CompactBrowserViewController::showRecipe()
{
    turnTo(Page::recipe, true);
}

void CompactBrowserViewController::turnTo(Page page, bool animated)
{
    // Set before the pages move, so that a resize or a call to current() during the animation
    // already goes by the target page.
    current_ = page;
    if (animated)
        settle(restingX(page));
    else
        layoutPages(restingX(page));
    resignFirstResponders();
}

double CompactBrowserViewController::restingX(Page page) const
{
    return page == Page::browser ? 0 : -pages_->width();
}

QRect CompactBrowserViewController::browserFrame() const
{
    return browser_ ? browser_->geometry() : QRect();
}

QRect CompactBrowserViewController::recipeFrame() const
{
    return recipe_ ? recipe_->geometry() : QRect();
}

void CompactBrowserViewController::layoutPages(double browserX)
{
    browserX_ = browserX;
    const int w = pages_->width();
    const int h = pages_->height();
    if (browser_ && browser_->parentWidget() == pages_)
        browser_->setGeometry(qRound(browserX), 0, w, h);
    // The recipe's x is the rounded browser x plus the width, so the pages meet without a gap: for
    // -133.4 and 400 they stand at -133 and 267.
    if (recipe_ && recipe_->parentWidget() == pages_)
        recipe_->setGeometry(qRound(browserX) + w, 0, w, h);
    updateBarItems();
}

void CompactBrowserViewController::settle(double targetX)
{
    // The way starts where the pages are drawn, not at a resting place: from -100 to -400, half
    // the progress gives -250.
    const double from = browserX_;
    auto* animator = new platform::Animator(settleSeconds, settleDamping, this);
    QPointer<CompactBrowserViewController> self(this);
    animator->addAnimations([self, from, targetX](double progress) {
        if (self)
            self->layoutPages(from + (targetX - from) * progress);
    });
    animator->start();
}

void CompactBrowserViewController::updateBarItems()
{
    const int w = bar_->width();
    const TitleLayout layout = titleLayout(browserX_, pages_->width());
    // Both containers span the whole bar and overlap, so the one with opacity 0 has to let the
    // mouse through to the other.
    browserBar_->setGeometry(qRound(layout.browserX), 0, w, barHeight);
    recipeBar_->setGeometry(qRound(layout.recipeX), 0, w, barHeight);
    browserFade_->setOpacity(layout.browserAlpha);
    recipeFade_->setOpacity(layout.recipeAlpha);
    // A title nobody can see takes no clicks.
    browserBar_->setAttribute(Qt::WA_TransparentForMouseEvents, layout.browserAlpha == 0);
    recipeBar_->setAttribute(Qt::WA_TransparentForMouseEvents, layout.recipeAlpha == 0);
}

double CompactBrowserViewController::browserTitleAlpha() const
{
    return browserFade_->opacity();
}

double CompactBrowserViewController::recipeTitleAlpha() const
{
    return recipeFade_->opacity();
}

void CompactBrowserViewController::resignFirstResponders()
{
    // Focus outside the pager is none of its business and stays where it is.
    if (QWidget* focused = QApplication::focusWidget(); focused && isAncestorOf(focused))
        focused->clearFocus();
    updateBarItems();
}

bool CompactBrowserViewController::panMayBegin() const
{
    // While the address field lists its suggestions, a swipe is theirs.
    return !(browser_ && browser_->isShowingSuggestions());
}

void CompactBrowserViewController::panBegan()
{
    panning_ = true;
    // panChanged gets the distance since the start of the swipe, not since its last call, and adds
    // it to this fixed value: from -400, a translation of 150 gives -250.
    panStartX_ = browserX_;
    resignFirstResponders();
}

void CompactBrowserViewController::panChanged(double translation)
{
    if (panning_)
        layoutPages(panStartX_ + translation);
}

void CompactBrowserViewController::panEnded(double velocity)
{
    if (!panning_)
        return;
    panning_ = false;
    current_ = settledPage(current_, velocity);
    settle(restingX(current_));
}

void CompactBrowserViewController::panCancelled()
{
    // Unlike panEnded this leaves current_ alone, so the pages return to where they rested.
    if (!panning_)
        return;
    panning_ = false;
    settle(restingX(current_));
}

void CompactBrowserViewController::wheelPan(QWheelEvent* event)
{
    const QPoint pixels = event->pixelDelta();
    // Without a pixel delta half the angle delta stands in: a sideways step of 120 moves the pages
    // by 60 pixels.
    const double dx = pixels.isNull() ? event->angleDelta().x() / 2.0 : pixels.x();
    if (!panning_) {
        if (!panMayBegin())
            return;
        panBegan();
        wheelTranslation_ = 0;
        wheelClock_.start();
    }
    // At least 1 ms is counted, since the clock has only just started on the first event and the
    // time is a divisor below. 12 pixels in 16 ms give 750 pixels per second.
    const double seconds = std::max(wheelClock_.restart(), qint64(1)) / 1000.0;
    wheelTranslation_ += dx;
    wheelVelocity_ = dx / seconds;
    panChanged(wheelTranslation_);
    // A device that reports its end settles the pages at once; the others wait for the timer.
    if (event->phase() == Qt::ScrollEnd) {
        wheelEnd_.stop();
        panEnded(wheelVelocity_);
    } else {
        wheelEnd_.start();
    }
}

bool CompactBrowserViewController::eventFilter(QObject* watched, QEvent* event)
{
    auto* widget = qobject_cast<QWidget*>(watched);
    if (!widget)
        return false;
    if (event->type() == QEvent::Wheel) {
        auto* wheel = static_cast<QWheelEvent*>(event);
        // Once a swipe runs, a steeper event still belongs to it: a delta of (3, 5) scrolls the
        // page at rest but moves the pages during a swipe.
        const QPoint delta = wheel->pixelDelta().isNull() ? wheel->angleDelta() : wheel->pixelDelta();
        // A sideways scroll drags the pages; an upright one scrolls the page as ever.
        if (std::abs(delta.x()) > std::abs(delta.y()) || (panning_ && delta.x() != 0)) {
            wheelPan(wheel);
            return true;
        }
    } else if (event->type() == QEvent::DragEnter && current_ == Page::browser) {
        // Whatever is dragged over the page turns to the recipe, which may take it.
        turnTo(Page::recipe, true);
    } else if (event->type() == QEvent::ChildAdded) {
        // The web page's own widgets come and go; they swipe as the rest does.
        auto* added = static_cast<QChildEvent*>(event)->child();
        // The child may still be under construction when this event comes, so it is asked for its
        // widget flag and not cast to a class.
        if (added->isWidgetType())
            added->installEventFilter(this);
    }
    return false;
}

void CompactBrowserViewController::dragEnterEvent(QDragEnterEvent* event)
{
    if (current_ == Page::browser)
        turnTo(Page::recipe, true);
    event->ignore();
}

void CompactBrowserViewController::resizeEvent(QResizeEvent* event)
{
    pantry::ViewControllerBase::resizeEvent(event);
    bar_->setGeometry(0, 0, width(), barHeight);
    pages_->setGeometry(0, barHeight, width(), height() - barHeight);
    // A swipe in progress keeps its position; at rest the recipe's x depends on the width and is
    // worked out anew.
    if (!panning_)
        layoutPages(restingX(current_));
}

} // namespace nimo
