#include "platform/ui/MenusInWindows.h"

#include <QApplication>
#include <QEvent>
#include <QMenu>
#include <QScreen>

namespace platform {

namespace {

// The window a menu is shown for: the one its chain of menus hangs from, else the active one.
QWidget* ownerWindow(QMenu* menu)
{
    QWidget* owner = menu->parentWidget();
    while (owner && qobject_cast<QMenu*>(owner))
        owner = owner->parentWidget();
    owner = owner ? owner->window() : QApplication::activeWindow();
    return owner && !qobject_cast<QMenu*>(owner) ? owner : nullptr;
}

// The shown menu whose chosen entry opens this one.
QMenu* openingMenu(const QMenu* menu)
{
    for (QWidget* each : QApplication::topLevelWidgets())
        if (auto* other = qobject_cast<QMenu*>(each); other && other != menu && other->isVisible() &&
                                                      other->activeAction() && other->activeAction()->menu() == menu)
            return other;
    return nullptr;
}

int slid(int at, int length, int first, int last)
{
    return qBound(first, at, qMax(first, last - length + 1));
}

// Gives the menu, about to show, its place inside its window.
void keepInWindow(QMenu* menu)
{
    const QWidget* window = ownerWindow(menu);
    if (!window)
        return;
    QRect area(window->mapToGlobal(QPoint(0, 0)), window->size());
    if (const QScreen* screen = window->screen())
        area = area.intersected(screen->availableGeometry());
    QRect placed = menu->geometry();
    if (area.isEmpty() || area.contains(placed))
        return;
    const int width = placed.width();
    if (const QMenu* from = openingMenu(menu)) {
        // Beside its menu, on the side it opened to when that has room, else on the other.
        const QRect beside = from->geometry();
        const int left = beside.left() - width, right = beside.right() + 1;
        const bool leftward = placed.center().x() < beside.center().x();
        const int preferred = leftward ? left : right, other = leftward ? right : left;
        const auto fits = [&](int x) { return x >= area.left() && x + width - 1 <= area.right(); };
        placed.moveLeft(fits(preferred) || !fits(other) ? preferred : other);
    }
    placed.moveLeft(slid(placed.left(), width, area.left(), area.right()));
    placed.moveTop(slid(placed.top(), placed.height(), area.top(), area.bottom()));
    menu->move(placed.topLeft());
}

} // namespace

MenusInWindows::MenusInWindows(QObject* owner) : QObject(owner)
{
    qApp->installEventFilter(this);
}

bool MenusInWindows::eventFilter(QObject* watched, QEvent* event)
{
    // A menu shows before its window is made on the desktop: placed now, it shows there.
    if (event->type() == QEvent::Show)
        if (auto* menu = qobject_cast<QMenu*>(watched); menu && menu->isWindow())
            keepInWindow(menu);
    return false;
}

} // namespace platform
