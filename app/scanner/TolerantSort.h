#pragma once

#include <QList>
#include <algorithm>

namespace nimo {

// A stable merge sort that only ever asks before(later, earlier): whether an element that
// stands later in the input should move in front of an earlier one. Unlike std::sort and
// std::stable_sort it stays safe with tests that are not a strict weak order (where two
// elements can each come before the other); such a pair ends up with the later one first.
template<class T, class Before> void tolerantSort(QList<T>& items, Before before)
{
    constexpr qsizetype run = 16;
    const qsizetype n = items.size();
    for (qsizetype start = 0; start < n; start += run) {
        const qsizetype end = std::min(n, start + run);
        for (qsizetype i = start + 1; i < end; ++i) {
            T item = std::move(items[i]);
            qsizetype j = i;
            for (; j > start && before(item, items[j - 1]); --j)
                items[j] = std::move(items[j - 1]);
            items[j] = std::move(item);
        }
    }
    QList<T> merged;
    merged.reserve(n);
    for (qsizetype width = run; width < n; width *= 2) {
        merged.clear();
        for (qsizetype left = 0; left < n; left += 2 * width) {
            const qsizetype middle = std::min(n, left + width);
            const qsizetype right = std::min(n, left + 2 * width);
            qsizetype i = left;
            qsizetype j = middle;
            while (i < middle && j < right)
                merged.append(before(items[j], items[i]) ? std::move(items[j++]) : std::move(items[i++]));
            while (i < middle)
                merged.append(std::move(items[i++]));
            while (j < right)
                merged.append(std::move(items[j++]));
        }
        items.swap(merged);
    }
}

} // namespace nimo
