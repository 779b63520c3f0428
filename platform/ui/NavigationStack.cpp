/*
 * Shows one page at a time under a bar and slides between pages on the way forward and back.
 * Pushing, popping and replacing pages first change the page list, then run a transition, and
 * every transition ends in settle, which shows the top page and hides the rest. The user's ways
 * back, by button, key, mouse or wheel, go through goBack, while a drag or swipe with the card
 * transition moves pictures of two pages and changes the list only once it completes. A new
 * transition finishes the running one first, since both work on the same pages.
 */
#include "platform/ui/NavigationStack.h"

#include "platform/ui/Animator.h"
#include "platform/ui/CardTransition.h"
#include "platform/ui/Mirror.h"
#include "platform/ui/PointerPan.h"
#include "platform/ui/Symbols.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QShortcut>
#include <QToolButton>
#include <QVBoxLayout>
#include <QWheelEvent>

namespace platform {

namespace {
constexpr int barHeight = 44;
// How far a horizontal swipe must go before it counts as going back.
constexpr double swipeThreshold = 120;
} // namespace

NavigationBar::NavigationBar(QWidget* parent)
    : QWidget(parent),
      back_(new QToolButton(this)),
      title_(new QLabel(this)),
      largeTitle_(new QLabel(this)),
      leading_(new QHBoxLayout),
      trailing_(new QHBoxLayout),
      row_(new QHBoxLayout)
{
    setAttribute(Qt::WA_StyledBackground, false);
    back_->setAutoRaise(true);
    back_->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    back_->setCursor(Qt::PointingHandCursor);
    back_->setObjectName(QStringLiteral("back"));
    back_->hide();
    connect(back_, &QToolButton::clicked, this, &NavigationBar::backRequested);
    title_->setAlignment(Qt::AlignCenter);
    title_->setTextFormat(Qt::PlainText);
    largeTitle_->setTextFormat(Qt::PlainText);
    alignLeading(largeTitle_);
    largeTitle_->hide();
    leading_->setSpacing(8);
    trailing_->setSpacing(8);

    auto* top = new QWidget(this);
    top->setFixedHeight(barHeight);
    row_->setContentsMargins(8, 0, 8, 0);
    row_->addWidget(back_);
    row_->addLayout(leading_);
    row_->addWidget(title_, 1);
    row_->addLayout(trailing_);
    top->setLayout(row_);

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(top);
    column->addWidget(largeTitle_);
}

void NavigationBar::setTitle(const QString& title)
{
    title_->setText(title);
    largeTitle_->setText(title);
    title_->setVisible(!titleView_ && !largeTitle_->isVisible());
}

QString NavigationBar::title() const
{
    // The large label is read because it holds the title at all times; the small one is blanked
    // while the large title shows.
    return largeTitle_->text();
}

void NavigationBar::setBackTitle(const QString& title, bool shown)
{
    back_->setText(title);
    back_->setVisible(shown);
}

bool NavigationBar::isBackButtonShown() const
{
    // Asks for the hidden flag, not for visibility: a button meant to show counts as shown even
    // while the bar itself is not on screen.
    return !back_->isHidden();
}

void NavigationBar::setLargeTitleShown(bool shown)
{
    largeTitle_->setVisible(shown);
    // The small label is emptied and not hidden for the large title, because its stretch in the
    // row keeps the trailing widgets at the far edge.
    title_->setText(shown ? QString() : largeTitle_->text());
    title_->setVisible(!titleView_);
}

bool NavigationBar::isLargeTitleShown() const
{
    return !largeTitle_->isHidden();
}

// Gives borrowed widgets back, hidden, to the parents they had before the bar took them, so they
// outlive the bar. Those whose owner is gone or stands above the bar are left alone, as are those
// that another bar has since taken.
NavigationBar::~NavigationBar()
{
    for (auto it = owners_.cbegin(); it != owners_.cend(); ++it) {
        // Children still in the bar are deleted by the base class after owners_ is gone; a handler
        // left connected would then reach into a destroyed map.
        disconnect(it.key(), &QObject::destroyed, this, nullptr);
        QWidget* owner = it.value();
        if (!owner || owner->isAncestorOf(this) || it.key()->parentWidget() == owner)
            continue;
        if (isAncestorOf(it.key())) {
            it.key()->hide();
            it.key()->setParent(owner);
        }
    }
}

void NavigationBar::replace(QHBoxLayout* layout, const QList<QWidget*>& widgets)
{
    // A widget that stays is not hidden on the way: hidden, it would hand the keyboard on to the
    // next widget, as a bar button chosen from its own menu did to the list's search.
    while (QLayoutItem* item = layout->takeAt(0)) {
        if (QWidget* widget = item->widget(); widget && !widgets.contains(widget))
            widget->hide();
        // takeAt hands the layout item to the caller, so it is freed here. The widget it pointed
        // to is not deleted with it and stays a hidden child of the bar.
        delete item;
    }
    for (QWidget* widget : widgets) {
        // Must come before addWidget, which gives the widget a new parent and so loses the one to
        // remember.
        adopt(widget);
        layout->addWidget(widget);
        widget->show();
    }
}

// Records the parent a widget had before it first entered a bar. The search climbs all ancestors
// because the widgets sit in an inner row and not directly in the bar. One that comes from another
// bar takes over the owner noted there, so it later returns to its real owner and not to that bar.
void NavigationBar::adopt(QWidget* widget)
{
    QWidget* owner = widget->parentWidget();
    for (QWidget* above = owner; above; above = above->parentWidget())
        if (auto* other = qobject_cast<NavigationBar*>(above)) {
            owner = other->owners_.value(widget);
            break;
        }
    if (owner && owner != this && !owners_.contains(widget)) {
        owners_.insert(widget, owner);
        connect(widget, &QObject::destroyed, this, [this, widget] { owners_.remove(widget); });
    }
}

void NavigationBar::setTitleView(QWidget* view)
{
    // The same view is skipped only while it is still inside this bar; if another bar has taken it
    // in the meantime, it is fetched back.
    if (view == titleView_ && (!view || isAncestorOf(view)))
        return;
    // A view that has moved to another bar must not be hidden here, where it is showing now.
    if (titleView_ && isAncestorOf(titleView_)) {
        row_->removeWidget(titleView_);
        titleView_->hide();
    }
    titleView_ = view;
    if (view) {
        adopt(view);
        // The view takes the small title's place in the row with the same stretch, and the title
        // is hidden below, so the space is not shared between them.
        row_->insertWidget(row_->indexOf(title_), view, 1);
        view->show();
    }
    title_->setVisible(!view && !largeTitle_->isVisible());
}

void NavigationBar::setLeadingWidgets(const QList<QWidget*>& widgets)
{
    replace(leading_, widgets);
}

void NavigationBar::setTrailingWidgets(const QList<QWidget*>& widgets)
{
    replace(trailing_, widgets);
}

void NavigationBar::setOpaque(bool opaque, const QColor& fill, const QColor& hairline, int hairlineInset)
{
    opaque_ = opaque;
    fill_ = fill;
    hairline_ = hairline;
    hairlineInset_ = hairlineInset;
    update();
}

void NavigationBar::setColors(const QColor& text, const QColor& tint, const QColor& translucentFill)
{
    QPalette palette = this->palette();
    palette.setColor(QPalette::WindowText, text);
    palette.setColor(QPalette::ButtonText, tint);
    title_->setPalette(palette);
    largeTitle_->setPalette(palette);
    QPalette backPalette = back_->palette();
    backPalette.setColor(QPalette::ButtonText, tint);
    back_->setPalette(backPalette);
    tint_ = tint;
    translucent_ = translucentFill;
    applyTint();
    update();
}

// The icon is a pixmap with the colour painted in, so a palette change alone does not recolour it
// and it is made anew for each tint. Without a valid tint the palette's button text colour serves.
// The chevron is turned for a right-to-left layout.
void NavigationBar::applyTint()
{
    back_->setIcon(Symbols::pixmap(Mirror(this, rect()).symbol(QStringLiteral("chevron.left")), 18,
                                   tint_.isValid() ? tint_ : palette().color(QPalette::ButtonText),
                                   devicePixelRatioF()));
}

void NavigationBar::setTitleFonts(const QFont& title, const QFont& largeTitle, double largeTitleIndent)
{
    title_->setFont(title);
    QFont backFont = title;
    backFont.setWeight(QFont::Normal);
    back_->setFont(backFont);
    largeTitle_->setFont(largeTitle);
    largeTitle_->setIndent(qRound(largeTitleIndent));
    largeTitle_->setContentsMargins(0, 0, 0, 6);
}

void NavigationBar::setHorizontalMargin(int margin)
{
    row_->setContentsMargins(margin, 0, margin, 0);
}

// An opaque bar paints its fill and, given a valid colour, a line one pixel high at the bottom,
// inset on both sides. Otherwise the translucent fill is used if valid, and with neither the bar
// paints nothing, leaving what lies behind it in view.
void NavigationBar::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    if (opaque_) {
        painter.fillRect(rect(), fill_);
        if (hairline_.isValid())
            painter.fillRect(QRectF(hairlineInset_, height() - 1, width() - 2.0 * hairlineInset_, 1), hairline_);
    } else if (translucent_.isValid()) {
        painter.fillRect(rect(), translucent_);
    }
}

