#pragma once

#include <QObject>

namespace platform {

// Gives the keyboard back to the window a dialog was over once the dialog closes: that window
// is activated again and the widget of it that had the keyboard gets it back (a window where
// nothing had it is left as the desktop leaves it). Left to the desktop, a compositor may
// activate no window at all (some Wayland ones do), and the keys typed next go nowhere until
// the user clicks.
class FocusReturn : public QObject {
public:
    // Watches every dialog of the application for as long as the owner lives.
    explicit FocusReturn(QObject* owner);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
};

} // namespace platform
