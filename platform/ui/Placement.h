#pragma once

#include <QRect>

class QWidget;

namespace platform::Placement {

// Where a window goes relative to what it points at.
enum class Side { below, above, right, left, over };

// The area a window shown for the widget may take: the available geometry of the screen that
// holds the widget's centre (its window's screen when the centre lies on none).
QRect availableArea(const QWidget* anchor);

// Where a window of the size goes next to the source rectangle (global coordinates) without
// leaving the area: below the source, else above (above first when asked), else to its right,
// else to its left; when no side has room it lies over the source, slid into the area. A window
// larger than the area is shrunk to it.
QRect nextTo(QRect source, QSize size, QRect area, Side* side = nullptr, Side first = Side::below);

// A window of the size centred over another (global coordinates), slid and shrunk into the area.
QRect centredOver(QRect over, QSize size, QRect area);

// Gives a window shown for the anchor its geometry next to the source rectangle (in the
// anchor's coordinates; an empty one means the whole anchor), inside the anchor's screen. The
// size defaults to the window's own.
Side placeNextTo(QWidget* window, const QWidget* anchor, QRect sourceRect = {}, QSize size = {},
                 Side first = Side::below);

// Gives a window shown over the anchor (a dialog over its window, a panel over a view) its
// geometry centred over it, inside the anchor's screen.
void placeOver(QWidget* window, const QWidget* anchor, QSize size = {});

} // namespace platform::Placement
