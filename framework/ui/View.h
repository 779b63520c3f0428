#pragma once

#include <QList>
#include <QRect>
#include <QWidget>
#include <functional>

class QAbstractScrollArea;
class QColor;

namespace platform {
class Animator;
}

namespace pantry {

// Searches and shortcuts over widget trees. The searches visit the widget itself first, then
// its children in order, depth first, and return matches in visiting order.
namespace View {

QList<QWidget*> allSubviews(QWidget* root, const std::function<bool(QWidget*)>& filter);
// Widgets whose class name (without namespaces) contains the text.
QList<QWidget*> allSubviews(QWidget* root, const QString& nameContains);

template<class T> QList<T*> allSubviews(QWidget* root)
{
    QList<T*> found;
    for (QWidget* each : allSubviews(root, [](QWidget* widget) { return qobject_cast<T*>(widget) != nullptr; }))
        found.append(qobject_cast<T*>(each));
    return found;
}

// The widget with keyboard focus inside the tree (the root included), or none.
QWidget* findFirstResponder(QWidget* root);
// The nearest scroll area above the widget; the widget itself does not count.
QAbstractScrollArea* enclosingScrollArea(const QWidget* widget);
// The geometry read on the main thread; other threads wait for it.
QRect threadSafeFrame(QWidget* widget);
// The pixel ratio of the widget's screen; 2 when it is in no window.
qreal screenScale(const QWidget* widget);

constexpr double defaultAnimationDuration = 0.5;
// A started spring animation whose step receives the progress from 0 to 1.
platform::Animator* animate(double duration, double dampingRatio, std::function<void(double)> step,
                            std::function<void(bool)> completion = {}, QObject* owner = nullptr);
// The same, not started.
platform::Animator* animator(double duration, double dampingRatio, std::function<void(double)> step = {},
                             std::function<void(bool)> completion = {}, QObject* owner = nullptr);

} // namespace View

// Runs the work on the main thread and returns when it has run.
void onMainThread(const std::function<void()>& work);

} // namespace pantry