NavigationStack::NavigationStack(QWidget* parent)
    : QWidget(parent), bar_(new NavigationBar(this)), content_(new QWidget(this))
{
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(bar_);
    column->addWidget(content_, 1);
    content_->installEventFilter(this);
    connect(bar_, &NavigationBar::backRequested, this, &NavigationStack::goBack);
    backKey_ = new QShortcut(QKeySequence::Back, this);
    // The key works only while the focus is within this stack, so stacks side by side do not
    // compete for it.
    backKey_->setContext(Qt::WidgetWithChildrenShortcut);
    backKey_->setEnabled(false);
    connect(backKey_, &QShortcut::activated, this, &NavigationStack::goBack);
    connect(this, &NavigationStack::topPageChanged, this, [this] { backKey_->setEnabled(hasPageBelow()); });
}

NavigationStack::~NavigationStack()
{
    // The pages are children of the content widget and are deleted by the base class, after this
    // class's members. Their destroyed signals would otherwise call settle on a stack that is half
    // gone.
    for (QWidget* page : pageList())
        disconnect(page, nullptr, this, nullptr);
    if (running_)
        running_->finish();
}

// Alt must be the only modifier. The key counts as used even if goBack then declines, so it does
// not travel on to a parent.
void NavigationStack::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Left && event->modifiers() == Qt::AltModifier && hasPageBelow()) {
        goBack();
        event->accept();
        return;
    }
    QWidget::keyPressEvent(event);
}

