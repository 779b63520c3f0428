#pragma once

#include "platform/notifications/NotificationCenter.h"

#include <QObject>
#include <QPointer>

namespace platform {
class MemoryMonitor;
}

namespace nimo {

class ProgressViewController;

// The application's start: the framework's hooks to the application, the long-lived services
// in their order, the account check that opens the sync settings when sync has no account,
// and the progress panel of exports.
class AppDelegate : public QObject {
    Q_OBJECT
public:
    static inline const QString willExportNotification = QStringLiteral("Exporter.willExport");
    // Posted after the shared caches are emptied, for screens that keep pictures of their own.
    static inline const QString didReceiveMemoryWarningNotification =
        QStringLiteral("Application.didReceiveMemoryWarning");

    // Fills the framework's application hooks: the application object and the opener of
    // links (the app's own links stay in the app, web links go to the desktop's browser).
    AppDelegate();
    ~AppDelegate() override;

    // The launch sequence, strictly in order.
    void launch();

    // Memory runs short: the text classifiers' models and every thumbnail kept in memory go.
    void applicationDidReceiveMemoryWarning();
    // The desktop's warnings reach applicationDidReceiveMemoryWarning (the launch listens to
    // the shared monitor).
    void listenForMemoryWarnings(platform::MemoryMonitor& monitor);

    ProgressViewController* exportProgressPanel() const;
    // An export began writing `count` recipes (from "Exporter.willExport").
    void willExport(const QVariantMap& userInfo);
    // Opens the sync settings when sync is on, no account is signed in, nothing is shown over
    // the window and the program carries a settings screen; runs at most once per launch.
    static void accountStatusAvailable();

private:
    platform::NotificationCenter::Token exportObserver_;
    QPointer<ProgressViewController> exportProgressPanel_;
};

} // namespace nimo
