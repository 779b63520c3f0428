#include "platform/ui/Switch.h"

#include "platform/ui/Traits.h"

#include <QPainter>
#include <QPainterPath>

namespace platform {

namespace {
constexpr int trackWidth = 40;
constexpr int trackHeight = 24;
constexpr int knobInset = 2;
} // namespace

Switch::Switch(QWidget* parent) : QAbstractButton(parent), onTint_(52, 199, 89)
{
    setCheckable(true);
    setFocusPolicy(Qt::StrongFocus);
    setCursor(Qt::PointingHandCursor);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    connect(&AppearanceState::shared(), &AppearanceState::changed, this, qOverload<>(&QWidget::update));
}

void Switch::setOnTintColor(const QColor& color)
{
    if (onTint_ == color)
        return;
    onTint_ = color;
    update();
}

QSize Switch::sizeHint() const
{
    return {trackWidth + 4, trackHeight + 4};
}

bool Switch::hitButton(const QPoint& position) const
{
    return rect().contains(position);
}

void Switch::paintEvent(QPaintEvent*)
{
    const bool dark = AppearanceState::shared().traits(this).dark;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF track(QPointF((width() - trackWidth) / 2.0, (height() - trackHeight) / 2.0),
                       QSizeF(trackWidth, trackHeight));
    QColor fill = isChecked() ? onTint_ : (dark ? QColor(57, 57, 61) : QColor(225, 225, 230));
    if (!isEnabled())
        fill.setAlphaF(fill.alphaF() * 0.5);
    painter.setPen(Qt::NoPen);
    painter.setBrush(fill);
    painter.drawRoundedRect(track, trackHeight / 2.0, trackHeight / 2.0);
    const double side = trackHeight - 2 * knobInset;
    const double x = isChecked() ? track.right() - knobInset - side : track.left() + knobInset;
    const QRectF knob(x, track.top() + knobInset, side, side);
    painter.setBrush(QColor(0, 0, 0, 40));
    painter.drawEllipse(knob.translated(0, 0.8));
    painter.setBrush(isEnabled() ? QColor(Qt::white) : QColor(240, 240, 240));
    painter.drawEllipse(knob);
    if (hasFocus()) {
        QPen ring(onTint_, 2);
        painter.setPen(ring);
        painter.setBrush(Qt::NoBrush);
        painter.drawRoundedRect(track.adjusted(-1.5, -1.5, 1.5, 1.5), trackHeight / 2.0 + 1.5, trackHeight / 2.0 + 1.5);
    }
}

} // namespace platform
