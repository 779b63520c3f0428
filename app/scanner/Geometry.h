#pragma once

#include <QRectF>
#include <algorithm>

// Rectangle tests as the scanner's geometry counts them. Unlike QRectF's own, a rectangle of
// zero width or height still has a place: a point-sized box inside another one meets it, and
// edges that touch count as meeting.
namespace nimo::Geometry {

// The same rectangle with negative sizes turned positive.
inline QRectF standardized(const QRectF& r)
{
    return r.normalized();
}

inline bool intersects(const QRectF& a, const QRectF& b)
{
    const QRectF s = standardized(a);
    const QRectF t = standardized(b);
    return s.left() <= t.right() && t.left() <= s.right() && s.top() <= t.bottom() && t.top() <= s.bottom();
}

// The common part of two rectangles; the null rectangle when they do not meet.
inline QRectF intersection(const QRectF& a, const QRectF& b)
{
    if (!intersects(a, b))
        return {};
    const QRectF s = standardized(a);
    const QRectF t = standardized(b);
    const double left = std::max(s.left(), t.left());
    const double top = std::max(s.top(), t.top());
    return {left, top, std::min(s.right(), t.right()) - left, std::min(s.bottom(), t.bottom()) - top};
}

// The box around both, sizes of zero included.
inline QRectF united(const QRectF& a, const QRectF& b)
{
    const QRectF s = standardized(a);
    const QRectF t = standardized(b);
    const double left = std::min(s.left(), t.left());
    const double top = std::min(s.top(), t.top());
    return {left, top, std::max(s.right(), t.right()) - left, std::max(s.bottom(), t.bottom()) - top};
}

inline double area(const QRectF& r)
{
    return std::abs(r.width() * r.height());
}

} // namespace nimo::Geometry
