#include "platform/ui/FocusReturn.h"

#include <QApplication>
#include <QEvent>
#include <QPointer>
#include <QTimer>
#include <QWidget>

namespace platform {

FocusReturn::FocusReturn(QObject* owner) : QObject(owner)
{
    qApp->installEventFilter(this);
}

bool FocusReturn::eventFilter(QObject* watched, QEvent* event)
{
    // A window the desktop hides (minimized) hands nothing back: the user chose where to go.
    if (event->type() != QEvent::Hide || event->spontaneous() || !watched->isWidgetType())
        return false;
    auto* dialog = static_cast<QWidget*>(watched);
    const Qt::WindowType type = dialog->windowType();
    if (!dialog->isWindow() || !dialog->parentWidget() ||
        (type != Qt::Dialog && type != Qt::Sheet && type != Qt::Window))
        return false;
    QWidget* under = dialog->parentWidget()->window();
    const QPointer<QWidget> focus = under->focusWidget();
    // A turn later, once the dialog has handed the keyboard on where it means to (a window of its
    // own that follows it, an alert) and the desktop has had its say.
    QTimer::singleShot(0, under, [under, focus] {
        const QWidget* active = QApplication::activeWindow();
        const QWidget* modal = QApplication::activeModalWidget();
        // With nothing of the window's holding the keyboard before, there is nothing to give back.
        if (!focus || focus->window() != under || !focus->isVisible() || !under->isVisible() ||
            under->isMinimized() || (active && active->isVisible()) || (modal && modal != under))
            return;
        under->activateWindow();
        focus->setFocus(Qt::ActiveWindowFocusReason);
    });
    return false;
}

} // namespace platform
