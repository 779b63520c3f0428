#pragma once

#include "platform/notifications/NotificationCenter.h"
#include "platform/result/Result.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QUrl>
#include <vector>

class QWidget;

namespace nimo {

// The life of the app's window: what it was opened with (invitations to a shared collection,
// the app's own links, recipe files), and its activation, resignation and return, which keep
// notifications, the share program's saves, the sharing state and the store in step. Changes
// the server refused (a collection shared for reading) are told to the user. The
// desktop's application states stand for the scene's: active, inactive, and hidden or
// suspended for the background (the end of the program counts as one).
class SceneDelegate : public QObject {
    Q_OBJECT
public:
    static constexpr double activationDelay = 0.5;
    static constexpr double enableSyncDelay = 1.0;

    explicit SceneDelegate(QObject* parent = nullptr);
    ~SceneDelegate() override;

    // The window came up with these links and files (the program's arguments).
    void connectScene(const QList<QUrl>& urls);
    // Links and files handed to the running program. An app link ends the walk: what comes
    // after it is not looked at, and files before it are not opened. Files the import would
    // not read whole are refused; the others are copied off the main queue, then imported.
    void openURLs(const QList<QUrl>& urls);
    // An invitation link to someone's shared collection.
    void acceptShare(const QString& link);

    void didBecomeActive();
    void willResignActive();
    void willEnterForeground();
    void didEnterBackground();
    // The program quits: what is left unsaved is saved, and saves under way are waited for.
    void willTerminate();
    bool isActivating() const { return activating_; }

    // The folder, private to the user, that opened files are copied into; removed on exit.
    static QString openedFilesFolder();

private:
    void applicationStateChanged(Qt::ApplicationState state);
    void accept(const QString& link);
    void reportUnopened(const QUrl& url, const QString& reason);
    // Hands the copies of opened files to the import; those that failed are told.
    void importCopies(const QList<QUrl>& files, const QList<platform::Result<QString>>& copies);

    std::vector<platform::NotificationCenter::Token> syncObservers_;
    bool activating_ = false;
    bool didLaunch_ = false;
    Qt::ApplicationState state_ = Qt::ApplicationInactive;
};

} // namespace nimo
