#include "framework/ui/ScrollView.h"

#include "framework/ui/Controls.h"
#include "framework/ui/ImagesView.h"
#include "framework/ui/View.h"
#include "platform/ui/Animator.h"
#include "platform/ui/Mirror.h"

#include <QCoreApplication>
#include <QKeyEvent>
#include <QLayout>
#include <QMouseEvent>
#include <QScrollBar>
#include <QWheelEvent>

namespace pantry {

HorizontalScrollViewBase::HorizontalScrollViewBase(QWidget* parent) : QScrollArea(parent)
{
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setWidgetResizable(false);
    setFocusPolicy(Qt::StrongFocus);
    wheelEnd_.setSingleShot(true);
    wheelEnd_.setInterval(140);
    connect(&wheelEnd_, &QTimer::timeout, this, &HorizontalScrollViewBase::endDragging);
}

void HorizontalScrollViewBase::installDocumentView(QWidget* documentView)
{
    document_ = documentView;
    setWidget(documentView);
    documentView->resize(documentView->width(), viewport()->height());
}

int HorizontalScrollViewBase::snapOffset(int viewX, int documentWidth, int visibleWidth)
{
    return qMax(0, qMin(viewX, documentWidth - visibleWidth));
}

void HorizontalScrollViewBase::snapTo(QWidget* view)
{
    snappedView_ = view;
    if (document_ && view)
        setContentOffset(snapOffset(leadingX(view), document_->width(), viewport()->width()));
}

int HorizontalScrollViewBase::leadingX(const QWidget* view) const
{
    const int x = view->mapTo(document_, QPoint(0, 0)).x();
    return isRightToLeft() ? document_->width() - x - view->width() : x;
}

int HorizontalScrollViewBase::towardsLaterPages(int dx) const
{
    return isRightToLeft() ? -dx : dx;
}

QWidget* HorizontalScrollViewBase::currentPage() const
{
    const QList<QWidget*> pages = snappingViews();
    if (snappedView_ && pages.contains(snappedView_))
        return snappedView_;
    return pages.isEmpty() ? nullptr : pages.first();
}

QWidget* HorizontalScrollViewBase::previousSnappingView() const
{
    const QList<QWidget*> pages = snappingViews();
    const qsizetype at = pages.indexOf(currentPage());
    return at > 0 ? pages[at - 1] : nullptr;
}

QWidget* HorizontalScrollViewBase::nextSnappingView() const
{
    const QList<QWidget*> pages = snappingViews();
    const qsizetype at = pages.indexOf(currentPage());
    return at >= 0 && at + 1 < pages.size() ? pages[at + 1] : nullptr;
}

int HorizontalScrollViewBase::contentOffset() const
{
    return horizontalScrollBar()->value();
}

void HorizontalScrollViewBase::setContentOffset(int x)
{
    horizontalScrollBar()->setValue(x);
}

void HorizontalScrollViewBase::trackMotion(double towardsLaterPages)
{
    if (towardsLaterPages != 0)
        velocityX_ = towardsLaterPages;
}

void HorizontalScrollViewBase::endDragging()
{
    if (snappingViews().isEmpty())
        return;
    QWidget* target = velocityX_ > 0 ? nextSnappingView() : previousSnappingView();
    if (!target)
        target = currentPage();
    QPointer<QWidget> guardTarget(target);
    QPointer<HorizontalScrollViewBase> guard(this);
    QMetaObject::invokeMethod(
        this,
        [guard, guardTarget] {
            if (guard && guardTarget)
                guard->settle(guardTarget);
        },
        Qt::QueuedConnection);
}

void HorizontalScrollViewBase::settle(QWidget* target)
{
    if (settling_)
        settling_->finish();
    const int from = contentOffset();
    const int to = document_ ? snapOffset(leadingX(target), document_->width(), viewport()->width()) : from;
    QPointer<QWidget> guardTarget(target);
    settling_ = View::animate(
        0.5, 1.0, [this, from, to](double p) { setContentOffset(qRound(from + (to - from) * p)); },
        [this, guardTarget](bool) {
            snapTo(guardTarget);
            updateGeometry();
            if (ColumnStackView* column = enclosingColumnStackView(this); column && column->widget())
                column->widget()->updateGeometry();
            snapTo(guardTarget);
        },
        this);
}

void HorizontalScrollViewBase::resizeEvent(QResizeEvent* event)
{
    QScrollArea::resizeEvent(event);
    if (document_)
        document_->resize(document_->width(), viewport()->height());
    if (size() != lastSize_) {
        lastSize_ = size();
        boundsDidChange();
    }
}

void HorizontalScrollViewBase::boundsDidChange()
{
    snapTo(currentPage());
}

void HorizontalScrollViewBase::wheelEvent(QWheelEvent* event)
{
    const QPoint delta = event->pixelDelta().isNull() ? event->angleDelta() : event->pixelDelta();
    if (qAbs(delta.x()) <= qAbs(delta.y())) {
        event->ignore();
        return;
    }
    setContentOffset(contentOffset() - towardsLaterPages(delta.x()));
    trackMotion(-towardsLaterPages(delta.x()));
    event->accept();
    if (event->phase() == Qt::ScrollEnd)
        endDragging();
    else
        wheelEnd_.start();
}

void HorizontalScrollViewBase::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Right || event->key() == Qt::Key_Left) {
        trackMotion(towardsLaterPages(event->key() == Qt::Key_Right ? 1 : -1));
        endDragging();
        event->accept();
        return;
    }
    QScrollArea::keyPressEvent(event);
}

