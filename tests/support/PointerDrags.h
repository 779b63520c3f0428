#pragma once

#include <QApplication>
#include <QTest>
#include <QWidget>
#include <functional>

namespace nimo::test {

// How a hand moves the pointer: in equal steps, each some milliseconds after the last, then
// resting before the button comes up. QTest stamps the events with that time without waiting.
struct Drag {
    QPoint from, to; // in the window
    int steps = 10;
    int stepMs = 16;
    int restMs = 0;
};

// A left-button drag across a window as the system delivers it: the widget under the press
// has every event until the release. `midway` looks at the window before the button comes up.
inline void drag(QWidget* window, const Drag& made, const std::function<void()>& midway = {})
{
    QWidget* target = window->childAt(made.from);
    if (!target)
        target = window;
    const auto at = [&](QPoint point) { return target->mapFrom(window, point); };
    QTest::mousePress(target, Qt::LeftButton, {}, at(made.from));
    for (int step = 1; step <= made.steps; ++step)
        QTest::mouseMove(target, at(made.from + (made.to - made.from) * step / made.steps), made.stepMs);
    if (midway)
        midway();
    QTest::mouseRelease(target, Qt::LeftButton, {}, at(made.to), qMax(1, made.restMs));
    QApplication::processEvents();
}

} // namespace nimo::test
