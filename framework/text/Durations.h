#pragma once

#include <QString>
#include <optional>

namespace pantry::Int {

// Hours, minutes and seconds of a count of seconds; no range is enforced.
struct Duration {
    qint64 h = 0;
    qint64 m = 0;
    qint64 s = 0;

    // "1h 2m 5s": the parts above 0, or "0s".
    QString string() const;
    // "1:2:5": hours only when there are any, no zero padding.
    QString timerString() const;
    bool operator==(const Duration&) const = default;
};

Duration duration(qint64 seconds);
// The number in the user's locale, with its grouping separator.
QString localizedString(qint64 value);
// "1 cup", "2 cups", or the zero text alone for 0 when there is one.
QString itemsNamed(qint64 value, const QString& singular, const QString& plural,
                   const std::optional<QString>& zero = std::nullopt);

} // namespace pantry::Int