// The pages from bottom to top, without entries that have become null.
QList<QWidget*> NavigationStack::pageList() const
{
    QList<QWidget*> list;
    for (const auto& page : pages_) {
        if (page)
            list.append(page);
    }
    return list;
}

QWidget* NavigationStack::topPage() const
{
    for (auto it = pages_.crbegin(); it != pages_.crend(); ++it) {
        if (*it)
            return *it;
    }
    return nullptr;
}

// A card held by a drag or swipe counts too, although no animator runs yet. This keeps a second
// gesture from starting and a resize from settling the pages underneath.
bool NavigationStack::isTransitioning() const
{
    return (running_ && running_->isRunning()) || swipeCard_;
}

void NavigationStack::setCardTransition(double cornerRadius, double scale)
{
    card_ = true;
    cornerRadius_ = cornerRadius;
    cardScale_ = scale;
    // A later call only changes the corner radius and the scale; the pan and its handlers are made
    // once.
    if (pointerPan_)
        return;
    pointerPan_ = new PointerPan(this);
    pointerPan_->begin = [this](const BackGesture& gesture) { return beginCardPan(gesture); };
    pointerPan_->changed = [this](QPointF translation) { followCardPan(translation.x()); };
    pointerPan_->ended = [this](QPointF translation, QPointF velocity) { endCardPan(translation.x(), velocity.x()); };
    pointerPan_->cancelled = [this] { settleCardPan(false); };
}

void NavigationStack::setBarHidden(bool hidden)
{
    bar_->setHidden(hidden);
}

QSize NavigationStack::sizeHint() const
{
    const QWidget* top = topPage();
    // A widget without a size hint reports -1 by -1. Raised to zero, such a page under a bar 44
    // high gives 44 in all, not 43.
    const QSize page = top ? top->sizeHint().expandedTo(QSize(0, 0)) : QSize(0, 0);
    const QSize bar = bar_->isHidden() ? QSize(0, 0) : bar_->sizeHint().expandedTo(QSize(0, 0));
    return {qMax(page.width(), bar.width()), page.height() + bar.height()};
}

// The movement must go right at least as far as it goes up or down: (30, -20) may begin, (20, 30)
// and (-30, 5) may not. The caller's filter is asked last, once all other conditions hold.
bool NavigationStack::shouldBeginBack(const BackGesture& gesture) const
{
    if (isTransitioning())
        return false;
    if (!backGestureEnabled_ || pageList().size() < 2)
        return false;
    // Back goes to the right, and what does its own work with a drag keeps it.
    if (gesture.overDragTarget || gesture.translation.x() < qAbs(gesture.translation.y()))
        return false;
    return !backGestureFilter || backGestureFilter(gesture);
}

