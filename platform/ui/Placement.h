#pragma once

#include <QMargins>
#include <QRect>

class QScreen;
class QWidget;

namespace platform::Placement {

// Where a window goes relative to what it points at.
enum class Side { below, above, right, left, over };

// The screen that holds the widget's centre (its window's screen when the centre lies on none).
QScreen* screenOf(const QWidget* anchor);

// The area a window shown for the widget may take: the available geometry of its screen.
QRect availableArea(const QWidget* anchor);

// A desktop may draw a panel it does not report: Wayland's compositors tell a program nothing of
// the kind, so their screens seem free from edge to edge.
constexpr int unreportedPanelHeight = 48;

// The area a main window may take on its screen: the available geometry, less a panel's height
// where the screen reports the whole of itself free.
QRect mainWindowArea(const QWidget* window);

// Where a window of the size goes next to the source rectangle (global coordinates) without
// leaving the area: below the source, else above (above first when asked), else to its right,
// else to its left; when no side has room it lies over the source, slid into the area. A window
// larger than the area is shrunk to it.
QRect nextTo(QRect source, QSize size, QRect area, Side* side = nullptr, Side first = Side::below);

// A window of the size centred over another (global coordinates), slid and shrunk into the area.
QRect centredOver(QRect over, QSize size, QRect area);

// A sheet of the size over a window (global coordinates), kept inside the window and the area:
// centred, or across the window's whole width when the window is narrower than the compact
// width, as sheets cover a phone's width.
QRect sheetOver(QRect window, QSize size, QRect area);

// Where a main window of the size goes on a screen whose free area is the area, the frame the
// desktop draws around it included: shrunk to what the area leaves once the frame is counted,
// and centred in it.
QRect onScreen(QSize size, QRect area, QMargins frame);

// Gives a main window its geometry on its screen (see onScreen): the frame is the one the
// desktop drew around the window once it was shown, and an ordinary title bar and border before.
void placeOnScreen(QWidget* window, QSize size);

// Gives a window shown for the anchor its geometry next to the source rectangle (in the
// anchor's coordinates; an empty one means the whole anchor), inside the anchor's screen, and
// inside the width of an anchor's window narrower than the compact width. The size defaults to
// the window's own.
Side placeNextTo(QWidget* window, const QWidget* anchor, QRect sourceRect = {}, QSize size = {},
                 Side first = Side::below);

// Gives a window shown over the anchor (a dialog over its window, a panel over a view) its
// geometry centred over it, inside the anchor's screen.
void placeOver(QWidget* window, const QWidget* anchor, QSize size = {});

// The width a sheet that asks for the width gets over the widget's window (see sheetOver): the
// window's whole width when it is narrow, else as asked, as far as the window has room.
int sheetWidth(const QWidget* over, int wanted);

// Gives a sheet its geometry over the widget's window (see sheetOver), and again each time the
// window moves or is resized; a sheet whose content asks for more room than the window has is
// let shrink to it. A sheet placed again keeps its latest size.
void placeSheet(QWidget* sheet, const QWidget* over, QSize size = {});

} // namespace platform::Placement
