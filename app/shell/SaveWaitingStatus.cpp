#include "app/shell/SaveWaitingStatus.h"

#include "app/shell/Localized.h"
#include "app/store/Store.h"

#include <QMainWindow>
#include <QStatusBar>
#include <algorithm>

namespace nimo {

SaveWaitingStatus::SaveWaitingStatus(QMainWindow* window) : QObject(window), window_(window)
{
    observer_ = platform::NotificationCenter::default_().addObserver(
        Store::saveIsWaitingNotification, nullptr, [this](const platform::Notification& notification) {
            update(notification.userInfo.value(QStringLiteral("waiting")).toBool());
        });
}

void SaveWaitingStatus::update(bool waiting)
{
    waiting_ = std::max(0, waiting_ + (waiting ? 1 : -1));
    if (!window_)
        return;
    QStatusBar* line = window_->statusBar();
    if (waiting_ > 0) {
        line->showMessage(localized::text(QStringLiteral("store.SaveWaiting")));
        line->show();
    } else {
        line->clearMessage();
        line->hide();
    }
}

} // namespace nimo
