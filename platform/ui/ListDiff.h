#pragma once

#include <QHash>
#include <algorithm>
#include <optional>
#include <vector>

namespace platform {

// One step that turns a list into another, in the order the steps apply: positions are those
// of the list as it is when the step runs.
struct ListStep {
    enum class Kind { remove, insert, move };
    Kind kind;
    int first;
    int count;       // rows removed or inserted (1 for a move)
    int destination; // for a move: the position the row goes before, counted before the move
};

// The steps from the old keys to the new: removals of keys that are gone (in contiguous runs
// from the end), then every key that cannot stay in its relative place moved (each at most
// twice), and new keys inserted where they belong (in contiguous runs). Keys must be unique.
// None when more than maxMoves keys would move: a reordering that large is cheaper to show
// as a new list.
template<class Key> std::optional<std::vector<ListStep>> listSteps(const std::vector<Key>& before,
                                                                   const std::vector<Key>& after, int maxMoves = 500)
{
    std::vector<ListStep> steps;
    QHash<Key, int> newPosition;
    newPosition.reserve(qsizetype(after.size()));
    for (int i = 0; i < int(after.size()); ++i)
        newPosition.insert(after[i], i);

    // Removals, last run first so earlier positions stay valid.
    std::vector<int> kept; // new positions of the surviving keys, in old order
    kept.reserve(before.size());
    for (int i = int(before.size()) - 1; i >= 0;) {
        if (newPosition.contains(before[i])) {
            --i;
            continue;
        }
        int first = i;
        while (first > 0 && !newPosition.contains(before[first - 1]))
            --first;
        steps.push_back({ListStep::Kind::remove, first, i - first + 1, 0});
        i = first - 1;
    }
    for (const Key& key : before) {
        const auto found = newPosition.constFind(key);
        if (found != newPosition.constEnd())
            kept.push_back(*found);
    }

    // The longest run of survivors already in order stays put; the others move.
    std::vector<int> tails, tailIndex, previous(kept.size(), -1);
    for (int i = 0; i < int(kept.size()); ++i) {
        const auto at = std::lower_bound(tails.begin(), tails.end(), kept[i]);
        const int length = int(at - tails.begin());
        if (at == tails.end()) {
            tails.push_back(kept[i]);
            tailIndex.push_back(i);
        } else {
            *at = kept[i];
            tailIndex[length] = i;
        }
        previous[i] = length > 0 ? tailIndex[length - 1] : -1;
    }
    std::vector<bool> stable(kept.size(), false);
    for (int i = tailIndex.empty() ? -1 : tailIndex.back(); i >= 0; i = previous[i])
        stable[i] = true;
    if (int(kept.size() - tails.size()) > maxMoves)
        return std::nullopt;

    // Park the movers at the end, in their current order.
    std::vector<int> tail; // new positions of parked keys, in list order
    const int survivors = int(kept.size());
    int parkedBefore = 0;
    for (int i = 0; i < survivors; ++i) {
        if (stable[i])
            continue;
        // The last survivor with nothing parked yet is at the end already.
        if (i != survivors - 1 || parkedBefore > 0)
            steps.push_back({ListStep::Kind::move, i - parkedBefore, 1, survivors});
        tail.push_back(kept[i]);
        ++parkedBefore;
    }

    // Fill the new order from the front: stable keys are in place; parked keys come back
    // from the tail, new keys are inserted.
    std::vector<bool> isParked(after.size(), false);
    for (int position : tail)
        isParked[position] = true;
    std::vector<bool> isNew(after.size(), true);
    for (int position : kept)
        isNew[position] = false;
    int size = survivors;
    std::vector<int> tailLeft = tail;
    for (int i = 0; i < int(after.size());) {
        if (isNew[i]) {
            int last = i;
            while (last + 1 < int(after.size()) && isNew[last + 1])
                ++last;
            steps.push_back({ListStep::Kind::insert, i, last - i + 1, 0});
            size += last - i + 1;
            i = last + 1;
            continue;
        }
        if (isParked[i]) {
            const auto at = std::find(tailLeft.begin(), tailLeft.end(), i);
            const int from = size - int(tailLeft.size()) + int(at - tailLeft.begin());
            if (from != i)
                steps.push_back({ListStep::Kind::move, from, 1, i});
            tailLeft.erase(at);
        }
        ++i;
    }
    return steps;
}

// Applies steps to a plain list; the model applies the same steps to its rows.
template<class T> void applySteps(std::vector<T>& list, const std::vector<ListStep>& steps, const std::vector<T>& after)
{
    for (const ListStep& step : steps) {
        switch (step.kind) {
        case ListStep::Kind::remove:
            list.erase(list.begin() + step.first, list.begin() + step.first + step.count);
            break;
        case ListStep::Kind::insert:
            list.insert(list.begin() + step.first, after.begin() + step.first, after.begin() + step.first + step.count);
            break;
        case ListStep::Kind::move: {
            T value = list[step.first];
            list.erase(list.begin() + step.first);
            const int to = step.destination > step.first ? step.destination - 1 : step.destination;
            list.insert(list.begin() + to, value);
            break;
        }
        }
    }
}

} // namespace platform
