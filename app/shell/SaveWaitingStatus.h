#pragma once

#include "platform/notifications/NotificationCenter.h"

#include <QObject>
#include <QPointer>

class QMainWindow;

namespace nimo {

// Says in the window's status line that a save waits for the library's folder (a network
// folder that stopped answering), from a few seconds into the wait until every such save is
// done; the line is not there otherwise.
class SaveWaitingStatus : public QObject {
    Q_OBJECT
public:
    explicit SaveWaitingStatus(QMainWindow* window);

private:
    void update(bool waiting);

    QPointer<QMainWindow> window_;
    int waiting_ = 0;
    platform::NotificationCenter::Token observer_;
};

} // namespace nimo
