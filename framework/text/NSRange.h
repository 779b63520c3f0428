#pragma once

#include <QList>
#include <QtGlobal>
#include <limits>

namespace pantry {

// The location of a range that was never placed.
inline constexpr qsizetype NSNotFound = std::numeric_limits<qsizetype>::max();

// A range of UTF-16 positions in a text: where it starts and how many units it covers.
struct NSRange {
    qsizetype location = 0;
    qsizetype length = 0;

    qsizetype end() const { return location + length; }
    bool contains(qsizetype position) const { return position >= location && position < end(); }
    // Every position from the location up to the end, ascending.
    QList<qsizetype> indexes() const
    {
        QList<qsizetype> result;
        result.reserve(length);
        for (qsizetype i = location; i < end(); ++i)
            result.append(i);
        return result;
    }
    bool operator==(const NSRange&) const = default;
};

} // namespace pantry
