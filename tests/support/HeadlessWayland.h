#pragma once

#include "tests/support/TempFolder.h"

#include <QProcessEnvironment>
#include <QSize>
#include <QString>
#include <QStringList>
#include <memory>

class QProcess;

namespace nimo::test {

// A Wayland compositor of the test's own: weston without a screen, on a socket in a runtime
// folder of its own, stopped with its owner. It runs the desktop's own shell, which shows every
// window it maps and tells each when to draw its next frame, as a desktop does.
class HeadlessWayland {
public:
    explicit HeadlessWayland(QSize output = {1024, 600});
    ~HeadlessWayland();
    HeadlessWayland(const HeadlessWayland&) = delete;
    HeadlessWayland& operator=(const HeadlessWayland&) = delete;

    bool isRunning() const { return running_; }
    // Why the compositor did not start: its own messages.
    QString failure() const { return failure_; }
    // The environment of a Qt program that draws on this compositor.
    QProcessEnvironment clientEnvironment() const;

    struct Run {
        int exitCode = -1;
        QString output;
    };
    // Runs a program on this compositor, with the variables added to its environment, and
    // waits for it to end.
    Run run(const QString& program, const QStringList& arguments, const QProcessEnvironment& variables = {},
            int timeoutMs = 120000) const;

private:
    TempFolder runtime_;
    QString socket_;
    std::unique_ptr<QProcess> weston_;
    bool running_ = false;
    QString failure_;
};

} // namespace nimo::test
