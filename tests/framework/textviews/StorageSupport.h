#pragma once

#include "framework/textviews/TextStorage.h"
#include "tests/support/Printers.h"

#include <QString>
#include <ostream>

// Readable failure messages for the text types.
namespace pantry {
inline void PrintTo(const NSRange& range, std::ostream* os)
{
    *os << "{" << range.location << ", " << range.length << "}";
}
} // namespace pantry

namespace nimo::test {

// Every character 10 wide, whatever the font: widths that tests can count.
inline double tenPerCharacter(const QString& text, const QFont&)
{
    return 10.0 * text.size();
}

// Indexes as a list of ranges of consecutive positions, for compact expectations.
inline QList<pantry::NSRange> stretches(QList<qsizetype> indexes)
{
    std::sort(indexes.begin(), indexes.end());
    QList<pantry::NSRange> result;
    for (const qsizetype index : indexes) {
        if (!result.isEmpty() && result.last().end() == index)
            ++result.last().length;
        else if (result.isEmpty() || result.last().end() < index)
            result.append({index, 1});
    }
    return result;
}

} // namespace nimo::test
