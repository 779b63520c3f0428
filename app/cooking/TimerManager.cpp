#include "app/cooking/TimerManager.h"

#include "framework/text/Durations.h"
#include "framework/ui/Localized.h"
#include "platform/audio/AlarmPlayer.h"
#include "platform/dispatch/Clock.h"
#include "platform/dispatch/Queue.h"
#include "platform/dispatch/Timer.h"
#include "platform/log/Categories.h"
#include "platform/ui/AlertPresenter.h"
#include "platform/ui/Popover.h"

#include <QApplication>
#include <QGuiApplication>
#include <QPointer>
#include <QTimer>
#include <QUuid>

static void initSounds()
{
    Q_INIT_RESOURCE(sounds);
}

namespace nimo {

namespace {

using platform::Error;
using platform::Result;

// Both ways one timer fires (its in-app timer, its notification) come within moments of each
// other; an identifier is remembered this long after it fired.
constexpr double firedMemory = 600;

std::shared_ptr<TimerManager>& sharedManager()
{
    static std::shared_ptr<TimerManager> manager;
    return manager;
}

bool applicationIsActive()
{
    return qobject_cast<QGuiApplication*>(QCoreApplication::instance()) &&
           QGuiApplication::applicationState() == Qt::ApplicationActive;
}

class BundleSound final : public TimerManager::Sound {
public:
    explicit BundleSound(std::unique_ptr<platform::AlarmPlayer> player) : player_(std::move(player)) { }
    void play() override { player_->play(platform::AlarmPlayer::loopForever); }
    void stop() override { player_->stop(); }

private:
    std::unique_ptr<platform::AlarmPlayer> player_;
};

} // namespace

TimerManager::TimerManager(Dependencies dependencies)
    : center_(dependencies.center),
      cookingTimers_(dependencies.cookingTimers),
      sound_(std::move(dependencies.sound)),
      isApplicationActive_(std::move(dependencies.isApplicationActive)),
      presentAlert_(std::move(dependencies.presentAlert))
{
    center_.setDelegate(this);
}

TimerManager::~TimerManager()
{
    center_.setDelegate(nullptr);
    for (const auto& timer : timers_)
        timer->invalidate();
}

TimerManager& TimerManager::shared()
{
    auto& manager = sharedManager();
    if (!manager)
        manager = std::make_shared<TimerManager>(Dependencies{platform::UserNotificationCenter::current(),
                                                              CookingTimers::shared(), bundleSound(),
                                                              &applicationIsActive, windowAlerts()});
    return *manager;
}

void TimerManager::setShared(std::shared_ptr<TimerManager> manager)
{
    sharedManager() = std::move(manager);
}

TimerManager::SoundFactory TimerManager::bundleSound()
{
    return []() -> Result<std::unique_ptr<Sound>> {
        initSounds();
        auto player = platform::AlarmPlayer::make(QUrl(QStringLiteral("qrc:/sounds/timer.wav")));
        if (!player)
            return player.error();
        return std::unique_ptr<Sound>(std::make_unique<BundleSound>(std::move(*player)));
    };
}

TimerManager::AlertPresenter TimerManager::windowAlerts()
{
    // A popover open over the window (the timer list, the new-timer sheet) is set aside while
    // alerts show, which would close it for good, and comes back once the last is answered:
    // a timer that ran out stays in the list with its check mark.
    struct SetAside {
        QPointer<platform::Popover> popover;
        int alerts = 0;
    };
    auto aside = std::make_shared<SetAside>();
    return [aside](const Alert& alert, std::function<void()> confirmed) -> Result<void> {
        QWidget* window =
            qobject_cast<QApplication*>(QCoreApplication::instance()) ? QApplication::activeWindow() : nullptr;
        if (!window)
            return Error{QStringLiteral("No window of the program is in front.")};
        if (auto* open = qobject_cast<platform::Popover*>(QApplication::activePopupWidget())) {
            aside->popover = open;
            open->hide();
        }
        ++aside->alerts;
        platform::AlertSpec alertSpec{alert.title, alert.message, {{alert.buttonTitle}}, 0, alert.symbol};
        platform::AlertPresenter::shared().present(alertSpec, window, [aside, confirmed = std::move(confirmed)](int) {
            // Shown again once the alert has gone: a popover shown over a window it blocks
            // would take no click.
            if (--aside->alerts == 0 && aside->popover) {
                QPointer<platform::Popover> back = std::exchange(aside->popover, nullptr);
                QTimer::singleShot(0, back.data(), [back] { back->QWidget::show(); });
            }
            // Closed in any way, the alert has been seen: the alarm may stop.
            if (confirmed)
                confirmed();
        });
        return {};
    };
}

QString TimerManager::subtitle(qint64 seconds)
{
    return pantry::localized::text(QStringLiteral("timer.Timer")) + QStringLiteral(": ") +
           pantry::Int::duration(seconds).string();
}

platform::NotificationRequest TimerManager::makeRequest(const QString& title, qint64 seconds) const
{
    platform::NotificationRequest request;
    request.identifier = QStringLiteral("Nimo-Timer-") + QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
    request.content.title = title;
    request.content.subtitle = subtitle(seconds);
    request.content.sound = QStringLiteral("timer.caf");
    request.content.userInfo = {
        {fireDateKey, platform::Clock::dateFromSeconds(platform::Clock::now() + double(seconds))}};
    request.content.interruptionLevel = platform::InterruptionLevel::timeSensitive;
    request.trigger = platform::TimeIntervalNotificationTrigger{double(seconds)};
    return request;
}

void TimerManager::start(const QString& title, qint64 seconds, std::function<void(Result<void>)> completion)
{
    auto answer = [completion = std::move(completion)](Result<void> result) {
        if (completion)
            completion(std::move(result));
    };
    if (seconds < 1) {
        platform::Queue::main().async([answer] {
            answer(Error{pantry::localized::text(QStringLiteral("timer.TooShort")), notScheduled});
        });
        return;
    }
    const platform::NotificationRequest request = makeRequest(title, seconds);
    timers_.removeIf([](const auto& timer) { return !timer->isValid(); });
    auto timer = platform::Timer::scheduled(double(seconds), request,
                                            [this, alive = std::weak_ptr<int>(alive_)](const auto& fired) {
                                                if (!alive.expired())
                                                    nstimerDidFire(fired);
                                            });
    timers_.append(timer);

    center_.add(request, [this, alive = std::weak_ptr<int>(alive_), timer, answer](Result<void> added) {
        platform::Queue::main().async([this, alive, timer, answer, added] {
            if (!added) {
                // A timer that cannot notify is not left running: it would ring only while the
                // program happens to be in front.
                timer->invalidate();
                if (!alive.expired())
                    timers_.removeAll(timer);
                answer(Error{pantry::localized::text(QStringLiteral("timer.NotScheduled")).arg(added.error().message),
                             notScheduled});
                return;
            }
            answer({});
            if (!alive.expired())
                cookingTimers_.updateLiveActivitiesIfEnabled();
        });
    });
}

void TimerManager::startAuthorized(const QString& title, qint64 seconds, std::function<void(Result<void>)> completion)
{
    center_.requestAuthorization(platform::AuthorizationOption::alert | platform::AuthorizationOption::sound,
                                 [this, alive = std::weak_ptr<int>(alive_), title, seconds,
                                  completion = std::move(completion)](Result<void> granted) {
                                     platform::Queue::main().async([this, alive, title, seconds, completion, granted] {
                                         if (alive.expired())
                                             return;
                                         if (granted) {
                                             start(title, seconds, completion);
                                             return;
                                         }
                                         if (completion)
                                             completion(Error{granted.error().message, notAuthorized});
                                     });
                                 });
}

void TimerManager::cancel(const QString& identifier)
{
    center_.removePendingNotificationRequests({identifier});
    timers_.removeIf([&](const std::shared_ptr<platform::Timer>& timer) {
        if (InAppTimer(timer).identifier() != identifier)
            return false;
        timer->invalidate();
        return true;
    });
}

QList<std::shared_ptr<platform::Timer>> TimerManager::activeTimers() const
{
    const double now = platform::Clock::now();
    QList<std::shared_ptr<platform::Timer>> active;
    for (const auto& timer : timers_) {
        if (timer->isValid() && timer->fireTime() > now)
            active.append(timer);
    }
    return active;
}

void TimerManager::items(std::function<void(QList<CookingTimers::Item>)> completion) const
{
    QList<CookingTimers::Item> inApp;
    for (const auto& timer : activeTimers())
        inApp.append(CookingTimers::Item(std::make_shared<InAppTimer>(timer)));
    center_.getPendingNotificationRequests(
        [inApp = std::move(inApp), completion = std::move(completion)](QList<platform::NotificationRequest> requests) {
            platform::Queue::main().async([inApp, requests = std::move(requests), completion] {
                QList<CookingTimers::Item> items = inApp;
                for (const auto& request : requests)
                    items.append(CookingTimers::Item(std::make_shared<PendingTimer>(request)));
                if (completion)
                    completion(CookingTimers::uniqueByRemaining(std::move(items)));
            });
        });
}

void TimerManager::startSound()
{
    if (playCounter_++ > 0)
        return;
    auto sound = sound_ ? sound_() : Result<std::unique_ptr<Sound>>(Error{QStringLiteral("No alarm sound.")});
    if (!sound) {
        qCWarning(lcApp) << "The timer alarm cannot sound:" << sound.error().message;
        return;
    }
    player_ = std::move(*sound);
    player_->play();
}

void TimerManager::stopSound()
{
    platform::Queue::main().after(0.1, [this, alive = std::weak_ptr<int>(alive_)] {
        if (alive.expired() || playCounter_ <= 0)
            return;
        if (--playCounter_ > 0)
            return;
        if (player_)
            player_->stop();
        player_.reset();
    });
}

std::function<void()> TimerManager::claimSound()
{
    startSound();
    auto released = std::make_shared<bool>(false);
    auto release = [this, alive = std::weak_ptr<int>(alive_), released] {
        if (*released || alive.expired())
            return;
        *released = true;
        stopSound();
    };
    platform::Queue::main().after(longestAlarm, release);
    return release;
}

void TimerManager::forgetOldFired()
{
    const double now = platform::Clock::now();
    fired_.removeIf([now](const auto& entry) { return entry.value() < now - firedMemory; });
    unalerted_.removeIf([this](const QString& identifier) { return !fired_.contains(identifier); });
}

bool TimerManager::fire(const TimerManagable& timer)
{
    const QString identifier = timer.identifier();
    forgetOldFired();
    if (fired_.contains(identifier))
        return !unalerted_.contains(identifier);
    fired_.insert(identifier, platform::Clock::now());
    if (!isApplicationActive_ || !isApplicationActive_()) {
        unalerted_.insert(identifier);
        return false;
    }

    const auto release = claimSound();
    const Alert alert{QStringLiteral("timer"), timer.subtitle(), timer.title(), pantry::localized::OK()};
    const auto shown = presentAlert_ ? presentAlert_(alert, release)
                                     : Result<void>(Error{QStringLiteral("No screen is there to show it.")});
    if (!shown) {
        // Nobody could ever confirm an alert that is not on screen: the alarm must not loop on,
        // and the timer's notification tells the cook instead.
        qCWarning(lcApp) << "A timer ran out and its alert cannot be shown:" << shown.error().message;
        release();
        unalerted_.insert(identifier);
        return false;
    }
    return true;
}

void TimerManager::nstimerDidFire(const std::shared_ptr<platform::Timer>& timer)
{
    timers_.removeAll(timer);
    fire(InAppTimer(timer));
}

void TimerManager::willPresent(const platform::UserNotification& notification,
                               std::function<void(platform::PresentationOptions)> completion)
{
    const auto shown = platform::PresentationOption::banner | platform::PresentationOption::sound;
    if (!isApplicationActive_ || !isApplicationActive_())
        completion(shown);
    else
        completion(fire(PendingTimer(notification.request)) ? platform::PresentationOptions{} : shown);
    platform::Queue::main().async([this, alive = std::weak_ptr<int>(alive_)] {
        if (!alive.expired())
            cookingTimers_.updateLiveActivitiesIfEnabled();
    });
}

} // namespace nimo
