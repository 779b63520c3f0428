#pragma once

#include <QObject>
#include <QString>
#include <memory>
#include <optional>

class QDBusConnection;

namespace platform {

// The desktop's counterpart of the application's idle-timer-disabled flag: while the flag is
// set the program holds an inhibition of the screen saver and the screen lock
// (org.freedesktop.ScreenSaver on the session bus). The calls do not wait for the service;
// without one the flag is kept all the same and the desktop locks as usual.
class IdleTimer : public QObject {
    Q_OBJECT
public:
    // `application` is the name the service shows for the inhibition.
    IdleTimer(QDBusConnection connection, QString application);
    ~IdleTimer() override;

    // Over the user's session bus, made on first use.
    static IdleTimer& shared();

    bool isIdleTimerDisabled() const { return disabled_; }
    void setIdleTimerDisabled(bool disabled);
    // Whether the service has granted the inhibition (its cookie is held).
    bool isInhibiting() const { return cookie_.has_value(); }

signals:
    // The service answered a request (granted, refused or released).
    void inhibitionChanged();

private:
    void reconcile();
    void inhibit();
    void release();
    void reportFailure(const QString& message);

    std::unique_ptr<QDBusConnection> connection_;
    QString application_;
    bool disabled_ = false;
    bool requesting_ = false;
    bool reported_ = false;
    std::optional<uint> cookie_;
};

} // namespace platform
