// Words into lines (chains), and lines into blocks of text (subgroups).
#include "app/scanner/Geometry.h"
#include "app/scanner/TextUnits.h"
#include "app/scanner/TolerantSort.h"

#include <QMultiHash>
#include <cmath>
#include <limits>
#include <vector>

namespace nimo {

using TextBlocks = TextExtractor::TextBlocks;
using Group = TextExtractor::Group;
using Line = TextExtractor::Line;
using Lines = QList<std::shared_ptr<Line>>;

namespace {

// A word with the measures that chaining reads again and again.
struct Word {
    std::shared_ptr<TextExtractor::TextBlock> block;
    QRectF bounds;
    double midY = 0;
};

std::vector<Word> measured(const TextBlocks& blocks)
{
    std::vector<Word> words;
    words.reserve(blocks.size());
    for (const auto& block : blocks) {
        const QRectF bounds = block->rect().bounds();
        words.push_back({block, bounds, bounds.center().y()});
    }
    return words;
}

// The remaining word nearest to the current word's right-middle point, measured to its
// left-middle point; the earliest of equally near ones. The words are sorted by their left
// edge, so once the horizontal gap alone is no nearer than the best, none further on is.
std::size_t nearest(const std::vector<Word>& remaining, const Word& current)
{
    const double x = current.bounds.right();
    std::size_t best = remaining.size();
    double bestDistance = std::numeric_limits<double>::infinity();
    for (std::size_t i = 0; i < remaining.size(); ++i) {
        const double dx = remaining[i].bounds.left() - x;
        // Words that overlap the current one have a dx of zero or less and do not end the search,
        // as a later word can still be nearer. With a best distance of 0.03, a word starting 0.04
        // to the right ends it.
        if (dx > 0 && dx >= bestDistance)
            break;
        const double dy = remaining[i].midY - current.midY;
        const double distance = std::sqrt(dx * dx + dy * dy);
        if (distance < bestDistance) {
            best = i;
            bestDistance = distance;
        }
    }
    // With no words left this is remaining.size(), an index past the end, so the caller tests it
    // before using it.
    return best;
}

void sortByTop(Lines& lines)
{
    std::stable_sort(lines.begin(), lines.end(),
                     [](const auto& a, const auto& b) { return a->rect().bounds().top() < b->rect().bounds().top(); });
}

// Blocks are compared by value, not by pointer, so removeAll also takes out duplicates of the
// blocks it is given.
bool contains(const TextBlocks& blocks, const TextExtractor::TextBlock& block)
{
    return std::any_of(blocks.begin(), blocks.end(), [&](const auto& b) { return *b == block; });
}

// Removes every block equal to one of the given ones.
void removeAll(TextBlocks& blocks, const TextBlocks& gone)
{
    blocks.removeIf([&](const auto& b) { return contains(gone, *b); });
}

} // namespace

// Builds chains greedily from the leftmost word: only the nearest remaining word is tried, and if
// it does not fit, the chain closes even when a farther word would have fitted. With spanningGaps
// the horizontal gap has no limit and only the vertical offset decides.
Lines Group::chains(bool spanningGaps) const
{
    Lines lines;
    if (textBlocks_.isEmpty())
        return lines;
    std::vector<Word> remaining = measured(textBlocks_);
    std::stable_sort(remaining.begin(), remaining.end(),
                     [](const Word& a, const Word& b) { return a.bounds.left() < b.bounds.left(); });
    Word current = remaining.front();
    remaining.erase(remaining.begin());
    TextBlocks chain{current.block};
    while (!remaining.empty()) {
        const std::size_t next = nearest(remaining, current);
        // The limit follows the word the chain has reached. At a height of 0.04 the next word's
        // middle must lie less than 0.02 above or below, and without spanningGaps its left edge
        // less than 0.02 from this word's right edge, be it a gap or an overlap.
        const double tolerance = 0.5 * current.bounds.height();
        const bool continues =
            next < remaining.size() && std::abs(current.midY - remaining[next].midY) < tolerance &&
            (spanningGaps || std::abs(current.bounds.right() - remaining[next].bounds.left()) < tolerance);
        if (continues) {
            current = remaining[next];
            chain.append(current.block);
            remaining.erase(remaining.begin() + qsizetype(next));
            continue;
        }
        // Removals keep the remaining words sorted by their left edge: the leftmost starts anew.
        lines.append(Line::make(chain));
        current = remaining.front();
        remaining.erase(remaining.begin());
        chain = {current.block};
    }
    // The loop closes a chain only when another word starts a new one, so the last chain is still
    // open here.
    lines.append(Line::make(chain));
    sortByTop(lines);
    return lines;
}

TextExtractor::Groups Group::clusteredSubgroups() const
{
    Groups groups;
    if (textBlocks_.isEmpty())
        return groups;
    // The phrases as a set: identical ones count once. Seeds are taken in chain order, so
    // the blocks come out the same on every run.
    Lines remaining;
    // Maps a phrase's hash to its index in remaining, which stays valid because this loop only
    // appends. Different phrases can share a hash, so they are compared themselves as well.
    QMultiHash<size_t, qsizetype> seen;
    for (auto& phrase : chains(false)) {
        const size_t hash = qHash(static_cast<const Unit&>(*phrase));
        const auto same = seen.values(hash);
        if (std::any_of(same.begin(), same.end(), [&](qsizetype i) { return *remaining[i] == *phrase; }))
            continue;
        seen.insert(hash, remaining.size());
        remaining.append(std::move(phrase));
    }
    double heights = 0;
    for (const auto& word : textBlocks_)
        heights += word->rect().bounds().height();
    // Each phrase is stretched by this much above and below when tested: a mean word height of
    // 0.03 gives 0.0198. The early return for no blocks keeps the divisor above zero.
    const double growth = 0.66 * heights / double(textBlocks_.size());

    while (!remaining.isEmpty()) {
        Lines cluster{remaining.takeFirst()};
        QRectF box = cluster.first()->rect().bounds();
        // A pass tests the phrases against the box as it stood, then widens the box by those
        // found, until a pass finds none. The box spans the whole cluster, so a phrase can join by
        // reaching it without being close to a single member.
        while (true) {
            Lines found;
            for (const auto& phrase : remaining) {
                if (Geometry::intersects(phrase->rect().bounds().adjusted(0, -growth, 0, growth), box))
                    found.append(phrase);
            }
            if (found.isEmpty())
                break;
            // Taking phrases out has to wait until the search loop is done, because that loop
            // iterates over remaining.
            for (const auto& phrase : found) {
                box = Geometry::united(box, phrase->rect().bounds());
                remaining.removeOne(phrase);
                cluster.append(phrase);
            }
        }
        TextBlocks words;
        for (const auto& phrase : cluster)
            words += phrase->textBlocks();
        groups.append(Group::make(std::move(words)));
    }
    return groups;
}

// Gathers for each seed the words at its height, however far apart they are horizontally. Words
// are compared with the seed alone, not with each other, so a line cannot drift up or down from
// word to word.
Lines Group::olderLines() const
{
    Lines lines;
    TextBlocks remaining = textBlocks_;
    while (!remaining.isEmpty()) {
        const auto seed = remaining.takeFirst();
        const QRectF seedBounds = seed->rect().bounds();
        TextBlocks collected;
        for (const auto& word : remaining) {
            const QRectF bounds = word->rect().bounds();
            // Widening the word sideways leaves only the vertical overlap to matter, which must
            // exceed half the smaller height. For a seed from 0.10 to 0.14, a word from 0.11 to
            // 0.13 overlaps by 0.02 and joins; one from 0.13 to 0.17 overlaps by 0.01, short of
            // the 0.02 needed.
            const QRectF band = Geometry::intersection(bounds.adjusted(-99999, 0, 99999, 0), seedBounds);
            if (!band.isNull() && band.height() > 0.5 * std::min(bounds.height(), seedBounds.height()))
                collected.append(word);
        }
        removeAll(remaining, collected);
        TextBlocks words{seed};
        words += collected;
        std::stable_sort(words.begin(), words.end(), [](const auto& a, const auto& b) {
            return a->rect().bounds().left() < b->rect().bounds().left();
        });
        lines.append(Line::make(std::move(words)));
    }
    tolerantSort(lines, [](const auto& a, const auto& b) { return a->rect().readsBefore(b->rect()); });
    return lines;
}

// Stacks the blocks whose first() holds into columns, then lets each column collect the words near
// it. Words that no column reaches end up in none of the groups.
TextExtractor::Groups Group::olderSubgroups() const
{
    TextBlocks starts;
    for (const auto& word : textBlocks_)
        if (word->first())
            starts.append(word);

    QList<TextBlocks> columns;
    while (!starts.isEmpty()) {
        TextBlocks column{starts.takeFirst()};
        bool grown = true;
        while (grown) {
            grown = false;
            const QRectF last = column.last()->rect().bounds();
            for (const auto& candidate : starts) {
                const QRectF c = candidate->rect().bounds();
                // The smaller height limits both the sideways shift and the vertical distance.
                // With heights 0.02 and 0.03, a start shifted by 0.01 whose top lies 0.015 below
                // the last bottom continues the column.
                const double m = std::min(last.height(), c.height());
                if (std::abs(last.left() - c.left()) < m && std::abs(c.top() - last.bottom()) < m) {
                    column.append(candidate);
                    removeAll(starts, {candidate});
                    grown = true;
                    // The search has to start over: starts was changed under the loop, and the
                    // column now has a new last block to measure from.
                    break;
                }
            }
        }
        columns.append(column);
    }
    // The longest column chooses first, since words it takes are gone from the pool for the later
    // ones.
    std::stable_sort(columns.begin(), columns.end(), [](const auto& a, const auto& b) { return a.size() > b.size(); });

    TextBlocks pool = textBlocks_;
    Groups groups;
    for (const auto& column : columns) {
        TextBlocks members;
        // An earlier column may already have collected some of these starts as near words; a
        // column left with none makes no group.
        for (const auto& start : column)
            if (contains(pool, *start))
                members.append(start);
        if (members.isEmpty())
            continue;
        removeAll(pool, members);
        double left = std::numeric_limits<double>::infinity();
        for (const auto& member : members)
            left = std::min(left, member->rect().bounds().left());
        TextBlocks candidates;
        // Keeps a column from taking words that begin left of it: with a left edge of 0.50, only
        // words from 0.49 on are candidates.
        for (const auto& word : pool)
            if (word->rect().bounds().left() >= left - 0.01)
                candidates.append(word);
        // Words found in one pass count as members in the next, so the group spreads from word to
        // word until nothing near is left.
        while (true) {
            TextBlocks near;
            for (const auto& candidate : candidates) {
                if (std::any_of(members.begin(), members.end(),
                                [&](const auto& m) { return candidate->rect().isNear(m->rect()); }))
                    near.append(candidate);
            }
            if (near.isEmpty())
                break;
            members += near;
            removeAll(pool, near);
            removeAll(candidates, near);
        }
        groups.append(Group::make(std::move(members)));
    }
    return groups;
}

} // namespace nimo
