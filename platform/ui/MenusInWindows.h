#pragma once

#include <QObject>

namespace platform {

// Keeps every menu, and every submenu beside the menu it comes from, inside the window it is
// shown for: a desktop that does not tell a program where its window lies (Wayland) puts a
// menu wherever the program's guess of the screen puts it, past the screen's edge when the
// window is near that edge; the window itself is always on screen. A submenu that has no room
// on its side of its menu opens on the other side, else over the menu.
class MenusInWindows : public QObject {
public:
    // Watches every menu of the application for as long as the owner lives.
    explicit MenusInWindows(QObject* owner);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
};

} // namespace platform
