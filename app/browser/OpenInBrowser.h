#pragma once

#include <QUrl>
#include <functional>

class QWidget;

namespace nimo {

// Shows the address in the app's browser and brings the Browser section to the front.
void openURLInBrowser(const QUrl& url);
// The same once the recipe being edited, if any, has been saved or given up.
void openURLInBrowserCheckingEdits(const QUrl& url);
// Runs the action once the recipe screen in the presenter's window has no unsaved edit; one
// question at a time, and the question's end, whatever it was, allows the next.
void performAfterEditingCheck(QWidget* presenter, std::function<void()> action);

} // namespace nimo
