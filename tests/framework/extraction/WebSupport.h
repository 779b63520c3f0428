#pragma once

#include <QString>
#include <QVariant>

namespace nimo::test {

// Runs the page script over the HTML in the shared hidden page and waits for its value; the
// reason it gave none goes to error when given.
QVariant runPageScript(const QString& html, const QString& url, bool skipBlocksWhenComplete = false,
                       QString* error = nullptr);

// Evaluates a program in the shared hidden page and waits for its value.
QVariant evaluate(const QString& program);

// Runs the main loop until the condition holds or the time is up.
bool waitUntil(const std::function<bool()>& condition, int milliseconds = 20000);

} // namespace nimo::test
