/*
 * Renders the wrapped shape for the requested size and state, then replaces its colours with one
 * palette colour looked up at each rendering, so a palette change needs no new icon.
 */
#include "platform/ui/PaletteIconEngine.h"

#include <QGuiApplication>
#include <QPainter>
#include <QPalette>

namespace platform {

namespace {

QColor colorFor(QIcon::Mode mode)
{
    const QPalette palette = QGuiApplication::palette();
    switch (mode) {
    case QIcon::Disabled:
        return palette.color(QPalette::Disabled, QPalette::ButtonText);
    case QIcon::Selected:
        return palette.color(QPalette::Active, QPalette::HighlightedText);
    default:
        return palette.color(QPalette::Active, QPalette::ButtonText);
    }
}

} // namespace

QIcon PaletteIconEngine::icon(const QIcon& shape)
{
    // The returned QIcon owns the new engine.
    return shape.isNull() ? QIcon() : QIcon(new PaletteIconEngine(shape));
}

void PaletteIconEngine::paint(QPainter* painter, const QRect& rect, QIcon::Mode mode, QIcon::State state)
{
    // A 16x16 rect at ratio 2 asks for 32x32 device pixels; scaledPixmap divides by the ratio
    // again because QIcon::pixmap takes a logical size.
    const qreal scale = painter->device() ? painter->device()->devicePixelRatioF() : 1.0;
    const QPixmap drawn = scaledPixmap(rect.size() * scale, mode, state, scale);
    painter->drawPixmap(rect, drawn);
}

QSize PaletteIconEngine::actualSize(const QSize& size, QIcon::Mode, QIcon::State state)
{
    return shape_.actualSize(size, QIcon::Normal, state);
}

QPixmap PaletteIconEngine::pixmap(const QSize& size, QIcon::Mode mode, QIcon::State state)
{
    return scaledPixmap(size, mode, state, 1.0);
}

QPixmap PaletteIconEngine::scaledPixmap(const QSize& size, QIcon::Mode mode, QIcon::State state, qreal scale)
{
    // The mode only picks the fill colour; the shape itself is taken as Normal.
    QPixmap drawn = shape_.pixmap(size / scale, scale, QIcon::Normal, state);
    // QPainter cannot begin on a null pixmap.
    if (drawn.isNull())
        return drawn;
    QPainter painter(&drawn);
    // SourceIn keeps the shape's alpha, so soft edges and transparent areas survive the fill.
    painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
    painter.fillRect(QRect(QPoint(), drawn.size()), colorFor(mode));
    return drawn;
}

QList<QSize> PaletteIconEngine::availableSizes(QIcon::Mode, QIcon::State state)
{
    return shape_.availableSizes(QIcon::Normal, state);
}

} // namespace platform
