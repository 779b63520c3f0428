#pragma once

class QWidget;

namespace nimo {

// Closes the sheet that holds the screen (with its navigation controller); a screen in the
// main window stays.
void dismissSheet(QWidget* screen);

} // namespace nimo
