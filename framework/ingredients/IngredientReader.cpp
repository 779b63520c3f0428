/*
 * Turns ingredient text into readings that say where the amounts, units, fraction parts and a
 * closing remark lie. A line is first normalised to a token string of the same length, so a
 * position in one is a position in the other. The token string is cut into pieces, and a small
 * state machine reads each piece from the left or from the right. Positions are relative to the
 * piece first, then to the line, then to the whole text. Both readings of a line are made and
 * cached together under its text, and the list picks one per line afterwards.
 */
#include "framework/ingredients/IngredientReader.h"

#include "framework/ingredients/IngredientLineForms.h"
#include "framework/ingredients/IngredientTokenizer.h"
#include "framework/text/StringHelpers.h"

#include <QVarLengthArray>
#include <atomic>

namespace pantry::String {

namespace {

using Ingredient = Parser::Ingredient;
using From = Ingredient::From;
using AmountUnit = Ingredient::AmountUnit;
using namespace IngredientParserTokenType;
using IngredientLineForms::Found;
using IngredientLineForms::FoundList;

std::atomic<bool> cacheEnabled{true};

// Token kinds as bits, so the reading machine's sets are plain masks.
enum : unsigned {
    N_ = 1u << 0,
    D_ = 1u << 1,
    F_ = 1u << 2,
    V_ = 1u << 3,
    W_ = 1u << 4,
    U_ = 1u << 5,
    S_ = 1u << 6,
};
// Spaces and units are left out because readRight uses this mask to notice that it has crossed
// from the unit into the amount.
constexpr unsigned kAmountTokens = N_ | D_ | F_ | V_ | W_;

// Separators, fillers and name letters give 0, which is in no set, so they end a piece in
// pieces().
unsigned bit(char16_t token)
{
    switch (token) {
    case digit:
        return N_;
    case decimal:
        return D_;
    case fraction:
        return F_;
    case vulgarFraction:
        return V_;
    case numberWord:
        return W_;
    case IngredientParserTokenType::unit:
        return U_;
    case space:
        return S_;
    default:
        return 0;
    }
}

bool isPieceToken(char16_t token)
{
    return bit(token) != 0;
}

// Expects rising positions. The length is computed from `i`, so a skipped blank ends up inside:
// for "1 1/2" the range is {0, 1} after the first digit and {0, 3} once the token at 2 arrives.
void grow(std::optional<NSRange>& range, qsizetype i)
{
    if (!range)
        range = NSRange{i, 1};
    else
        range->length = i + 1 - range->location;
}

void growBackwards(std::optional<NSRange>& range, qsizetype i)
{
    if (!range)
        range = NSRange{i, 1};
    else {
        // The length needs the old start, so it goes first: {4, 1} grown to 2 gets length 3, then
        // location 2, and the end stays at 5.
        range->length += range->location - i;
        range->location = i;
    }
}

// `allowed` holds the kinds that may come next; the first kind outside it ends the reading with
// `complete` false, and what was read so far is kept. "1 1/2 cups" gives the amount {0, 5} and the
// unit {6, 4}, while "2 3" keeps the 2 and is incomplete.
AmountAndUnitReading readLeft(QStringView piece)
{
    AmountAndUnitReading r;
    bool amountPhase = true;
    unsigned allowed = N_ | D_ | F_ | V_ | W_ | S_;
    unsigned afterNumber = N_ | F_ | V_ | S_;
    bool seen = false;
    const qsizetype n = piece.size();
    for (qsizetype i = 0; i < n; ++i) {
        unsigned k = bit(piece[i].unicode());
        // Passes over blanks after a fraction, decimal or number word, and further blanks after a
        // plain number. What follows must be a unit or a kind still allowed, so two number words
        // with a blank between them stay one amount.
        if (amountPhase && k == S_ && !(allowed & S_)) {
            while (i < n && piece[i] == space)
                ++i;
            if (i == n)
                return r;
            k = bit(piece[i].unicode());
            if (k != U_ && !(allowed & k)) {
                r.complete = false;
                return r;
            }
        }
        if (amountPhase && k == U_) {
            amountPhase = false;
            allowed = U_ | S_;
        }
        if (!(allowed & k)) {
            r.complete = false;
            return r;
        }
        if (!amountPhase) {
            // Once a blank follows the unit, nothing but blanks may come, so a second unit word
            // makes the piece incomplete.
            if (k == S_)
                allowed = S_;
            else
                grow(r.unit, i);
            continue;
        }
        switch (k) {
        case S_:
            // Blanks before the first token change nothing. After a plain number, a blank rules
            // out another plain number but still lets a fraction follow, which makes "1 1/2" one
            // amount.
            if (seen) {
                allowed &= ~(S_ | N_);
                afterNumber &= ~(S_ | N_);
            }
            continue;
        case N_:
            allowed = afterNumber;
            break;
        case D_:
            allowed = D_;
            break;
        case F_:
            allowed = F_;
            break;
        case V_:
            allowed = 0;
            break;
        case W_:
            allowed = W_;
            break;
        }
        grow(r.amount, i);
        seen = true;
    }
    return r;
}

// The mirror of readLeft: takes the unit first and switches to the amount at the first amount
// token, so a piece without a unit works too. In "1 1/2 cups" the unit grows back to {6, 4}, the
// fraction lets a blank and a whole number precede it, and the amount ends as {0, 5}.
AmountAndUnitReading readRight(QStringView piece)
{
    AmountAndUnitReading r;
    bool unitPhase = true;
    unsigned allowed = U_ | S_;
    for (qsizetype i = piece.size() - 1; i >= 0; --i) {
        const unsigned k = bit(piece[i].unicode());
        if (unitPhase) {
            if (k & kAmountTokens) {
                unitPhase = false;
                allowed = kAmountTokens;
            } else if (k == U_ && (allowed & U_)) {
                allowed = U_;
                growBackwards(r.unit, i);
                continue;
            } else if (k == S_) {
                // A blank before a unit already read closes it: a second unit word then fails,
                // while an amount token still gets through because it is tested first.
                if (!(allowed & S_))
                    allowed = 0;
                continue;
            } else {
                r.complete = false;
                return r;
            }
        }
        if (k == S_ && !(allowed & S_)) {
            // An unexpected blank does not fail by itself, so leading blanks are fine; a further
            // token after it makes the piece incomplete.
            allowed = 0;
            continue;
        }
        if (!(allowed & k)) {
            r.complete = false;
            return r;
        }
        switch (k) {
        case S_:
            allowed = N_;
            continue;
        case N_:
            allowed = N_;
            break;
        case D_:
            allowed = D_;
            break;
        case F_:
            allowed = F_ | N_ | S_;
            break;
        case V_:
            allowed = N_ | S_;
            break;
        case W_:
            allowed = W_;
            break;
        }
        growBackwards(r.amount, i);
    }
    return r;
}

// Looks at a single UTF-16 unit, so digits written as surrogate pairs do not count towards the
// raised and lowered parts of a fraction.
bool isDigitUnit(QChar c)
{
    return !c.isSurrogate() && isWholeNumber(c.unicode());
}

// The strings are cut with positions in the line, the ranges are stored with `base` added. For "1
// 1/2" at base 10 the slash is 13, the numerator {12, 1} and the denominator {14, 1}; the blank
// stops the digit count, so the whole 1 stays out.
AmountUnit makeAmountUnit(const QString& line, const Found& found, qsizetype base)
{
    AmountUnit au;
    if (const auto& a = found.amount) {
        au.amount = line.mid(a->location, a->length);
        au.amountRange = NSRange{base + a->location, a->length};
        const qsizetype h = au.amount->indexOf(u'/');
        if (h >= 0) {
            const qsizetype slash = au.amountRange->location + h;
            au.fractionSlashIndex = slash;
            qsizetype before = 0;
            while (h - before - 1 >= 0 && isDigitUnit(au.amount->at(h - before - 1)))
                ++before;
            if (before > 0)
                au.superscriptRange = NSRange{slash - before, before};
            qsizetype after = 0;
            while (h + after + 1 < au.amount->size() && isDigitUnit(au.amount->at(h + after + 1)))
                ++after;
            if (after > 0)
                au.subscriptRange = NSRange{slash + 1, after};
        }
    }
    if (const auto& u = found.unit) {
        au.unit = line.mid(u->location, u->length);
        au.unitRange = NSRange{base + u->location, u->length};
    }
    return au;
}

struct Piece {
    qsizetype offset;
    qsizetype length;
};

using Pieces = QVarLengthArray<Piece, 32>;

// The pieces of tokens[from, to), at their offsets in `tokens`; `from` and `to` are cuts or
// the ends, so that the pieces are those of the whole token string that lie there.
Pieces pieces(QStringView tokens, qsizetype from, qsizetype to)
{
    Pieces result;
    qsizetype start = from;
    for (qsizetype i = from; i < to; ++i) {
        if (!isPieceToken(tokens.at(i).unicode())) {
            result.append({start, i - start});
            start = i + 1;
        }
    }
    // The tail is added even when empty, so there is at least one piece.
    result.append({start, to - start});
    return result;
}

// True for an empty piece as well, which two cuts in a row leave behind.
bool blank(QStringView piece)
{
    return std::all_of(piece.begin(), piece.end(), [](QChar c) { return c == space; });
}

// Counting depth from the end finds the bracket that matches the closing one, so nested pairs stay
// inside. "Salt (fine)" at 10 gives the remark {15, 6} and hides 15 and 20. Without a match
// nothing is recorded. `r` must be as long as `line`.
void addComment(Ingredient& reading, const QString& line, NSRange r)
{
    if (!line.endsWith(u')'))
        return;
    int depth = 0;
    for (qsizetype p = line.size() - 1; p >= 0; --p) {
        const QChar c = line.at(p);
        if (c == u')')
            ++depth;
        else if (c == u'(' && --depth == 0) {
            const qsizetype end = r.location + r.length;
            reading.commentRange = NSRange{r.location + p, r.length - p};
            reading.controlCharacterRanges << NSRange{r.location + p, 1} << NSRange{end - 1, 1};
            reading.hiddenIndexes << r.location + p << end - 1;
            return;
        }
    }
}

// The flat lists skip absent parts, so equal indexes in amountRanges and unitRanges need not
// belong together; amountUnits keeps the pairs.
Ingredient reading(const QString& line, NSRange r, bool reversed, QList<AmountUnit> units)
{
    Ingredient ing;
    ing.string = line;
    ing.range = r;
    ing.reversed = reversed;
    // One allocation per list that gets anything, rather than growing each as it fills.
    qsizetype amounts = 0, unitCount = 0, fractions = 0;
    for (const auto& au : units) {
        amounts += au.amountRange.has_value();
        unitCount += au.unitRange.has_value();
        fractions += au.fractionSlashIndex.has_value();
    }
    if (amounts > 0)
        ing.amountRanges.reserve(amounts);
    if (unitCount > 0)
        ing.unitRanges.reserve(unitCount);
    if (fractions > 0) {
        ing.fractionSlashIndexes.reserve(fractions);
        ing.superscriptRanges.reserve(fractions);
        ing.subscriptRanges.reserve(fractions);
    }
    for (const auto& au : units) {
        if (au.amountRange)
            ing.amountRanges.append(*au.amountRange);
        if (au.unitRange)
            ing.unitRanges.append(*au.unitRange);
        if (au.fractionSlashIndex)
            ing.fractionSlashIndexes.append(*au.fractionSlashIndex);
        if (au.superscriptRange)
            ing.superscriptRanges.append(*au.superscriptRange);
        if (au.subscriptRange)
            ing.subscriptRanges.append(*au.subscriptRange);
    }
    ing.amountUnits = std::move(units);
    return ing;
}

bool isParagraphEnd(QChar c)
{
    return c == u'\n' || c == u'\r' || c == QChar(0x2029);
}

Found shifted(const AmountAndUnitReading& r, qsizetype offset)
{
    Found f{r.amount, r.unit, false};
    for (auto* range : {&f.amount, &f.unit}) {
        if (*range)
            (*range)->location += offset;
    }
    return f;
}

// Sizes are taken out first, the rest is read piece by piece until one is incomplete, and both are
// merged in text order. In "1 (28-ounce) can tomatoes" the 28-ounce is cut out, the pieces give a
// bare 1 and a bare "can", and joinLeft is left to pair these.
FoundList readFromLeft(const QString& line, const QString& tokens)
{
    FoundList found;
    const qsizetype lead = IngredientLineForms::leadIn(line, tokens);
    qsizetype firstX = tokens.indexOf(other, lead);
    // One past the end stands for a line without a name, which keeps `endsAtName` below false.
    if (firstX < 0)
        firstX = tokens.size() + 1;
    if (firstX == lead)
        return found;
    // A size is read on its own, so the pieces around it are cut there.
    auto sizes = IngredientLineForms::hyphenatedSizes(line, tokens, lead, firstX);
    for (const auto& size : IngredientLineForms::countedSizes(line, tokens, lead, firstX))
        sizes.append(size);
    QString cut = tokens;
    for (const auto& size : sizes) {
        for (qsizetype i = size.amount->location; i < size.unit->end(); ++i)
            cut[i] = separator;
    }
    // Taken after the writes: they detach `cut` from `tokens`, and an earlier view would still
    // show the sizes in place.
    const QStringView view(cut);
    qsizetype stop = firstX;
    for (const auto& piece : pieces(cut, 0, std::min(firstX, cut.size()))) {
        if (piece.offset < lead)
            continue;
        if (piece.offset >= firstX)
            break;
        const auto part = view.sliced(piece.offset, piece.length);
        if (blank(part))
            continue;
        const auto r = readLeft(part);
        if (r.amount || r.unit)
            found.append(shifted(r, piece.offset));
        if (!r.complete) {
            stop = piece.offset + piece.length;
            break;
        }
    }
    for (const auto& size : sizes) {
        // A size behind the piece where reading broke off is dropped, just as the later pieces
        // are.
        if (size.amount->location < stop)
            found.append(size);
    }
    std::stable_sort(found.begin(), found.end(), [](const Found& a, const Found& b) { return a.start() < b.start(); });
    const bool endsAtName = stop == firstX && firstX < tokens.size();
    IngredientLineForms::joinLeft(found, line, tokens, endsAtName ? std::optional(firstX) : std::nullopt);
    return found;
}

// The right reading of the line up to the end of `tokens`, which may stop short of the line's.
FoundList readRightOf(QStringView tokens)
{
    FoundList found;
    const qsizetype lastX = tokens.lastIndexOf(other);
    // Without a name letter there is no right reading: "2 cups" is left to the left one.
    if (lastX < 0)
        return found;
    // Only what follows the name's last letter can be read.
    const auto all = pieces(tokens, lastX + 1, tokens.size());
    for (qsizetype i = all.size() - 1; i >= 0; --i) {
        const auto& piece = all[i];
        const auto part = tokens.sliced(piece.offset, piece.length);
        if (blank(part))
            continue;
        const auto r = readRight(part);
        if (r.amount || r.unit)
            found.append(shifted(r, piece.offset));
        if (!r.complete)
            break;
    }
    return found;
}

// Tries the whole line, then the text before each comma from the last one back, until something is
// found. "Butter, 2 tbsp, softened" has nothing after its last letter, but cut at the comma at 14
// it gives 2 tbsp. Ending the loop at comma 0 keeps `comma - 1` from being -1, which lastIndexOf
// takes as the last character.
FoundList readFromRight(const QString& line, const QString& tokens)
{
    FoundList found = readRightOf(tokens);
    // A name-first line with a remark after its amount: "Butter, 2 tbsp, softened".
    for (qsizetype comma = line.lastIndexOf(u','); found.isEmpty() && comma > 0;
         comma = line.lastIndexOf(u',', comma - 1)) {
        // The comma of "1,5" carries a decimal token and is no place to cut.
        if (tokens.at(comma) != separator)
            continue;
        found = readRightOf(QStringView(tokens).first(comma));
        if (std::none_of(found.begin(), found.end(), [](const Found& f) { return f.amount.has_value(); }))
            found.clear();
    }
    IngredientLineForms::joinRight(found, line, tokens);
    return found;
}

// Whether the line's first characters, past white space, are an amount this reading took.
bool beginsWithAmount(const Ingredient& reading)
{
    if (reading.amountRanges.isEmpty())
        return false;
    const QString& line = reading.string;
    qsizetype start = 0;
    while (start < line.size() && line.at(start).isSpace())
        ++start;
    return reading.amountRanges.first().location == reading.range.location + start;
}

// In a right list the left reading wins if it opens the line or alone has an amount; in a left
// list the right one wins if it alone has an amount. Without amounts the line follows the list.
bool takesLeft(const From& line, bool listReadsRight)
{
    if (listReadsRight)
        return beginsWithAmount(line.left) || (line.right.amountRanges.isEmpty() && !line.left.amountRanges.isEmpty());
    return !(line.left.amountRanges.isEmpty() && !line.right.amountRanges.isEmpty());
}

} // namespace

AmountAndUnitReading ingredientAmountAndUnit(QStringView piece, bool fromLeft)
{
    return fromLeft ? readLeft(piece) : readRight(piece);
}

QList<AmountUnit> tokenize(const QString& line, const QString& tokens, NSRange range, bool fromLeft)
{
    QList<AmountUnit> result;
    const auto found = fromLeft ? readFromLeft(line, tokens) : readFromRight(line, tokens);
    if (found.isEmpty())
        return result;
    result.reserve(found.size());
    for (const auto& f : found)
        result.append(makeAmountUnit(line, f, range.location));
    return result;
}

// Titles are recognised before the cache is asked and take no entry. The key is the text alone, so
// a line first read at 0 and met again at 40 shares one entry and has to be moved.
From ingredient(const QString& line, NSRange trimmedRange, NSRange)
{
    if (String::trimmingView(line, CharacterSet::whitespacesAndNewlines()).startsWith(u'#'))
        return From::groupTitle(line, trimmedRange);
    if (!cacheEnabled.load(std::memory_order_relaxed))
        return From::parse(line, trimmedRange);
    auto& cache = ingredientCache();
    if (auto hit = cache[line]) {
        for (auto* reading : {&hit->left, &hit->right}) {
            // relocate() is handed the old start, so it must be saved before `range` is replaced.
            const qsizetype old = reading->range.location;
            reading->range = trimmedRange;
            reading->relocate(old);
        }
        return *hit;
    }
    From from = From::parse(line, trimmedRange);
    cache.insert(line, from);
    return from;
}

const Ingredient& readingOf(const From& line, bool listReadsRight)
{
    return takesLeft(line, listReadsRight) ? line.left : line.right;
}

// Works in two passes, because the list's direction is known only after the last line has been
// counted. A tie reads left, and group titles add to neither count.
QList<Ingredient> ingredientsList(const QString& text, std::optional<bool> reversed)
{
    QList<From> lines;
    const qsizetype n = text.size();
    lines.reserve(std::count_if(text.cbegin(), text.cend(), isParagraphEnd) + 1);
    qsizetype left = 0, right = 0;
    for (qsizetype start = 0; start < n;) {
        qsizetype end = start;
        while (end < n && !isParagraphEnd(text.at(end)))
            ++end;
        qsizetype next = end;
        // "\r\n" is one break: in "a\r\nb" the first line ends at 1 and the next starts at 3. A
        // break at the very end adds no empty line, while blank lines in between keep their place.
        if (next < n)
            next += (text.at(end) == u'\r' && end + 1 < n && text.at(end + 1) == u'\n') ? 2 : 1;
        lines.append(ingredient(text.sliced(start, end - start), NSRange{start, end - start}, NSRange{start, next - start}));
        left += lines.last().left.amountRanges.size() + lines.last().left.unitRanges.size();
        right += lines.last().right.amountRanges.size() + lines.last().right.unitRanges.size();
        start = next;
    }
    QList<Ingredient> result;
    result.reserve(lines.size());
    for (From& line : lines) {
        const bool leftOne = reversed ? !*reversed : takesLeft(line, left < right);
        result.append(std::move(leftOne ? line.left : line.right));
    }
    return result;
}

QString convertedIngredients(const QString& text, double scale, const Parser::UnitConverter* conversion,
                             const QString& language)
{
    if ((scale == 1 && !conversion) || text.isEmpty())
        return text;
    QStringList lines;
    for (const Ingredient& line : ingredientsList(text, std::nullopt))
        lines.append(line.convertedString(scale, conversion, language));
    // Whatever broke the lines before, "\n" joins them now, and a final break is not restored.
    return lines.join(QLatin1Char('\n'));
}

Cache<QString, Parser::Ingredient::From>& ingredientCache()
{
    static Cache<QString, Parser::Ingredient::From> cache;
    return cache;
}

void setIngredientCacheEnabled(bool enabled)
{
    // Relaxed order is enough because the flag guards no other data. Switching off leaves stored
    // entries alone; they are just not asked.
    cacheEnabled.store(enabled, std::memory_order_relaxed);
}

} // namespace pantry::String

