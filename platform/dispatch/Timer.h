#pragma once

#include <QDateTime>
#include <any>
#include <atomic>
#include <functional>
#include <memory>

namespace platform {

// A one-shot timer on the main queue that carries a value for whoever it is handed to. It
// measures against the wall clock (platform::Clock), not the time the program was running,
// so a timer set for 12:10 fires at 12:10 also after the machine slept. The main queue keeps
// a scheduled timer alive until it fires or is invalidated.
class Timer : public std::enable_shared_from_this<Timer> {
public:
    using Action = std::function<void(const std::shared_ptr<Timer>&)>;

    // Fires once, `interval` seconds from now (at once on the next turn of the main queue
    // when the interval is not above 0). Call from the main thread.
    static std::shared_ptr<Timer> scheduled(double interval, std::any userInfo, Action action);

    // Seconds since 1970.
    double fireTime() const { return fireTime_; }
    QDateTime fireDate() const;
    double timeInterval() const { return interval_; }
    const std::any& userInfo() const { return userInfo_; }

    // Until it fired or was invalidated.
    bool isValid() const { return valid_.load(); }
    void invalidate() { valid_.store(false); }

    Timer(double fireTime, double interval, std::any userInfo, Action action);

private:
    void wake();
    void sleep(double left);

    double fireTime_;
    double interval_;
    std::any userInfo_;
    Action action_;
    std::atomic<bool> valid_{true};
};

} // namespace platform
