#pragma once

#include "tests/support/Wait.h"

#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QString>
#include <QTimer>

#include <functional>

namespace nimo::test {

// The entry with the title, in the menu or any of its submenus, as a user finds it by reading.
inline QAction* findAction(QMenu* menu, const QString& title)
{
    for (QAction* each : menu->actions()) {
        if (each->text() == title)
            return each;
        if (each->menu())
            if (QAction* inner = findAction(each->menu(), title))
                return inner;
    }
    return nullptr;
}

// Runs `open`, which shows a menu (it may hold its own event loop until the menu closes),
// and hands the menu to `handle` once it is up, which is to close it; false when no menu came.
inline bool withMenu(const std::function<void()>& open, const std::function<void(QMenu*)>& handle)
{
    bool shown = false;
    QTimer watch;
    watch.setInterval(5);
    QObject::connect(&watch, &QTimer::timeout, [&] {
        auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        if (!menu || !menu->isVisible())
            return;
        watch.stop();
        shown = true;
        handle(menu);
    });
    watch.start();
    open();
    waitFor([&] { return shown; }, 10000);
    watch.stop();
    return shown;
}

} // namespace nimo::test