void NavigationStack::push(QWidget* page, bool animated)
{
    if (!page || pageList().contains(page))
        return;
    if (running_)
        running_->finish();
    // Read before the new page is appended, after which topPage would return the new one.
    QWidget* from = topPage();
    page->setParent(content_);
    // Lets the stack see the mouse's back button released over the page.
    page->installEventFilter(this);
    pages_.append(page);
    connect(page, &QObject::destroyed, this, [this] { settle(); });
    transition(from, page, true, animated, {});
    emit topPageChanged(page);
}

// The last remaining page is never popped. The page returned stays a child of the content widget
// until the transition is over; it then has no parent, and pageRemoved tells that it is the
// receiver's to keep or delete.
QWidget* NavigationStack::pop(bool animated)
{
    const QList<QWidget*> list = pageList();
    if (list.size() < 2)
        return nullptr;
    if (running_)
        running_->finish();
    QWidget* page = list.last();
    QWidget* below = list[list.size() - 2];
    pages_.removeAll(page);
    leaving_ = page;
    transition(page, below, false, animated, [this, page] {
        if (leaving_ == page)
            leaving_.clear();
        page->hide();
        page->setParent(nullptr);
        emit pageRemoved(page);
    });
    // Without animation the completion has already run, so pageRemoved comes before this signal;
    // with animation it comes after.
    emit topPageChanged(below);
    return page;
}

// Takes out the pages between root and top without showing them, then pops the top one. From A, B,
// C, D it removes B and C, slides D off A and returns B, C, D. With the root alone it returns an
// empty list.
QList<QWidget*> NavigationStack::popToRoot(bool animated)
{
    QList<QWidget*> removed;
    QList<QWidget*> list = pageList();
    while (list.size() > 2) {
        QWidget* page = list.takeAt(1);
        pages_.removeAll(page);
        page->hide();
        page->setParent(nullptr);
        emit pageRemoved(page);
        removed.append(page);
    }
    if (QWidget* last = pop(animated))
        removed.append(last);
    return removed;
}

void NavigationStack::setPages(const QList<QWidget*>& pages, bool animated)
{
    if (running_)
        running_->finish();
    QWidget* from = topPage();
    for (QWidget* old : pageList()) {
        if (!pages.contains(old)) {
            pages_.removeAll(old);
            old->hide();
            old->setParent(nullptr);
            emit pageRemoved(old);
        }
    }
    pages_.clear();
    for (QWidget* page : pages) {
        // A page already in the stack keeps its event filter and its connection; connecting again
        // would call settle twice when it is destroyed.
        if (page->parentWidget() != content_) {
            page->setParent(content_);
            page->installEventFilter(this);
            connect(page, &QObject::destroyed, this, [this] { settle(); });
        }
        pages_.append(page);
    }
    QWidget* to = topPage();
    if (to != from) {
        // An old top page that is not in the new list has been hidden and detached above, so null
        // is passed and the change happens at once. It slides only if the old top stays in the
        // list.
        transition(from && pages.contains(from) ? from : nullptr, to, true, animated, {});
        emit topPageChanged(to);
    } else {
        // The top page is the same, but pages may have come or gone beneath it: new ones need
        // hiding and the back key its new state.
        settle();
    }
}

// Works at any depth and without a transition. Unlike pop it also takes the last page, and
// topPageChanged then carries null.
void NavigationStack::remove(QWidget* page)
{
    if (!pageList().contains(page))
        return;
    const bool wasTop = page == topPage();
    pages_.removeAll(page);
    page->hide();
    page->setParent(nullptr);
    emit pageRemoved(page);
    settle();
    if (wasTop)
        emit topPageChanged(topPage());
}

// The user's way back: it does nothing during a transition and asks mayGoBack, which may refuse. A
// direct call to pop skips both checks.
void NavigationStack::goBack()
{
    if (!isTransitioning() && hasPageBelow() && (!mayGoBack || mayGoBack()))
        pop(true);
}

