#pragma once

class QWidget;

namespace platform {

// Takes back or renews the hold of AppearanceState::forceDark on a widget: let go, the widget
// and everything in it follow the program's appearance again.
void holdDark(QWidget* widget, bool dark);

// A window that a screen held dark opens (a dialog, a picker) belongs to that screen's look:
// it is held dark too. A window, unlike a child widget, takes no palette from its opener.
// True when the opener is held dark.
bool holdDarkLikeOpener(QWidget* window, const QWidget* opener);

} // namespace platform
