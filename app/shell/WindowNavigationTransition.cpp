/*
 * Stateless arithmetic for the card transition: whether a back drag may begin, how far it moves
 * the card, whether it completes, and how the card and the covered layout look.
 */
#include "app/shell/WindowNavigationTransition.h"

#include <QtMath>

namespace nimo::WindowNavigationTransition {

namespace {

constexpr double floatingWindowRadius = 18;
constexpr double sideBySideRadius = 5;
constexpr double fullHeightScale = 0.9;

} // namespace

bool panMayBegin(const PanStart& start)
{
    if (start.controllers < 2 || start.typing || start.transitionRunning)
        return false;
    if (start.overHorizontalScroller && start.x > horizontalScrollerMargin)
        return false;
    // Mostly rightward movement only: (10, 10) begins, (10, 11) and (-10, 0) do not.
    return start.translation.x() >= qAbs(start.translation.y());
}

double popProgress(double translationX, double width, bool canPop)
{
    const double progress = width > 0 ? translationX / width : 0;
    if (canPop)
        return qBound(0.0, progress, 1.0);
    const double damped = rubberBand * qAbs(progress);
    // The resistance grows with distance: a damped value of 1 gives 0.5 and 3 gives 0.75, never
    // quite 1; leftward drags are held at 0.
    return qBound(0.0, (progress < 0 ? -1 : 1) * damped / (damped + 1), 1.0);
}

bool popCompletes(bool canPop, double translationX, double velocityX, double width)
{
    // Moving left at release cancels, however far the card has travelled.
    return canPop && velocityX >= 0 && (translationX >= width || velocityX >= completingVelocity);
}

double displayCornerRadius(const QRect& window, const QRect& screen)
{
    if (window.height() < screen.height())
        return floatingWindowRadius;
    if (window.left() != screen.left())
        return sideBySideRadius;
    return 0;
}

double coveredScale(const QRect& window, const QRect& screen)
{
    return window.height() < screen.height() ? 1.0 : fullHeightScale;
}

} // namespace nimo::WindowNavigationTransition