// The upper page travels the full width and the lower one 0.3 of it. At width 400 and progress
// 0.5, going forward, the old page stands at -60 and the new one at 200; going back at 0.5, the
// page below is at -60 and the leaving one at 200. The upper page is raised so that it covers the
// other.
void NavigationStack::layoutPages(double progress, QWidget* from, QWidget* to, bool forward)
{
    const int w = content_->width();
    const QRect full(0, 0, w, content_->height());
    if (forward) {
        if (from)
            from->setGeometry(full.translated(-qRound(w * 0.3 * progress), 0));
        if (to) {
            to->setGeometry(full.translated(qRound(w * (1 - progress)), 0));
            to->raise();
        }
    } else {
        if (to)
            to->setGeometry(full.translated(-qRound(w * 0.3 * (1 - progress)), 0));
        if (from) {
            from->setGeometry(full.translated(qRound(w * progress), 0));
            from->raise();
        }
    }
}

void NavigationStack::transition(QWidget* from, QWidget* to, bool forward, bool animated, std::function<void()> done)
{
    if (to)
        to->show();
    // With nothing to slide between, or nobody to see it, the end state is reached within this
    // call, including the completion.
    if (!animated || !from || !to || !isVisible()) {
        if (done)
            done();
        settle();
        return;
    }
    if (card_) {
        // The upper page is the card: the new one on a push, the leaving one on a pop. Progress 1
        // means the card lies fully over the page below, 0 that it is gone.
        auto* view = forward ? makeCard(from, to) : makeCard(to, from);
        view->setProgress(forward ? 0 : 1);
        animateCard(view, forward ? 1 : 0, std::move(done));
        return;
    }
    from->show();
    layoutPages(0, from, to, forward);
    auto* animator = new Animator(0.35, 1.0, this);
    // Guarded pointers, because a page may be destroyed while the animation still runs;
    // layoutPages skips a null page.
    animator->addAnimations([this, from = QPointer<QWidget>(from), to = QPointer<QWidget>(to), forward](double p) {
        layoutPages(p, from, to, forward);
    });
    animator->addCompletion([this, done](bool) {
        if (done)
            done();
        settle();
    });
    running_ = animator;
    animator->start();
}

// Covers the content with a view made from still pictures of both pages. Both are brought to full
// size before they are grabbed, so the pictures fit the view, and the view is raised last to lie
// over the live pages.
CardTransitionView* NavigationStack::makeCard(QWidget* below, QWidget* card)
{
    const QRect full(0, 0, content_->width(), content_->height());
    for (QWidget* page : {below, card}) {
        page->setGeometry(full);
        page->show();
    }
    auto* view = new CardTransitionView(below->grab(), card->grab(), cornerRadius_, cardScale_, content_);
    view->setGeometry(full);
    view->show();
    view->raise();
    return view;
}

void NavigationStack::animateCard(CardTransitionView* view, double end, std::function<void()> done)
{
    // Starts from where the card is now, so a released card goes on without a jump: let go at 0.4
    // and heading for 0, it stands at 0.2 halfway.
    const double start = view->progress();
    auto* animator = new Animator(cardDuration, 1.0, this);
    animator->addAnimations([view = QPointer<CardTransitionView>(view), start, end](double p) {
        if (view)
            view->setProgress(start + (end - start) * p);
    });
    animator->addCompletion([this, view = QPointer<CardTransitionView>(view), done](bool) {
        delete view.data();
        if (done)
            done();
        settle();
    });
    running_ = animator;
    animator->start();
}

// Tells whether the wheel event was used. The card is created by the first mostly horizontal
// event; an end or momentum event cannot start one, so the run-out of an earlier swipe does not
// begin another. wheelEvent calls this only with card_ set, which setCardTransition does together
// with making pointerPan_.
bool NavigationStack::followSwipe(QWheelEvent* event, const QPoint& delta)
{
    if (pointerPan_->isPanning())
        return false;
    if (!swipeCard_) {
        if (event->phase() == Qt::ScrollEnd || event->phase() == Qt::ScrollMomentum ||
            qAbs(delta.x()) <= qAbs(delta.y()) || !beginCardPan({event->position().toPoint(), delta}))
            return false;
        swipeTravel_ = 0;
        swipeVelocity_ = 0;
        swipeClock_.start();
    }
    if (event->phase() == Qt::ScrollEnd) {
        endCardPan(swipeTravel_, swipeVelocity_);
        return true;
    }
    // At least one millisecond, so that two events in the same instant do not divide by zero. A
    // step of 12 after 16 ms gives a velocity of 750 per second.
    const double seconds = qMax<qint64>(1, swipeClock_.restart()) / 1000.0;
    swipeTravel_ += delta.x();
    swipeVelocity_ = delta.x() / seconds;
    followCardPan(swipeTravel_);
    return true;
}

