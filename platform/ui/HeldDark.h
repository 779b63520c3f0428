#pragma once

class QWidget;

namespace platform {

// Takes back or renews the hold of AppearanceState::forceDark on a widget: let go, the widget
// and everything in it follow the program's appearance again.
void holdDark(QWidget* widget, bool dark);

} // namespace platform
