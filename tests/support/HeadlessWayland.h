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
// folder of its own, stopped with its owner. Every window it is given fills its one output, as
// on a kiosk, so a window's foot is the foot of the screen.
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
    // Runs a program on this compositor and waits for it to end.
    Run run(const QString& program, const QStringList& arguments, int timeoutMs = 120000) const;

private:
    TempFolder runtime_;
    QString socket_;
    std::unique_ptr<QProcess> weston_;
    bool running_ = false;
    QString failure_;
};

} // namespace nimo::test
