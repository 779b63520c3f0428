#pragma once

#include "framework/text/NSRange.h"

#include <QList>
#include <QRectF>
#include <QString>
#include <optional>

namespace pantry {

// What the ingredient editor offers to type with: letters, or the figures and fraction
// marks of an amount. A desktop has no on-screen keyboard; the choice becomes the input
// method's hints, which a touch keyboard of the desktop follows.
enum class KeyboardType { text = 1, amount = 2 };

namespace KeyboardDecisions {

// The keyboard for a selection: letters for a selected range; figures at the start of a
// line and inside or right after an amount; letters anywhere else.
KeyboardType keyboardType(const QString& text, NSRange selection, const QList<NSRange>& amountRanges);
// Typing a blank asks for letters, a new line for figures; any other text changes nothing.
std::optional<KeyboardType> keyboardTypeForInsertion(const QString& inserted);

} // namespace KeyboardDecisions

// Keeping the caret in sight inside the scroll area that holds a text view.
namespace CaretTracking {

enum class SelectionEnd { start, end };

// Which end of a selection moved: the start when there was none before or the start
// changed, else the end.
SelectionEnd movedEnd(std::optional<NSRange> previous, NSRange current);

// The caret as tall as the font (rounded up), centred where the line's caret was.
QRectF fontHighCaret(const QRectF& caret, double fontHeight);

struct ScrollArea {
    double offset = 0; // the content's scroll position
    double viewportHeight = 0;
    double contentHeight = 0;
    double topInset = 0; // space above the content the scroll position may reach into
    double bottomInset = 0;
    double topObstruction = 0; // bars drawn over the top of the viewport
    bool inCell = false;       // the view is a cell of a list: only ever scroll down
};

// Where to scroll so that a caret (in content coordinates) is in sight with 20 pixels of room
// above and below it; none when nothing should move: a caret 10 pixels high or less, one
// whose position is not finite, or a cell that would move up.
std::optional<double> scrollTarget(const QRectF& caret, const ScrollArea& area);

} // namespace CaretTracking

// The bar that goes with an edited text view: its height follows the bottom bar of the
// window's root screen, tab bar or tool bar, without the window's bottom inset.
namespace KeyboardBarDecisions {

constexpr double preferredHeight = 48;
enum class RootBar { none, tabBar, toolbar };

double toolbarHeight(RootBar bar, double barHeight, double bottomInset, double current);
// How far the bar moves down while it leaves with the editing.
double hidingTranslation(double barHeight, double bottomInset);

} // namespace KeyboardBarDecisions

} // namespace pantry
