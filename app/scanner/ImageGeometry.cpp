#include "app/scanner/ImageGeometry.h"

#include <algorithm>

namespace nimo {

QRectF ImageGeometry::imageFrame() const
{
    const double w = naturalSize.width();
    const double h = naturalSize.height();
    if (!(w > 0 && h > 0))
        return {};
    const double imageAspect = w / h;
    const double viewAspect = bounds.width() / bounds.height();
    if (imageAspect < viewAspect) {
        const double width = imageAspect * bounds.height();
        return {(bounds.width() - width) * 0.5, bounds.y(), width, bounds.height()};
    }
    if (imageAspect > viewAspect) {
        const double height = h / w * bounds.width();
        return {bounds.x(), (bounds.height() - height) * 0.5, bounds.width(), height};
    }
    return bounds;
}

QPointF ImageGeometry::normalizedPoint(const QPointF& point) const
{
    const QRectF frame = imageFrame();
    if (!(frame.width() > 0 && frame.height() > 0))
        return {};
    return {std::max(std::min((point.x() - frame.x()) / frame.width(), 1.0), 0.0),
            std::max(std::min((point.y() - frame.y()) / frame.height(), 1.0), 0.0)};
}

QRectF ImageGeometry::normalizedRect(const QRectF& rect) const
{
    const QRectF frame = imageFrame();
    if (!(frame.width() > 0 && frame.height() > 0))
        return {};
    const QPointF origin = normalizedPoint(rect.topLeft());
    const double width = std::max(std::min(rect.width() / frame.width(), 1.0 - origin.x()), 0.0);
    const double height = std::max(std::min(rect.height() / frame.height(), 1.0 - origin.y()), 0.0);
    return {origin.x(), origin.y(), width, height};
}

QRectF ImageGeometry::placedRect(const QRectF& n) const
{
    const QRectF frame = imageFrame();
    return {n.x() * frame.width() + frame.x(), n.y() * frame.height() + frame.y(), n.width() * frame.width(),
            n.height() * frame.height()};
}

} // namespace nimo
