#pragma once

#include <QPointer>
#include <QWidget>

namespace nimo {

// The wide layout's column for a screen with no navigation of its own: a plain page the screen
// fills. The page is made once and kept in `holder`; a screen the narrow layout took away is put
// back into it, so that crossing the compact width makes no new page.
QWidget* holdScreen(QPointer<QWidget>& holder, QWidget* screen);

} // namespace nimo
