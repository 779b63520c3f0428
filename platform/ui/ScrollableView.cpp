/*
 * Scrolls by moving a child widget to the negated origin: at origin (30, 40) the content sits at
 * (-30, -40). Both kinds of scrolling end in setBoundsOrigin(), which does not limit the origin to
 * the content's size.
 */
#include "platform/ui/ScrollableView.h"

#include <QGraphicsOpacityEffect>

namespace platform {

ScrollableView::ScrollableView(QWidget* parent) : QWidget(parent), opacity_(new QGraphicsOpacityEffect(this))
{
    opacity_->setOpacity(1.0);
    setGraphicsEffect(opacity_);
}

void ScrollableView::setContentView(QWidget* content)
{
    if (content == content_)
        return;
    delete content_;
    content_ = content;
    if (!content_)
        return;
    content_->setParent(this);
    // The origin outlives a change of content, so the new one starts scrolled as the old one was.
    content_->move(-origin_);
    content_->show();
}

void ScrollableView::setBoundsOrigin(const QPoint& origin)
{
    origin_ = origin;
    if (content_)
        content_->move(-origin_);
}

void ScrollableView::scrollTo(const QPoint& point)
{
    setBoundsOrigin(point);
}

void ScrollableView::scrollTo(const QRect& rect)
{
    // In a view 100 long at origin 0, a start of 150 and length of 30 give 180 - 100 = 80. With
    // length 120 the end would ask for 170, and the minimum brings it back to the start, 150.
    const auto axis = [](int origin, int extent, int start, int length) {
        if (start + length > origin + extent)
            origin = start + length - extent;
        return qMin(origin, start);
    };
    setBoundsOrigin(
        {axis(origin_.x(), width(), rect.x(), rect.width()), axis(origin_.y(), height(), rect.y(), rect.height())});
}

double ScrollableView::opacity() const
{
    return opacity_->opacity();
}

void ScrollableView::setOpacity(double opacity)
{
    opacity_->setOpacity(qBound(0.0, opacity, 1.0));
}

} // namespace platform
