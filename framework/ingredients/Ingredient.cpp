/*
 * Moves the positions stored for a parsed ingredient line, works out the stretch its amounts and
 * units cover, and supplies hashes that agree with the types' equality. Positions count from the
 * start of the whole text while `string` holds just the line, so range.location is subtracted
 * before looking into `string`. relocate() relies on range.location already being the new start
 * and takes the old one as its argument; a new field that holds a position has to be shifted there
 * too.
 */
#include "framework/ingredients/Ingredient.h"

#include "framework/ingredients/IngredientTokenizer.h"
#include "framework/text/StringHelpers.h"

#include <QHashFunctions>

namespace pantry::Parser {

using ::qHash;

namespace {

void shift(QList<qsizetype>& indexes, qsizetype delta)
{
    for (auto& index : indexes)
        index += delta;
}

void shift(QList<NSRange>& ranges, qsizetype delta)
{
    for (auto& range : ranges)
        range.location += delta;
}

void shift(std::optional<NSRange>& range, qsizetype delta)
{
    if (range)
        range->location += delta;
}

template<typename T> size_t hashOptional(const std::optional<T>& value, size_t seed)
{
    return value ? qHash(*value, seed) : qHash(-1, seed);
}

size_t hashRange(const NSRange& range, size_t seed)
{
    return qHashMulti(seed, range.location, range.length);
}

// For ranges this overload wins over the template, as a non-template does on an equal match.
size_t hashOptional(const std::optional<NSRange>& range, size_t seed)
{
    return range ? hashRange(*range, seed) : qHash(-1, seed);
}

// Each hash seeds the next, so order matters. An empty list leaves the seed as it was, so a range
// moved to a neighbouring list can hash the same; equality still tells the two apart.
size_t hashRanges(const QList<NSRange>& ranges, size_t seed)
{
    for (const auto& range : ranges)
        seed = hashRange(range, seed);
    return seed;
}

// Whether [from, to) of the line holds a word that is no amount, unit, separator or filler.
bool hasNameWord(const QString& line, qsizetype from, qsizetype to)
{
    // An empty stretch, or one outside the line, counts as having no name word, so
    // amountAndUnitRange() carries on across it.
    if (from < 0 || to > line.size() || from >= to)
        return false;
    return String::normalize(line.sliced(from, to - from)).contains(String::IngredientParserTokenType::other);
}

// Past the degree words right after a unit ("1 cup packed"): they qualify the measure, not
// the ingredient. `at` and the result are positions in the line.
qsizetype pastDegreeWords(const QString& line, qsizetype at)
{
    // `end` moves only once a degree word is confirmed, so blanks before another word stay
    // outside: from 5 in "1 cup packed sugar" the result is 12.
    qsizetype end = at;
    for (qsizetype i = at;;) {
        while (i < line.size() && line.at(i) == u' ')
            ++i;
        const qsizetype j = String::letterRunEnd(line, i);
        if (j == i || !String::isDegreeWord(QStringView(line).sliced(i, j - i)))
            return end;
        end = i = j;
    }
}

} // namespace

void Ingredient::AmountUnit::relocate(qsizetype delta)
{
    shift(amountRange, delta);
    shift(unitRange, delta);
    shift(superscriptRange, delta);
    shift(subscriptRange, delta);
    if (fractionSlashIndex)
        *fractionSlashIndex += delta;
}

void Ingredient::relocate(qsizetype old)
{
    if (old == NSNotFound || range.location == NSNotFound)
        return;
    // For a line moved from 0 to 12, an amount at 3 goes to 15.
    const qsizetype d = range.location - old;
    if (d == 0)
        return;
    shift(hiddenIndexes, d);
    shift(fractionSlashIndexes, d);
    for (auto* ranges :
         {&superscriptRanges, &subscriptRanges, &groupTitleRanges, &amountRanges, &unitRanges, &controlCharacterRanges})
        shift(*ranges, d);
    shift(commentRange, d);
    // The amount units hold ranges of their own, which convertedString() reads, so they must move
    // along with the lists above.
    for (auto& unit : amountUnits)
        unit.relocate(d);
}

std::optional<NSRange> Ingredient::amountAndUnitRange() const
{
    QList<NSRange> all = amountRanges + unitRanges;
    if (all.isEmpty())
        return std::nullopt;
    // Sorting mixes both lists into text order, because a unit may stand before its amount.
    std::sort(all.begin(), all.end(), [](const NSRange& a, const NSRange& b) { return a.location < b.location; });
    const qsizetype start = all.first().location;
    qsizetype end = all.first().end();
    for (qsizetype i = 1; i < all.size(); ++i) {
        // A unit written after the name ("3 garlic cloves") is not part of the span.
        if (all[i].location > end && hasNameWord(string, end - range.location, all[i].location - range.location))
            break;
        // Ranges may overlap, so the end must not move back to that of a shorter one.
        end = std::max(end, all[i].end());
    }
    if (start >= end)
        return std::nullopt;
    // Degree words extend the span only behind a unit, not behind a bare amount.
    const bool endsInUnit =
        std::any_of(unitRanges.cbegin(), unitRanges.cend(), [&](const NSRange& u) { return u.end() == end; });
    if (endsInUnit && end - range.location >= 0)
        end = range.location + pastDegreeWords(string, end - range.location);
    const qsizetype k = end - range.location;
    const qsizetype n = string.size();
    if (k < 0 || k >= n)
        return NSRange{start, end - start};
    const QChar c = string.at(k);
    // With "tsp" as the unit range, "1 tsp. salt" gives a span of 6 units, the full stop included.
    if (c == u')' || c == u'.')
        return NSRange{start, end - start + 1};
    if (k + 1 < n && c == u' ' && string.at(k + 1) == u')')
        return NSRange{start, end - start + 2};
    return NSRange{start, end - start};
}

// `list` has been moved from, so the loop reads `entries`. A blank entry still gets its own line,
// and the entries' ranges stay as given.
Ingredients::Ingredients(QList<Ingredient> list) : entries(std::move(list))
{
    QStringList lines;
    lines.reserve(entries.size());
    for (const auto& entry : entries)
        lines.append(entry.string);
    string = lines.join(u'\n');
}

size_t qHash(const Ingredient::AmountUnit& u, size_t seed)
{
    seed = hashOptional(u.amount, seed);
    seed = hashOptional(u.amountRange, seed);
    seed = hashOptional(u.unit, seed);
    seed = hashOptional(u.unitRange, seed);
    seed = hashOptional(u.fractionSlashIndex, seed);
    seed = hashOptional(u.superscriptRange, seed);
    return hashOptional(u.subscriptRange, seed);
}

// Covers the same fields as operator==. A field taken out of equality must go from here as well,
// or equal lines could hash differently.
size_t qHash(const Ingredient& i, size_t seed)
{
    seed = hashRange(i.range, qHashMulti(seed, i.string, i.reversed, i.isGroupTitle));
    seed = qHashRange(i.hiddenIndexes.begin(), i.hiddenIndexes.end(), seed);
    seed = qHashRange(i.fractionSlashIndexes.begin(), i.fractionSlashIndexes.end(), seed);
    for (const auto* ranges : {&i.superscriptRanges, &i.subscriptRanges, &i.groupTitleRanges, &i.amountRanges,
                               &i.unitRanges, &i.controlCharacterRanges})
        seed = hashRanges(*ranges, seed);
    seed = hashOptional(i.commentRange, seed);
    for (const auto& unit : i.amountUnits)
        seed = qHash(unit, seed);
    return seed;
}

size_t qHash(const Ingredient::From& f, size_t seed)
{
    return qHash(f.right, qHash(f.left, seed));
}

} // namespace pantry::Parser
