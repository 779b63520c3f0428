#pragma once

#include <QAction>
#include <QMenu>
#include <QString>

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

} // namespace nimo::test
