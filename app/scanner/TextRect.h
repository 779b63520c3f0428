#pragma once

#include "app/scanner/TextExtractor.h"

#include <QHashFunctions>
#include <QPointF>
#include <QRectF>

namespace nimo {

// A quadrilateral of text in page units (0 to 1, origin top left, y down); recognised text
// may be rotated or skewed, so the corners need not form an upright box.
struct TextExtractor::Rect {
    QPointF topLeft;
    QPointF topRight;
    QPointF bottomRight;
    QPointF bottomLeft;

    // The corners of an upright box.
    static Rect axisAligned(const QRectF& box);
    // A recognised quadrilateral, y flipped from the recogniser's bottom-left origin.
    static Rect flipped(const platform::Vision::Quad& quad);

    // The upright box whose left edge comes from the left corners only, its top from the top
    // corners only, and so on.
    QRectF bounds() const;
    double averageHeight() const;
    double averageWidth() const;

    // Whether the two boxes meet, or both gaps between them are smaller than the smaller height.
    bool isNear(const Rect& other) const;
    // Reading order: side by side, the left one first; otherwise the upper one first.
    bool readsBefore(const Rect& other) const;

    bool operator==(const Rect&) const = default;
};

size_t qHash(const TextExtractor::Rect& rect, size_t seed = 0);

// The box around the quadrilaterals by the same corner rule as `bounds`; zero for none.
QRectF boundingRect(const QList<TextExtractor::Rect>& rects);

// The first and the last character (grapheme cluster) of a reading with its own box; none
// for an empty text or when the recogniser has no box for it.
std::shared_ptr<TextExtractor::Unit> firstCharacterUnit(const platform::Vision::RecognizedText& text);
std::shared_ptr<TextExtractor::Unit> lastCharacterUnit(const platform::Vision::RecognizedText& text);

} // namespace nimo