namespace pantry::Parser {

using From = Ingredient::From;

// One token string serves both readings. The closing remark is recorded in the left one only.
From From::parse(const QString& line, NSRange r)
{
    const QString tokens = String::normalize(line);
    From from{String::reading(line, r, false, String::tokenize(line, tokens, r, true)),
              String::reading(line, r, true, String::tokenize(line, tokens, r, false))};
    String::addComment(from.left, line, r);
    return from;
}

// Both directions get the same reading, so the list's choice does not matter for a title. "##
// Sauce" at 0 hides positions 0 to 2 and has its title at {3, 5}.
From From::groupTitle(const QString& line, NSRange r)
{
    Ingredient ing;
    ing.string = line;
    ing.range = r;
    ing.isGroupTitle = true;
    qsizetype marks = 0;
    while (marks < line.size() && (line.at(marks) == u'#' || line.at(marks) == u' ')) {
        ing.hiddenIndexes.append(r.location + marks);
        ++marks;
    }
    ing.controlCharacterRanges.append(NSRange{r.location, marks});
    if (marks < line.size())
        ing.groupTitleRanges.append(NSRange{r.location + marks, line.size() - marks});
    else
        ing.groupTitleRanges.append(NSRange{NSNotFound, 0});
    return From{ing, ing};
}

} // namespace pantry::Parser
