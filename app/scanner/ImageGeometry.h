#pragma once

#include <QPointF>
#include <QRectF>
#include <QSize>

namespace nimo {

// Where the scanned page lies in its view: the picture is fitted into the view's bounds with
// its aspect ratio kept. Regions are kept in image units (fractions of that rectangle, origin
// at its top left), so they stay on their part of the page when the view changes size.
struct ImageGeometry {
    // The view's bounds.
    QRectF bounds;
    // The picture's size in pixels; empty without a picture.
    QSize naturalSize;

    // The image rectangle in view coordinates; zero without a picture. The centring offset is
    // measured from the bounds' size alone, not their origin.
    QRectF imageFrame() const;
    // A point in view coordinates in image units, kept inside the unit square.
    QPointF normalizedPoint(const QPointF& point) const;
    // A rectangle in view coordinates in image units, cut to the unit square.
    QRectF normalizedRect(const QRectF& rect) const;
    // A rectangle in image units back in view coordinates, where a region is laid out.
    QRectF placedRect(const QRectF& normalized) const;
};

} // namespace nimo
