#pragma once

#include "app/cooking/CookingTimers.h"
#include "platform/result/Result.h"
#include "platform/usernotifications/UserNotificationCenter.h"

#include <QHash>
#include <QList>
#include <QSet>
#include <functional>
#include <memory>

namespace platform {
class Timer;
}

namespace nimo {

// Runs the cooking timers. A timer is a pending notification (it outlives the program) and,
// while this program runs, an in-app timer. When one runs out with the program in front, the
// alarm loops and an alert shows until the cook confirms it. Main thread only.
class TimerManager final : public platform::UserNotificationCenterDelegate {
public:
    enum ErrorCode { notAuthorized = 1, notScheduled = 2 };
    // The alarm never sounds longer than this for one alert, confirmed or not.
    static constexpr double longestAlarm = 600;

    // What the screen shows when a timer runs out: the symbol, the subtitle as title, the
    // timer's name as message and one button that confirms.
    struct Alert {
        QString symbol;
        QString title;
        QString message;
        QString buttonTitle;
    };
    // Shows the alert and calls `confirmed` when its button is pressed; an error when it cannot
    // be shown (the alarm then stops).
    using AlertPresenter = std::function<platform::Result<void>(const Alert& alert, std::function<void()> confirmed)>;

    class Sound {
    public:
        virtual ~Sound() = default;
        virtual void play() = 0;
        virtual void stop() = 0;
    };
    // Loads the alarm; an error when it cannot play (no audio output, no sound file).
    using SoundFactory = std::function<platform::Result<std::unique_ptr<Sound>>()>;

    struct Dependencies {
        platform::UserNotificationCenter& center;
        CookingTimers& cookingTimers;
        SoundFactory sound;
        // Whether the program is in front; only then does a timer alert in the program.
        std::function<bool()> isApplicationActive;
        AlertPresenter presentAlert;
    };

    // Becomes the centre's delegate.
    explicit TimerManager(Dependencies dependencies);
    ~TimerManager() override;
    TimerManager(const TimerManager&) = delete;
    TimerManager& operator=(const TimerManager&) = delete;

    static TimerManager& shared();
    static void setShared(std::shared_ptr<TimerManager> manager);
    // The alarm of the program's bundle through the desktop's audio output.
    static SoundFactory bundleSound();
    // A plain alert over the program's window in front; an error without one.
    static AlertPresenter windowAlerts();

    void setAlertPresenter(AlertPresenter presenter) { presentAlert_ = std::move(presenter); }
    void setApplicationActive(std::function<bool()> isActive) { isApplicationActive_ = std::move(isActive); }

    // "Timer: 1h 30m": the localized word, then the hours, minutes and seconds that are above 0.
    static QString subtitle(qint64 seconds);

    // Schedules a timer. The completion runs on the main queue: success once the timer will
    // notify, otherwise the error says why and no timer runs.
    void start(const QString& title, qint64 seconds, std::function<void(platform::Result<void>)> completion);
    // The same after asking to show alerts and play sounds; a refusal is the error notAuthorized.
    void startAuthorized(const QString& title, qint64 seconds, std::function<void(platform::Result<void>)> completion);
    // Ends a running timer: its notification and its in-app timer.
    void cancel(const QString& identifier);

    // In-app timers still to run, in start order.
    QList<std::shared_ptr<platform::Timer>> activeTimers() const;
    // The in-app timers this program keeps; fired and cancelled ones leave it.
    const QList<std::shared_ptr<platform::Timer>>& timers() const { return timers_; }
    // Identifiers handled as fired in the last minutes, with when (seconds since 1970).
    const QHash<QString, double>& fired() const { return fired_; }
    // The running timers (in-app first, then pending requests; one per identifier) by time
    // remaining, on the main queue.
    void items(std::function<void(QList<CookingTimers::Item>)> completion) const;

    void startSound();
    void stopSound();
    qint64 playCounter() const { return playCounter_; }
    bool isSounding() const { return bool(player_); }

    // The centre's question while the program runs.
    void willPresent(const platform::UserNotification& notification,
                     std::function<void(platform::PresentationOptions)> completion) override;
    void nstimerDidFire(const std::shared_ptr<platform::Timer>& timer);
    // Alerts in the program once per timer. False when the cook was not alerted in the program
    // (it was not in front, or the alert could not show): its notification must show instead.
    bool fire(const TimerManagable& timer);

private:
    platform::NotificationRequest makeRequest(const QString& title, qint64 seconds) const;
    // Starts the alarm for one alert; the returned function stops it once, whoever calls first.
    std::function<void()> claimSound();
    void forgetOldFired();

    platform::UserNotificationCenter& center_;
    CookingTimers& cookingTimers_;
    SoundFactory sound_;
    std::function<bool()> isApplicationActive_;
    AlertPresenter presentAlert_;

    std::unique_ptr<Sound> player_;
    qint64 playCounter_ = 0;
    // Identifiers handled as fired, with when; both ways a timer can fire arrive together,
    // so old entries are dropped.
    QHash<QString, double> fired_;
    // Those of them that fired without an alert in the program.
    QSet<QString> unalerted_;
    // In-app timers still running; fired and cancelled ones leave.
    QList<std::shared_ptr<platform::Timer>> timers_;
    std::shared_ptr<int> alive_ = std::make_shared<int>();
};

} // namespace nimo