bool HorizontalScrollViewBase::viewportEvent(QEvent* event)
{
    switch (event->type()) {
    case QEvent::MouseButtonPress: {
        auto* mouse = static_cast<QMouseEvent*>(event);
        if (mouse->button() == Qt::LeftButton && !snappingViews().isEmpty()) {
            pressX_ = qRound(mouse->position().x());
            pressOffset_ = contentOffset();
        }
        break;
    }
    case QEvent::MouseMove:
        if (pressX_ >= 0) {
            const int x = qRound(static_cast<QMouseEvent*>(event)->position().x());
            const int before = contentOffset();
            setContentOffset(pressOffset_ - towardsLaterPages(x - pressX_));
            trackMotion(contentOffset() - before);
            return true;
        }
        break;
    case QEvent::MouseButtonRelease:
        if (pressX_ >= 0) {
            const bool moved = qAbs(contentOffset() - pressOffset_) > 3;
            pressX_ = -1;
            if (moved) {
                endDragging();
                return true;
            }
        }
        break;
    default:
        break;
    }
    return QScrollArea::viewportEvent(event);
}

QSize HorizontalScrollView::sizeHint() const
{
    return QSize(QScrollArea::sizeHint().width(), documentView() ? documentView()->height() : 0);
}

ScrollView::ScrollView(QWidget* parent) : QScrollArea(parent)
{
    setFrameShape(QFrame::NoFrame);
    setWidgetResizable(true);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
}

void ScrollView::setDocumentView(QWidget* view)
{
    if (view == widget())
        return;
    if (QWidget* old = takeWidget())
        old->deleteLater();
    if (view)
        setWidget(view);
}

namespace Scrolling {

void scrollToTop(QAbstractScrollArea* area, bool animated)
{
    QScrollBar* bar = area->verticalScrollBar();
    if (!animated) {
        bar->setValue(bar->minimum());
        return;
    }
    const int from = bar->value();
    QPointer<QScrollBar> guard(bar);
    View::animate(
        0.5, 1.0,
        [guard, from](double p) {
            if (guard)
                guard->setValue(qRound(from + (guard->minimum() - from) * p));
        },
        {}, area);
}

bool isScrolledToTop(const QAbstractScrollArea* area)
{
    return area->verticalScrollBar()->value() <= area->verticalScrollBar()->minimum();
}

bool isScrolledToBottom(const QAbstractScrollArea* area)
{
    return area->verticalScrollBar()->value() >= area->verticalScrollBar()->maximum();
}

} // namespace Scrolling

