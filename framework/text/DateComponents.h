#pragma once

#include <QtGlobal>
#include <optional>

namespace pantry {

// Calendar fields of a date or a duration, each of which may be absent.
struct DateComponents {
    std::optional<qint64> year;
    std::optional<qint64> month;
    std::optional<qint64> day;
    std::optional<qint64> hour;
    std::optional<qint64> minute;
    std::optional<qint64> second;

    bool operator==(const DateComponents&) const = default;
};

} // namespace pantry
