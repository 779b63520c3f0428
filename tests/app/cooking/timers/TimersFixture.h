/*
 * Builds the timer part of the program from a real notification centre, CookingTimers and
 * TimerManager, and gives the manager callbacks that record instead of showing or sounding. The
 * callbacks read the fixture's flags when they are called, so a test can change them after the
 * start. The parts refer to one another: the centre is built first and the manager is destroyed
 * first. The helpers turn calls that answer later into plain results by waiting.
 */
#pragma once

#include "app/cooking/CookingTimers.h"
#include "app/cooking/TimerManager.h"
#include "tests/app/cooking/timers/FakeActivityCenter.h"
#include "tests/support/NotificationFixture.h"

namespace nimo::test {

// What the alarm did.
struct SoundLog {
    // Read by the sound factory, not by FakeSound: when false, no sound object is made and plays
    // does not rise.
    bool canPlay = true;
    int plays = 0;
    int stops = 0;
    bool playing = false;
};

class FakeSound final : public TimerManager::Sound {
public:
    explicit FakeSound(SoundLog& log) : log_(log) { }
    void play() override
    {
        ++log_.plays;
        log_.playing = true;
    }
    void stop() override
    {
        ++log_.stops;
        log_.playing = false;
    }

private:
    // The log belongs to the fixture and outlives the sound, so its counts add up over several
    // alarms.
    SoundLog& log_;
};

// The timer part of the program over a private notification service, a virtual clock and a
// recording activity centre; the screen's alerts are recorded too.
class TimersFixture : public NotificationFixture {
protected:
    struct ShownAlert {
        TimerManager::Alert alert;
        std::function<void()> confirm;
    };

    void SetUp() override
    {
        NotificationFixture::SetUp();
        startProgram();
    }

    void startProgram()
    {
        // A second call after quitProgram acts as a new launch on the same stored requests. The
        // alerts and the sound log are not cleared, so they cover both runs.
        center = std::make_unique<platform::UserNotificationCenter>(path, desktop);
        cookingTimers = std::make_unique<CookingTimers>(*center, activities);
        TimerManager::SoundFactory sound = [this]() -> platform::Result<std::unique_ptr<TimerManager::Sound>> {
            if (!soundLog.canPlay)
                return platform::Error{QStringLiteral("There is no audio output to play the alarm on.")};
            return std::unique_ptr<TimerManager::Sound>(std::make_unique<FakeSound>(soundLog));
        };
        manager = std::make_unique<TimerManager>(TimerManager::Dependencies{
            *center, *cookingTimers, sound, [this] { return active; },
            [this](const TimerManager::Alert& alert, std::function<void()> confirm) -> platform::Result<void> {
                if (!alertsShow)
                    return platform::Error{QStringLiteral("the window is closing")};
                alerts.append({alert, std::move(confirm)});
                return {};
            }});
    }

    void quitProgram()
    {
        // Drained while the centre still exists; then the manager goes before the two objects it
        // was given references to.
        drain(*center);
        manager.reset();
        cookingTimers.reset();
        center.reset();
    }

    platform::Result<void> start(const QString& title, qint64 seconds, bool authorized = true)
    {
        // Filled by the completion, which refers to this local, so the function waits for it
        // before returning. Without an answer the expectation fails and an error is returned, so
        // the optional is not read while empty.
        std::optional<platform::Result<void>> answer;
        auto completion = [&](platform::Result<void> result) { answer = result; };
        if (authorized)
            manager->startAuthorized(title, seconds, completion);
        else
            manager->start(title, seconds, completion);
        EXPECT_TRUE(settle([&] { return answer.has_value(); }));
        drain(*center);
        return answer.value_or(platform::Error{QStringLiteral("no answer")});
    }

    QList<CookingTimers::Item> items()
    {
        std::optional<QList<CookingTimers::Item>> found;
        manager->items([&](QList<CookingTimers::Item> items) { found = items; });
        EXPECT_TRUE(settle([&] { return found.has_value(); }));
        return found.value_or(QList<CookingTimers::Item>{});
    }

    static QStringList titles(const QList<CookingTimers::Item>& items)
    {
        QStringList found;
        for (const auto& item : items)
            found << item.title;
        return found;
    }

    // Members are destroyed in reverse order, so the manager goes before the timers and the
    // centre, and all three before the flags and logs that the callbacks read.
    bool active = true;
    bool alertsShow = true;
    QList<ShownAlert> alerts;
    SoundLog soundLog;
    FakeActivityCenter activities;
    std::unique_ptr<platform::UserNotificationCenter> center;
    std::unique_ptr<CookingTimers> cookingTimers;
    std::unique_ptr<TimerManager> manager;
};

} // namespace nimo::test
