#pragma once

#include "platform/result/Result.h"

#include <QString>
#include <functional>
#include <memory>

namespace nimo {

class TimerManager;

// The new-timer sheet below its screen: three wheels for hours, minutes and seconds, the
// name rule and the start. Main thread only.
class TimerSheet {
public:
    static constexpr int hourRows = 100;
    static constexpr int minuteRows = 60;
    static constexpr int secondRows = 60;
    // 99 h 59 m 59 s, the longest the wheels can show.
    static constexpr qint64 longest = 359999;

    struct Wheels {
        int hours = 0;
        int minutes = 0;
        int seconds = 0;

        qint64 total() const { return qint64(hours) * 3600 + minutes * 60 + seconds; }
        bool operator==(const Wheels&) const = default;
    };

    // A preset the wheels cannot show is brought into their range: below 0 gives 0, above the
    // longest the longest.
    static Wheels wheels(qint64 seconds);

    // `placeholder` is the name used when none is typed: the title of the recipe being cooked.
    TimerSheet(qint64 presetSeconds, QString placeholder);
    ~TimerSheet();

    const Wheels& selected() const { return selected_; }
    // Rows outside a wheel are brought into it.
    void select(Wheels wheels);
    const QString& placeholder() const { return placeholder_; }
    // The typed text when it has more than white space (kept as typed), else the placeholder.
    QString name(const QString& typed) const;
    // While the wheels show more than 0 and no start is under way.
    bool isStartEnabled() const;

    // Starts the timer once. The sheet is dismissed after every attempt (while it exists); a
    // failure also goes to `failed`, so that the screen can say why.
    void start(const QString& typed, TimerManager& manager, std::function<void()> dismiss,
               std::function<void(const platform::Error&)> failed);

private:
    Wheels selected_;
    QString placeholder_;
    bool started_ = false;
    std::shared_ptr<int> alive_ = std::make_shared<int>();
};

} // namespace nimo
