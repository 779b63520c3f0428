/*
 * Paints both pictures afresh from a single progress value; setProgress stores it and schedules a
 * repaint, so a caller only has to feed it numbers, for instance from an animation.
 */
#include "platform/ui/CardTransition.h"

#include <QPainter>
#include <QPainterPath>

namespace platform {

CardTransitionView::CardTransitionView(const QPixmap& below, const QPixmap& card, double cornerRadius, double scale,
                                       QWidget* parent)
    : QWidget(parent), below_(below), card_(card), cornerRadius_(cornerRadius), scale_(scale)
{
    // Qt then clears nothing before painting, so paintEvent has to cover the whole widget; its
    // black fill does.
    setAttribute(Qt::WA_OpaquePaintEvent);
}

void CardTransitionView::setProgress(double progress)
{
    progress_ = progress;
    update();
}

void CardTransitionView::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.fillRect(rect(), Qt::black);
    const QRectF full = rect();

    // With scale 0.9 and progress 0.5 the page is drawn at 0.95 of its size and 0.75 opacity.
    const double shrink = 1.0 - (1.0 - scale_) * progress_;
    QRectF belowRect(0, 0, full.width() * shrink, full.height() * shrink);
    belowRect.moveCenter(full.center());
    painter.setOpacity(1.0 - (1.0 - coveredOpacity) * progress_);
    painter.drawPixmap(belowRect, below_, below_.rect());
    painter.setOpacity(1.0);

    const QRectF cardRect = full.translated(full.width() * (1.0 - progress_), 0);
    QPainterPath clip;
    // Only the left corners are rounded: the right ones stay square against the window's edge.
    clip.addRoundedRect(cardRect.adjusted(0, 0, cornerRadius_, 0), cornerRadius_, cornerRadius_);
    painter.setRenderHint(QPainter::Antialiasing);
    // The rounded shape is one radius wider than the card; cutting it back to the card's bounds
    // removes the right-hand curves.
    painter.setClipPath(clip.intersected([&] {
        QPainterPath bounds;
        bounds.addRect(cardRect);
        return bounds;
    }()));
    painter.drawPixmap(cardRect, card_, card_.rect());
}

} // namespace platform