bool NavigationStack::beginCardPan(const BackGesture& gesture)
{
    if (!shouldBeginBack(gesture))
        return false;
    const QList<QWidget*> list = pageList();
    // shouldBeginBack has made sure of at least two pages, so the index is valid. The page list
    // stays as it is until the gesture completes.
    swipeCard_ = makeCard(list[list.size() - 2], list.last());
    swipeCard_->setProgress(1);
    return true;
}

void NavigationStack::followCardPan(double travel)
{
    if (!swipeCard_)
        return;
    const double width = qMax(1, content_->width());
    // By default the card follows the travel: 100 of a width of 400 gives 0.75, and a movement to
    // the left leaves it at 1. A swipeProgress function replaces this reckoning, bounds included.
    swipeCard_->setProgress(1.0 - (swipeProgress ? swipeProgress(travel, width) : qBound(0.0, travel / width, 1.0)));
}

void NavigationStack::endCardPan(double travel, double velocity)
{
    const double width = qMax(1, content_->width());
    // Without a swipeCompletes function only the distance decides, from half the width on; the
    // velocity matters to that function alone.
    settleCardPan(swipeCompletes ? swipeCompletes(travel, velocity, width) : travel >= width / 2);
}

void NavigationStack::settleCardPan(bool goes)
{
    CardTransitionView* view = swipeCard_;
    if (!view)
        return;
    // Cleared before the animation, so that no further event can move or settle this card; from
    // here on running_ marks the transition.
    swipeCard_.clear();
    animateCard(view, goes ? 0 : 1, [this, goes] {
        // This runs in the animator's own completion. Left set, running_ would make pop call
        // finish on the very animator that is just completing.
        running_.clear();
        if (goes)
            pop(false);
    });
}

// Brings pages, geometry and back key in line with the page list, whatever was shown before, so it
// may be called repeatedly. A popped page is no longer in the list and is not touched here.
void NavigationStack::settle()
{
    backKey_->setEnabled(hasPageBelow());
    QWidget* top = topPage();
    for (QWidget* page : pageList()) {
        if (page == top) {
            page->setGeometry(0, 0, content_->width(), content_->height());
            page->show();
            page->raise();
        } else {
            page->hide();
        }
    }
}

void NavigationStack::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    // During a transition the new size waits: the settle at its end lays the top page out in it.
    if (!isTransitioning())
        settle();
}

bool NavigationStack::eventFilter(QObject* watched, QEvent* event)
{
    // The content can change size while the stack does not, as when the bar is hidden or its large
    // title appears, so its own resize is watched as well.
    if (watched == content_ && event->type() == QEvent::Resize && !isTransitioning())
        settle();
    if (watched != content_ && event->type() == QEvent::MouseButtonRelease &&
        static_cast<QMouseEvent*>(event)->button() == Qt::BackButton && hasPageBelow()) {
        goBack();
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

void NavigationStack::mousePressEvent(QMouseEvent* event)
{
    // The press is only claimed, so that it does not pass to a parent; going back waits for the
    // release.
    if (event->button() == Qt::BackButton && hasPageBelow()) {
        event->accept();
        return;
    }
    QWidget::mousePressEvent(event);
}

void NavigationStack::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() == Qt::BackButton && hasPageBelow()) {
        goBack();
        event->accept();
        return;
    }
    QWidget::mouseReleaseEvent(event);
}

void NavigationStack::wheelEvent(QWheelEvent* event)
{
    // Pixel steps are preferred; a device that reports none gives its wheel angle instead.
    const QPoint delta = event->pixelDelta().isNull() ? event->angleDelta() : event->pixelDelta();
    if (card_ && event->phase() != Qt::NoScrollPhase) {
        if (followSwipe(event, delta))
            event->accept();
        else
            QWidget::wheelEvent(event);
        return;
    }
    if (qAbs(delta.x()) <= qAbs(delta.y()) || !shouldBeginBack({event->position().toPoint(), delta})) {
        swipe_ = 0;
        QWidget::wheelEvent(event);
        return;
    }
    // Steps add up until the threshold: 50, 50 and 30 make 130, which goes back once and starts
    // again from zero. A mostly vertical, leftward or refused step resets the sum, so scattered
    // small movements do not add up to a way back.
    swipe_ += delta.x();
    if (swipe_ >= swipeThreshold) {
        swipe_ = 0;
        goBack();
    }
    event->accept();
}

} // namespace platform
