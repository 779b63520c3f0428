#pragma once

#include <QPointF>
#include <QRect>

namespace nimo {

// The rules of the window's card transition and of the back pan, apart from any drawing.
namespace WindowNavigationTransition {

// Where a back pan would begin, and what is going on there.
struct PanStart {
    int controllers = 0;
    bool typing = false;
    bool transitionRunning = false;
    // Whether the pan starts over a horizontal scroller, and how far from the left edge.
    bool overHorizontalScroller = false;
    double x = 0;
    // How far the pan has moved when it is recognised.
    QPointF translation;
};

// A scroller keeps pans that start further than this from the window's left edge.
constexpr double horizontalScrollerMargin = 30;
// A pan that may not pop (the recipe on top is being edited) follows this much, ever less.
constexpr double rubberBand = 0.55;
// A release this fast to the right completes the pop whatever the distance: 300 points a second.
constexpr double completingVelocity = 300;

// Not with fewer than two screens, while typing or moving, over a horizontal scroller past its
// margin, or when the pan moves more up or down than to the right.
bool panMayBegin(const PanStart& start);
// How far the pop has come, from 0 to 1 of the width; damped when it may not pop.
double popProgress(double translationX, double width, bool canPop);
// On release: completes when it may pop, does not move left, and has gone the whole width or
// is fast enough to the right.
bool popCompletes(bool canPop, double translationX, double velocityX, double width);

// The card's corner radius for a window on its screen: a window shorter than the screen is a
// floating window, one away from the screen's left edge sits beside another.
double displayCornerRadius(const QRect& window, const QRect& screen);
// The page below shrinks only when the window is as tall as its screen.
double coveredScale(const QRect& window, const QRect& screen);

} // namespace WindowNavigationTransition

} // namespace nimo
