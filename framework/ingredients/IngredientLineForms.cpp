/*
 * Recognises ways of writing an ingredient line that a plain "amount unit name" reading gets
 * wrong: lead-ins before the amount, sizes of the pieces counted, and units separated from their
 * amount. The functions read the line beside its token string, which holds one token per
 * character, so one index serves both. hyphenatedSizes() and countedSizes() produce entries with
 * amount and unit, while joinLeft() and joinRight() edit a list in place, giving bare amounts the
 * units found apart from them. Where a form does not match, the result is empty or zero, or the
 * list stays as it was.
 */
#include "framework/ingredients/IngredientLineForms.h"

#include "framework/ingredients/IngredientTokenizer.h"
#include "framework/ingredients/Unit.h"

#include <algorithm>
#include <string_view>

namespace pantry::String::IngredientLineForms {

namespace {

using namespace IngredientParserTokenType;
// A separate name is needed because `unit` is also the function String::unit and a local variable
// below.
constexpr char16_t unitToken = IngredientParserTokenType::unit;

// Words that end a lead-in before the amount it takes a part of: "zest of", "Saft von",
// "succo di", "jus de", "jus d'", "sap van", "saft af", "saft av".
constexpr std::u16string_view kOfWords[] = {u"of", u"von", u"di", u"de", u"d", u"van", u"af", u"av"};
// "juice and zest of", "the finely grated zest of": longer lead-ins are sentences.
constexpr int kMaxLeadInWords = 5;
// Words of the name that may stand between an amount and its unit ("3 garlic cloves").
constexpr int kMaxNameWords = 2;
// Units that count pieces, the only ones written after the name.
constexpr std::u16string_view kPieceUnits[] = {u"clove", u"leaf", u"sprig", u"stick",
                                               u"slice", u"can",  u"bunch", u"pack"};

bool isAmountToken(QChar token)
{
    const char16_t t = token.unicode();
    return t == digit || t == decimal || t == fraction || t == vulgarFraction || t == numberWord;
}

bool isOneOf(QStringView word, const auto& table)
{
    return std::any_of(std::begin(table), std::end(table), [&](std::u16string_view entry) {
        return word.size() == qsizetype(entry.size()) &&
               word.compare(QStringView(entry.data(), qsizetype(entry.size())), Qt::CaseInsensitive) == 0;
    });
}

// Only spaces and degree words lie in [from, to) ("heaped", "lg."); with `marks` also the
// brackets and hyphens around a size.
bool onlyFillersBetween(const QString& line, const QString& tokens, qsizetype from, qsizetype to, bool marks)
{
    // An empty stretch passes, but a reversed one does not, so callers may pass two entries
    // without checking their order first.
    if (from > to || to > tokens.size())
        return false;
    for (qsizetype i = from; i < to; ++i) {
        const QChar t = tokens.at(i), c = line.at(i);
        if (t == space || t == filler)
            continue;
        // A full stop passes only as the end of an abbreviated filler inside the stretch, as in
        // "lg.".
        if (c == u'.' && i > from && tokens.at(i - 1) == filler)
            continue;
        if (marks && (c == u'(' || c == u')' || isHyphen(c)))
            continue;
        return false;
    }
    return true;
}

bool isUnitOnly(const Found& f)
{
    return !f.amount && f.unit;
}

bool isBare(const Found& f)
{
    return f.amount && !f.unit;
}

// The size of each piece counted: "(400 g)", "28-ounce" or "10 oz" right after a bare amount.
bool isSize(const QString& line, const Found& f)
{
    if (!f.amount || !f.unit)
        return false;
    // countedSizes() sets this flag because "10 oz" in "1 10 oz bag" has neither hyphen nor
    // bracket to show that it is a size.
    if (f.countedSize)
        return true;
    const qsizetype at = f.amount->location;
    return isHyphenated(line, f.amount->end(), f.unit->location) || (at > 0 && line.at(at - 1) == u'(');
}

// A piece unit right after one or two words of the name that start at `start`.
std::optional<NSRange> unitAfterName(const QString& line, const QString& tokens, qsizetype start)
{
    // In "3 garlic cloves" with `start` at 2, "garlic" ends at 8 and the unit run covers 9 to 15.
    // Each word must be followed by exactly one space, and the first unit met decides: if it does
    // not count pieces, the search ends.
    const qsizetype n = tokens.size();
    qsizetype i = start;
    for (int words = 0; words < kMaxNameWords; ++words) {
        qsizetype j = i;
        // A combining mark may continue a word but not begin one.
        while (j < n && tokens.at(j) == other && (line.at(j).isLetter() || (j > i && line.at(j).isMark())))
            ++j;
        if (j == i || j + 1 >= n || line.at(j) != u' ')
            return std::nullopt;
        i = j + 1;
        if (tokens.at(i) == unitToken) {
            qsizetype k = i;
            while (k < n && tokens.at(k) == unitToken)
                ++k;
            const auto found = String::unit(line.mid(i, k - i));
            if (found && isOneOf(found->rawValue, kPieceUnits))
                return NSRange{i, k - i};
            return std::nullopt;
        }
    }
    return std::nullopt;
}

} // namespace

// Needs an amount or a unit to be present. With both, the smaller position counts, since either
// may come first.
qsizetype Found::start() const
{
    if (amount && unit)
        return std::min(amount->location, unit->location);
    return amount ? amount->location : unit->location;
}

bool isHyphenated(const QString& line, qsizetype amountEnd, qsizetype unitStart)
{
    return unitStart == amountEnd + 1 && amountEnd < line.size() && isHyphen(line.at(amountEnd));
}

// Returns the position right after the "of" word, or 0 when there is no lead-in: "zest of 1 lemon"
// gives 7, leaving the space before the 1 to the caller.
qsizetype leadIn(const QString& line, const QString& tokens)
{
    const qsizetype n = tokens.size();
    qsizetype first = 0;
    while (first < n && !isAmountToken(tokens.at(first))) {
        // A unit before the first amount rules out a lead-in.
        if (tokens.at(first) == unitToken)
            return 0;
        ++first;
    }
    // The line starts with its amount or has none, so nothing leads in.
    if (first == 0 || first == n)
        return 0;
    qsizetype end = first;
    while (end > 0 && tokens.at(end - 1) == space)
        --end;
    qsizetype start = end;
    while (start > 0 && tokens.at(start - 1) == other)
        --start;
    if (start == end || !isOneOf(QStringView(line).sliced(start, end - start), kOfWords))
        return 0;
    int words = 0;
    for (qsizetype i = 0; i < end; ++i) {
        // Counts the starts of word runs, the "of" word included: "the finely grated zest of" has
        // five and just passes.
        if (tokens.at(i) == other && (i == 0 || tokens.at(i - 1) != other))
            ++words;
    }
    return words <= kMaxLeadInWords ? end : 0;
}

// Works outwards from each hyphen that has an amount on its left and a unit on its right. `from`
// and `to` limit where the hyphen and amount may stand.
FoundList hyphenatedSizes(const QString& line, const QString& tokens, qsizetype from, qsizetype to)
{
    FoundList sizes;
    const qsizetype n = std::min(tokens.size(), to);
    for (qsizetype h = from + 1; h + 1 < n; ++h) {
        if (!isHyphen(line.at(h)) || tokens.at(h) != separator || !isAmountToken(tokens.at(h - 1)) ||
            tokens.at(h + 1) != unitToken)
            continue;
        qsizetype a = h - 1;
        while (a > from && isAmountToken(tokens.at(a - 1)))
            --a;
        // A whole number before the fraction of a mixed number: "1 1/2-pound".
        const QChar kind = tokens.at(a);
        if ((kind == fraction || kind == vulgarFraction) && a - 2 >= from && line.at(a - 1) == u' ' &&
            tokens.at(a - 2) == digit) {
            // In "1 1/2-pound" `a` goes from 2 back to 0, so the amount covers 0 to 5 instead of
            // just "1/2".
            a -= 2;
            while (a > from && tokens.at(a - 1) == digit)
                --a;
        }
        // The amount must stand free. After another hyphen it is the end of a range, so the 4 of
        // "3-4-pound" is not taken as a size.
        if (a > from && ((tokens.at(a - 1) != space && tokens.at(a - 1) != separator) || isHyphen(line.at(a - 1))))
            continue;
        // Runs to the end of the tokens, not to `to`, so that the unit word is read whole.
        qsizetype u = h + 1;
        while (u < tokens.size() && tokens.at(u) == unitToken)
            ++u;
        if (!String::unit(line.mid(h + 1, u - h - 1)))
            continue;
        sizes.append({NSRange{a, h - a}, NSRange{h + 1, u - h - 1}, false});
        // The search resumes behind the unit; a hyphen directly after it has no amount on its left
        // and could not match.
        h = u;
    }
    return sizes;
}

// Matches count, size, unit and counted unit in a row at `from`. "1 10 oz bag" yields one entry,
// amount 2 to 4 and unit 5 to 7; the count and "bag" are left for joinLeft() to pair.
FoundList countedSizes(const QString& line, const QString& tokens, qsizetype from, qsizetype to)
{
    const qsizetype n = std::min(tokens.size(), to);
    const auto run = [&](qsizetype i, auto accepts) {
        while (i < n && accepts(tokens.at(i)))
            ++i;
        return i;
    };
    const auto spaces = [&](qsizetype i) { return run(i, [](QChar t) { return t == space; }); };
    const auto unitWord = [&](qsizetype i) { return run(i, [](QChar t) { return t == unitToken; }); };
    // The count: a whole number, then a size in whole or decimal numbers ("1 1/2 lb" is one amount).
    const qsizetype count = spaces(from);
    const qsizetype countEnd = run(count, [](QChar t) { return t == digit; });
    const qsizetype size = spaces(countEnd);
    // At least one space must part count and size, or they would be one number. Between a size and
    // its unit it is optional, so "10oz" works too.
    if (countEnd == count || size == countEnd)
        return {};
    const qsizetype sizeEnd = run(size, [](QChar t) { return t == digit || t == decimal; });
    const qsizetype unit = spaces(sizeEnd);
    const qsizetype unitEnd = unitWord(unit);
    const qsizetype counted = spaces(unitEnd);
    const qsizetype countedEnd = unitWord(counted);
    if (sizeEnd == size || unitEnd == unit || counted == unitEnd || countedEnd == counted ||
        !String::unit(line.mid(unit, unitEnd - unit)) || !String::unit(line.mid(counted, countedEnd - counted)))
        return {};
    return {{NSRange{size, sizeEnd - size}, NSRange{unit, unitEnd - unit}, true}};
}

// Completes bare amounts in a list ordered from left to right. `nameStart` is where the name
// begins, if known, and allows a last search for a unit behind it.
void joinLeft(FoundList& found, const QString& line, const QString& tokens, std::optional<qsizetype> nameStart)
{
    for (qsizetype i = 0; i < found.size(); ++i) {
        Found& bare = found[i];
        if (!isBare(bare))
            continue;
        const qsizetype end = bare.amount->end();
        // "2 heaped tbsp": the unit entry is absorbed and removed, so it cannot be paired a second
        // time.
        if (i + 1 < found.size() && isUnitOnly(found[i + 1]) &&
            onlyFillersBetween(line, tokens, end, found[i + 1].unit->location, false)) {
            bare.unit = found[i + 1].unit;
            found.remove(i + 1);
            continue;
        }
        // "2 (14 oz) cans": the 2 takes "cans", and the size between them stays as an entry of its
        // own.
        if (i + 2 < found.size() && isSize(line, found[i + 1]) && isUnitOnly(found[i + 2]) &&
            onlyFillersBetween(line, tokens, end, found[i + 1].amount->location, true) &&
            onlyFillersBetween(line, tokens, found[i + 1].unit->end(), found[i + 2].unit->location, true)) {
            bare.unit = found[i + 2].unit;
            found.remove(i + 2);
        }
    }
    if (!nameStart || found.isEmpty())
        return;
    // Only the last amount can reach the name. If no piece unit follows there, it stays bare.
    Found& last = found.last();
    if (isBare(last) && onlyFillersBetween(line, tokens, last.amount->end(), *nameStart, false))
        last.unit = unitAfterName(line, tokens, *nameStart);
}

// Expects the list ordered from right to left: in "flour 2 heaped cups" the entry for "cups" comes
// before the one for 2. The amount moves into the unit's entry, and pairs in the other order fail
// the filler test and stay apart.
void joinRight(FoundList& found, const QString& line, const QString& tokens)
{
    for (qsizetype i = 0; i + 1 < found.size(); ++i) {
        const Found& bare = found[i + 1];
        if (isUnitOnly(found[i]) && isBare(bare) &&
            onlyFillersBetween(line, tokens, bare.amount->end(), found[i].unit->location, false)) {
            found[i].amount = bare.amount;
            found.remove(i + 1);
        }
    }
}

} // namespace pantry::String::IngredientLineForms
