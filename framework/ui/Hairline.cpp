/*
 * Paints the separator line along the top edge of a widget fixed at one logical pixel high.
 */
#include "framework/ui/Hairline.h"

#include "framework/ui/Color.h"

#include <QPainter>

namespace pantry {

Hairline::Hairline(QWidget* parent) : QWidget(parent)
{
    setFixedHeight(1);
}

void Hairline::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    // At a device pixel ratio of 2 this is 0.5.
    const qreal pixel = 1.0 / devicePixelRatioF();
    painter.fillRect(QRectF(0, 0, width(), pixel), Color::separator().resolved(this));
}

} // namespace pantry