ColumnStackView::ColumnStackView(QWidget* parent)
    : ScrollView(parent), stack_(new StackView(Qt::Vertical)), indicator_(new QScrollBar(Qt::Vertical, this))
{
    setDocumentView(stack_);
    // The area's own bar stays off, so the document is always as wide as the column; it
    // still holds the position, which the indicator mirrors.
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    QScrollBar* position = verticalScrollBar();
    connect(position, &QScrollBar::valueChanged, this, &ColumnStackView::scrolled);
    connect(position, &QScrollBar::rangeChanged, this, &ColumnStackView::updateIndicator);
    connect(position, &QScrollBar::valueChanged, indicator_, &QScrollBar::setValue);
    connect(indicator_, &QScrollBar::valueChanged, position, &QScrollBar::setValue);
    updateIndicator();
}

void ColumnStackView::setShowsScrollIndicator(bool shows)
{
    showsIndicator_ = shows;
    updateIndicator();
}

namespace {

// A changed section asks for its layout on the next turn of the event loop, and only once laid
// out tells the section around it, which asks on the turn after: the innermost go first here.
void activateLayouts(QWidget* widget)
{
    for (QObject* child : widget->children())
        if (auto* inner = qobject_cast<QWidget*>(child); inner && !inner->isWindow() && !inner->isHidden())
            activateLayouts(inner);
    if (QLayout* layout = widget->layout())
        layout->activate();
}

} // namespace

void ColumnStackView::layoutNow()
{
    activateLayouts(stack_);
    // The area sizes its document and its range when the document asks for a layout.
    QEvent request(QEvent::LayoutRequest);
    QCoreApplication::sendEvent(this, &request);
}

void ColumnStackView::updateIndicator()
{
    const QScrollBar* position = verticalScrollBar();
    indicator_->setRange(position->minimum(), position->maximum());
    indicator_->setPageStep(position->pageStep());
    indicator_->setSingleStep(position->singleStep());
    indicator_->setValue(position->value());
    const int width = indicator_->sizeHint().width();
    // On the column's trailing edge, where a right-to-left layout keeps its scroll bars too.
    indicator_->setGeometry(platform::Mirror(this, viewport()->geometry())(QRect(
        viewport()->geometry().right() + 1 - width, viewport()->y(), width, viewport()->height())));
    indicator_->setVisible(showsIndicator_ && position->maximum() > position->minimum());
    indicator_->raise();
}

void ColumnStackView::resizeEvent(QResizeEvent* event)
{
    ScrollView::resizeEvent(event);
    updateIndicator();
}

void ColumnStackView::setDarken(bool darken)
{
    darken_ = darken;
    if (!darkenLayer_) {
        // On the viewport rather than the document, so it covers every scroll position.
        darkenLayer_ = new QWidget(viewport());
        darkenLayer_->setAttribute(Qt::WA_TransparentForMouseEvents);
        darkenLayer_->setAutoFillBackground(true);
        QPalette palette = darkenLayer_->palette();
        palette.setColor(QPalette::Window, QColor::fromRgbF(0.5f, 0.5f, 0.5f, 0.05f));
        darkenLayer_->setPalette(palette);
    }
    darkenLayer_->setGeometry(QRect(0, 0, 99999, 99999));
    darkenLayer_->setVisible(darken);
    darkenLayer_->raise();
}

void ColumnStackView::scrolled(int offset)
{
    const QList<QWidget*> sections = stack_->arrangedSubviews();
    if (sections.isEmpty())
        return;
    const QList<ImagesViewBase*> strips = View::allSubviews<ImagesViewBase>(sections.first());
    if (!strips.isEmpty())
        strips.first()->updateStretch(offset);
}

ColumnStackView* enclosingColumnStackView(const QWidget* widget)
{
    for (QWidget* parent = widget ? widget->parentWidget() : nullptr; parent; parent = parent->parentWidget()) {
        if (auto* column = qobject_cast<ColumnStackView*>(parent))
            return column;
    }
    return nullptr;
}

} // namespace pantry
