#include "framework/ui/View.h"

#include "platform/dispatch/Queue.h"
#include "platform/ui/Animator.h"

#include <QAbstractScrollArea>
#include <QApplication>
#include <QWindow>

namespace pantry {

namespace View {

namespace {
void collect(QWidget* widget, const std::function<bool(QWidget*)>& filter, QList<QWidget*>& found)
{
    if (filter(widget))
        found.append(widget);
    for (QObject* child : widget->children()) {
        if (auto* childWidget = qobject_cast<QWidget*>(child))
            collect(childWidget, filter, found);
    }
}
} // namespace

QList<QWidget*> allSubviews(QWidget* root, const std::function<bool(QWidget*)>& filter)
{
    QList<QWidget*> found;
    if (root)
        collect(root, filter, found);
    return found;
}

QList<QWidget*> allSubviews(QWidget* root, const QString& nameContains)
{
    return allSubviews(root, [&nameContains](QWidget* widget) {
        const QString name = QString::fromLatin1(widget->metaObject()->className());
        return name.section(QStringLiteral("::"), -1).contains(nameContains);
    });
}

QWidget* findFirstResponder(QWidget* root)
{
    if (!root)
        return nullptr;
    QWidget* focused = QApplication::focusWidget();
    if (!focused)
        return nullptr;
    return (focused == root || root->isAncestorOf(focused)) ? focused : nullptr;
}

QAbstractScrollArea* enclosingScrollArea(const QWidget* widget)
{
    for (QWidget* parent = widget ? widget->parentWidget() : nullptr; parent; parent = parent->parentWidget()) {
        if (auto* area = qobject_cast<QAbstractScrollArea*>(parent))
            return area;
    }
    return nullptr;
}

QRect threadSafeFrame(QWidget* widget)
{
    QRect frame;
    onMainThread([&] { frame = widget->geometry(); });
    return frame;
}

qreal screenScale(const QWidget* widget)
{
    const QWidget* window = widget ? widget->window() : nullptr;
    if (!window || !window->windowHandle() || !window->isVisible())
        return 2;
    return window->devicePixelRatioF();
}

platform::Animator* animator(double duration, double dampingRatio, std::function<void(double)> step,
                             std::function<void(bool)> completion, QObject* owner)
{
    auto* result = new platform::Animator(duration, dampingRatio, owner);
    result->addAnimations(std::move(step));
    result->addCompletion(std::move(completion));
    return result;
}

platform::Animator* animate(double duration, double dampingRatio, std::function<void(double)> step,
                            std::function<void(bool)> completion, QObject* owner)
{
    platform::Animator* result = animator(duration, dampingRatio, std::move(step), std::move(completion), owner);
    result->start();
    return result;
}

} // namespace View

void onMainThread(const std::function<void()>& work)
{
    platform::Queue::main().sync(work);
}

} // namespace pantry
