#include "app/cooking/TimerSheet.h"

#include "app/cooking/TimerManager.h"

#include <algorithm>

namespace nimo {

TimerSheet::Wheels TimerSheet::wheels(qint64 seconds)
{
    const qint64 clamped = std::clamp<qint64>(seconds, 0, longest);
    return {int(clamped / 3600), int((clamped % 3600) / 60), int(clamped % 60)};
}

TimerSheet::TimerSheet(qint64 presetSeconds, QString placeholder)
    : selected_(wheels(presetSeconds)), placeholder_(std::move(placeholder))
{
}

TimerSheet::~TimerSheet() = default;

void TimerSheet::select(Wheels wheels)
{
    selected_ = {std::clamp(wheels.hours, 0, hourRows - 1), std::clamp(wheels.minutes, 0, minuteRows - 1),
                 std::clamp(wheels.seconds, 0, secondRows - 1)};
}

QString TimerSheet::name(const QString& typed) const
{
    return typed.trimmed().isEmpty() ? placeholder_ : typed;
}

bool TimerSheet::isStartEnabled() const
{
    return !started_ && selected_.total() > 0;
}

void TimerSheet::start(const QString& typed, TimerManager& manager, std::function<void()> dismiss,
                       std::function<void(const platform::Error&)> failed)
{
    if (!isStartEnabled())
        return;
    started_ = true;
    manager.startAuthorized(name(typed), selected_.total(),
                            [alive = std::weak_ptr<int>(alive_), dismiss = std::move(dismiss),
                             failed = std::move(failed)](platform::Result<void> started) {
                                if (!alive.expired() && dismiss)
                                    dismiss();
                                // Told also when the sheet was closed meanwhile: the cook must
                                // know that no timer runs.
                                if (!started && failed)
                                    failed(started.error());
                            });
}

} // namespace nimo
