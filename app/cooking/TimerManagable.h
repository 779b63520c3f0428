#pragma once

#include "platform/usernotifications/NotificationRequest.h"

#include <QDateTime>
#include <QString>
#include <memory>

namespace platform {
class Timer;
}

namespace nimo {

// A running cooking timer as the timer manager, the live activities and the timer list see
// it, whether it is the in-app timer or its pending notification request.
class TimerManagable {
public:
    virtual ~TimerManagable() = default;
    virtual QString identifier() const = 0;
    virtual QString title() const = 0;
    virtual QString subtitle() const = 0;
    virtual QDateTime fireDate() const = 0;
    // The timer's full length in seconds.
    virtual double interval() const = 0;
    // Seconds left, read from the clock each time; negative once passed.
    virtual double remaining() const = 0;
};

// The in-app timer, whose user info is the timer's notification request.
class InAppTimer final : public TimerManagable {
public:
    explicit InAppTimer(std::shared_ptr<platform::Timer> timer) : timer_(std::move(timer)) { }

    const std::shared_ptr<platform::Timer>& timer() const { return timer_; }
    // None when the user info is not a request (a new identifier is then made on every read).
    const platform::NotificationRequest* request() const;

    QString identifier() const override;
    QString title() const override;
    QString subtitle() const override;
    QDateTime fireDate() const override;
    double interval() const override;
    // Against the clock rounded to a whole second.
    double remaining() const override;

private:
    std::shared_ptr<platform::Timer> timer_;
};

// A timer known by its pending notification request.
class PendingTimer final : public TimerManagable {
public:
    explicit PendingTimer(platform::NotificationRequest request) : request_(std::move(request)) { }

    const platform::NotificationRequest& request() const { return request_; }

    QString identifier() const override { return request_.identifier; }
    QString title() const override { return request_.content.title; }
    QString subtitle() const override { return request_.content.subtitle; }
    // The "fireDate" of the user info, or now when it has none.
    QDateTime fireDate() const override;
    double interval() const override;
    double remaining() const override;

private:
    platform::NotificationRequest request_;
};

// The key of a timer's notification user info that holds when it runs out.
inline const QString fireDateKey = QStringLiteral("fireDate");

} // namespace nimo
