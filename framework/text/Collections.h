#pragma once

#include <QList>
#include <QString>
#include <algorithm>

namespace pantry {

namespace Array {
// Consecutive chunks of `size` elements (the last may be shorter); `size` is at least 1.
template<typename T> QList<QList<T>> chunked(const QList<T>& list, qsizetype size)
{
    Q_ASSERT(size >= 1);
    QList<QList<T>> chunks;
    for (qsizetype start = 0; start < list.size(); start += size)
        chunks.append(list.mid(start, std::min(size, list.size() - start)));
    return chunks;
}
} // namespace Array

namespace NSString {
// The one UTF-16 unit at a position as text; empty outside the text.
inline QString subscript(const QString& text, qsizetype position)
{
    if (position < 0 || position >= text.size())
        return QString();
    return text.mid(position, 1);
}
} // namespace NSString

} // namespace pantry
