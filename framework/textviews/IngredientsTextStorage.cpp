/*
 * Styles an ingredient list line by line, after settling for the text as a whole whether amounts
 * are read on the left or the right, whether they align, and at which column. update reads every
 * line and restyles them all. For an edit, canUpdateEdit checks that those shared choices still
 * hold and leaves its readings and summaries in members, which updateEdit then uses up; it must
 * therefore follow a canUpdateEdit that returned true for the same edit. Both end in styleLine,
 * which appends to the index and range lists.
 */
#include "framework/textviews/IngredientsTextStorage.h"

#include "framework/ingredients/IngredientReader.h"
#include "framework/textviews/GlyphSubstitution.h"
#include "framework/ui/Font.h"
#include "platform/defaults/Defaults.h"

namespace pantry {

namespace {

// The colours that depend on whether the text is editable or tinted. Control characters and links
// have fixed ones, named in styleLine.
struct Colors {
    TextColor amount;
    TextColor unit;
    TextColor group;
    TextColor comment;
    double commentAlpha;
};

// The storage lists raised and lowered characters one by one, so a range {5, 3} becomes 5, 6 and
// 7.
void appendCovered(QList<qsizetype>& indexes, const QList<NSRange>& ranges)
{
    for (const NSRange& range : ranges) {
        for (qsizetype i = range.location; i < range.end(); ++i)
            indexes.append(i);
    }
}

bool covers(const QList<NSRange>& ranges, qsizetype index)
{
    return std::any_of(ranges.begin(), ranges.end(), [&](const NSRange& range) { return range.contains(index); });
}

// Part of a line as it is drawn: shown text has its fractions set and its mark-up left out,
// so "1 1/2" takes less room than it does while it is edited.
QString drawnText(const Parser::Ingredient& line, NSRange range, bool editing)
{
    using GlyphSubstitution::Glyph;
    // The kinds are tried in the order in which GlyphSubstitution::glyphs lets them win, hidden
    // last, so that what is measured matches what is shown: a slash that is also listed as hidden
    // still takes room.
    QString text;
    for (qsizetype i = range.location; i < range.end(); ++i) {
        // Ranges count from the start of the whole text but line.string holds only this line: in a
        // line that starts at 40, position 43 is character 3.
        const QChar c = line.string.at(i - line.range.location);
        Glyph glyph = Glyph::plain;
        if (editing)
            glyph = Glyph::plain;
        else if (line.fractionSlashIndexes.contains(i))
            glyph = Glyph::fractionSlash;
        else if (covers(line.superscriptRanges, i))
            glyph = Glyph::superscript;
        else if (covers(line.subscriptRanges, i))
            glyph = Glyph::subscript;
        else if (line.hiddenIndexes.contains(i))
            continue;
        // A plain character has no substitute and is added as it is, which while editing includes
        // the mark-up.
        if (const auto substitute = GlyphSubstitution::substitute(glyph, c)) {
            const char32_t code = *substitute;
            text += QString::fromUcs4(&code, 1);
        } else {
            text += c;
        }
    }
    return text;
}

} // namespace

// Matters only for text that is not editable; editable text is tinted anyway.
void IngredientsTextStorage::setAlwaysTintsAmountsAndUnits(bool value)
{
    setAndRestyle([&] { alwaysTintsAmountsAndUnits_ = value; });
}

// While this is on, the left reading is used whatever the counts say, and amounts, units and group
// titles get no styling of their own. Comments, mark-up and links still do.
void IngredientsTextStorage::setCommentsOnly(bool value)
{
    setAndRestyle([&] { commentsOnly_ = value; });
}

void IngredientsTextStorage::setInsetList(bool value)
{
    setAndRestyle([&] { insetList_ = value; });
}

// Without a font of its own the amount's is derived from the base font at every call, so it
// follows a change of the base font. Units, groups and comments work the same way.
QFont IngredientsTextStorage::amountFont() const
{
    return amountFont_ ? *amountFont_ : Font::having(baseFont(), FontWeight::semibold, std::nullopt);
}

// Passing none goes back to the derived font.
void IngredientsTextStorage::setAmountFont(std::optional<QFont> font)
{
    setAndRestyle([&] { amountFont_ = std::move(font); });
}

QFont IngredientsTextStorage::unitFont() const
{
    return unitFont_ ? *unitFont_ : Font::having(baseFont(), FontWeight::semibold, std::nullopt);
}

void IngredientsTextStorage::setUnitFont(std::optional<QFont> font)
{
    setAndRestyle([&] { unitFont_ = std::move(font); });
}

QFont IngredientsTextStorage::groupFont() const
{
    return groupFont_ ? *groupFont_ : Font::having(baseFont(), FontWeight::bold, std::nullopt);
}

void IngredientsTextStorage::setGroupFont(std::optional<QFont> font)
{
    setAndRestyle([&] { groupFont_ = std::move(font); });
}

QFont IngredientsTextStorage::commentFont() const
{
    return commentFont_ ? *commentFont_ : Font::italic(baseFont());
}

void IngredientsTextStorage::setCommentFont(std::optional<QFont> font)
{
    setAndRestyle([&] { commentFont_ = std::move(font); });
}

// What styling a line needs from the whole text's settings, made once per restyle.
struct IngredientsTextStorage::Look {
    QFont base;
    ParagraphStyle body;
    ParagraphStyle heading;
    Colors colors;
    QFont amount, unit, group, comment, link;
    bool aligned = false;
    double column = 0;
};

// Copies aligned_ and alignedColumn_, so it may be called only once they are settled: update sets
// them first, and canUpdateEdit has made sure that an edit leaves them as they were.
IngredientsTextStorage::Look IngredientsTextStorage::look() const
{
    Look look;
    look.base = baseFont();
    look.body = paragraphStyle();
    // Copied before the body gets its inset, so headings stay at the text's edge in an inset list.
    look.heading = look.body;
    look.heading.paragraphSpacingBefore = 2 * capHeight(look.base);
    // The inset is as wide as a one-digit number with its space. In aligned text it has no effect,
    // since styleLine replaces both indents.
    const double inset = insetList_ ? measure(QStringLiteral("1 "), numberFont()) : 0;
    look.body.firstLineHeadIndent = look.body.headIndent = inset;
    const bool tinted = isEditable() || alwaysTintsAmountsAndUnits_;
    // Read-only text shows amounts and units in the text colour unless tinting is forced. Comments
    // are at half strength only while the text is editable.
    look.colors = {tinted ? TextColor::applicationTint : TextColor::text,
                   tinted ? TextColor::editorUnitTint : TextColor::text,
                   isEditable() ? TextColor::text : TextColor::heading,
                   isEditable() ? TextColor::editableBase : TextColor::tertiaryText, isEditable() ? 0.5 : 1.0};
    look.amount = amountFont();
    look.unit = unitFont();
    look.group = groupFont();
    look.comment = commentFont();
    look.link = Font::having(look.base, FontWeight::semibold, std::nullopt);
    look.aligned = aligned_;
    look.column = alignedColumn_;
    return look;
}

// One line per paragraph, but none for the empty paragraph after a final line end.
qsizetype IngredientsTextStorage::lineCount() const
{
    const auto& all = paragraphs();
    // "a" with a line end makes two paragraphs but one line, and an empty text with its single
    // empty paragraph has no lines. Blank lines further up do count. There must be at least one
    // paragraph.
    return all.size() - (all.last().range.length == 0 ? 1 : 0);
}

// The line is read without its separator, which only the full range includes. The ranges passed in
// are those of the whole text, so what comes back needs no shifting. The result holds both the
// left and the right reading.
Parser::Ingredient::From IngredientsTextStorage::readLine(qsizetype index) const
{
    const Paragraph& paragraph = paragraphs()[index];
    const NSRange full{paragraph.range.location, paragraph.range.length + paragraph.separatorLength};
    return String::ingredient(string().mid(paragraph.range.location, paragraph.range.length), paragraph.range, full);
}

// Words before the amount ("a handful") stand in front of it, in the body font: the amount
// still ends where the names begin.
double IngredientsTextStorage::amountWidth(const Parser::Ingredient& line) const
{
    const auto range = line.amountAndUnitRange();
    // A line without an amount has no width and so starts at the column, in line with the names.
    if (!range)
        return 0.0;
    const NSRange before{line.range.location, range->location - line.range.location};
    const QString lead = drawnText(line, before, isEditing());
    // The space after the amount is measured with it, in the amount font, and forms the gap before
    // the name. Fractions and mark-up count as they are drawn at the moment, so widths differ
    // between editing and showing.
    return (lead.isEmpty() ? 0.0 : measure(lead, baseFont())) +
           measure(drawnText(line, *range, isEditing()) + u' ', amountFont());
}

// The first line speaks for the whole text: if its reading is reversed nothing aligns. Otherwise
// either the stored setting or alignAmounts is enough.
bool IngredientsTextStorage::alignsAmounts(const LineSummary& first, bool readsRight) const
{
    const bool reversed = readsRight ? first.rightReversed : first.leftReversed;
    return !reversed && (platform::Defaults::standard().value(alignAmountsKey).toBool() || alignAmounts);
}

double IngredientsTextStorage::columnFor(const QList<LineSummary>& lines) const
{
    double column = 0;
    for (const LineSummary& line : lines)
        column = std::max(column, line.width);
    // Two point sizes of room go in front of the widest amount, and the cap comes last: a widest
    // amount of 30 at 12 points gives 54, or 50 with a cap of 50.
    column += 2 * pointSize(baseFont());
    return maxAmountWidthWhenAligned ? std::min(column, *maxAmountWidthWhenAligned) : column;
}

// Goes over the lines more than once because each choice needs the one before it for all lines:
// the counts give the reading, the reading gives the alignment and the widths, and the widths give
// the column.
void IngredientsTextStorage::update()
{
    const qsizetype count = lineCount();
    QList<Parser::Ingredient::From> readings;
    readings.reserve(count);
    lines_.clear();
    qsizetype left = 0, right = 0;
    for (qsizetype i = 0; i < count; ++i) {
        readings.append(readLine(i));
        const auto& reading = readings.last();
        const qsizetype leftCount = reading.left.amountRanges.size() + reading.left.unitRanges.size();
        const qsizetype rightCount = reading.right.amountRanges.size() + reading.right.unitRanges.size();
        lines_.append({leftCount, rightCount, reading.left.reversed, reading.right.reversed, 0});
        left += leftCount;
        right += rightCount;
    }
    // The right reading has to find more amounts and units than the left one; on a tie the left is
    // kept.
    readsRight_ = !commentsOnly_ && left < right;
    aligned_ = !lines_.isEmpty() && alignsAmounts(lines_.first(), readsRight_);
    // The column holds the amounts the lines begin with; a line that keeps an amount after its
    // name starts at the column, its amount shown where it stands.
    if (aligned_) {
        for (qsizetype i = 0; i < count; ++i)
            lines_[i].width = amountWidth(readsRight_ ? readings[i].right : readings[i].left);
    }
    alignedColumn_ = aligned_ ? columnFor(lines_) : 0;

    // styleLine appends to both lists, so without this a second restyle would list every range
    // twice.
    currentAmountRanges_.clear();
    currentUnitRanges_.clear();
    const Look look = this->look();
    for (qsizetype i = 0; i < count; ++i)
        styleLine(String::readingOf(readings[i], readsRight_), lines_[i].width, look);
}

// Works out the summaries the text would have after the edit and compares the shared choices with
// the current ones. lines_ is left untouched, so returning false at any point leaves the current
// state of the lines valid.
bool IngredientsTextStorage::canUpdateEdit(const Edit& edit)
{
    // The lines after the edit are the same ones before and after it.
    const auto& all = paragraphs();
    const qsizetype after = all.size() - 1 - edit.last;
    // With six paragraphs, the last one empty, and an edit of paragraphs 2 to 3, two paragraphs
    // follow but only one line, so 5 - 2 - 1 = 2 lines were edited. If lines_ held four entries, 4
    // - 2 - 1 = 1 was replaced: a line was split in two. An edit that takes in the empty last
    // paragraph would give -1 here, hence the zero.
    const qsizetype tailLines = std::max<qsizetype>(0, after - (all.last().range.length == 0 ? 1 : 0));
    const qsizetype edited = lineCount() - edit.first - tailLines;
    replacedLines_ = lines_.size() - edit.first - tailLines;
    // A negative count means the old and the new lines cannot be matched up around the edit.
    if (edited < 0 || replacedLines_ < 0)
        return false;

    QList<Parser::Ingredient::From> readings;
    QList<LineSummary> summaries = lines_.mid(0, edit.first);
    for (qsizetype i = 0; i < edited; ++i) {
        readings.append(readLine(edit.first + i));
        const auto& reading = readings.last();
        summaries.append({reading.left.amountRanges.size() + reading.left.unitRanges.size(),
                          reading.right.amountRanges.size() + reading.right.unitRanges.size(), reading.left.reversed,
                          reading.right.reversed, 0});
    }
    summaries.append(lines_.mid(edit.first + replacedLines_));
    // Which reading the text takes, whether it aligns and where: each reads every line, and
    // a change of any of them restyles every line.
    qsizetype left = 0, right = 0;
    for (const LineSummary& line : std::as_const(summaries)) {
        left += line.leftCount;
        right += line.rightCount;
    }
    // This test and the next repeat the rules of update and must change with them, or an edit
    // would style its lines differently from a full restyle.
    if ((!commentsOnly_ && left < right) != readsRight_)
        return false;
    if ((!summaries.isEmpty() && alignsAmounts(summaries.first(), readsRight_)) != aligned_)
        return false;
    // A call that failed at the column check below leaves its lines here.
    editedLines_.clear();
    for (qsizetype i = 0; i < edited; ++i) {
        editedLines_.append(String::readingOf(readings[i], readsRight_));
        if (aligned_)
            summaries[edit.first + i].width = amountWidth(readsRight_ ? readings[i].right : readings[i].left);
    }
    // An exact comparison works because the widths of untouched lines are copied, not measured
    // again. The column moves when an edited line becomes the widest or stops being it, unless the
    // cap hides the difference.
    if (aligned_ && columnFor(summaries) != alignedColumn_)
        return false;
    editedSummaries_ = std::move(summaries);
    return true;
}

// The entries behind the edit are set aside first, styleLine appends those of the edited lines,
// and then the others go back on the end. In any other order the lists would no longer follow the
// text.
void IngredientsTextStorage::updateEdit(const Edit& edit)
{
    const QList<qsizetype> slashes = takeIndexesAfterEdit(mutableFractionSlashIndexes(), edit);
    const QList<qsizetype> superscripts = takeIndexesAfterEdit(mutableSuperscriptIndexes(), edit);
    const QList<qsizetype> subscripts = takeIndexesAfterEdit(mutableSubscriptIndexes(), edit);
    const QList<NSRange> amounts = takeRangesAfterEdit(currentAmountRanges_, edit);
    const QList<NSRange> units = takeRangesAfterEdit(currentUnitRanges_, edit);
    // Must come before the loop, which reads the new widths from lines_. It also empties the
    // prepared summaries, so one successful check serves one edit.
    lines_ = std::move(editedSummaries_);
    const Look look = this->look();
    for (qsizetype i = 0; i < editedLines_.size(); ++i)
        styleLine(editedLines_[i], lines_[edit.first + i].width, look);
    editedLines_.clear();
    mutableFractionSlashIndexes().append(slashes);
    mutableSuperscriptIndexes().append(superscripts);
    mutableSubscriptIndexes().append(subscripts);
    currentAmountRanges_.append(amounts);
    currentUnitRanges_.append(units);
}

void IngredientsTextStorage::styleLine(const Parser::Ingredient& line, double width, const Look& look)
{
    const Colors& colors = look.colors;
    mutableHiddenIndexes().append(line.hiddenIndexes);
    mutableFractionSlashIndexes().append(line.fractionSlashIndexes);
    appendCovered(mutableSuperscriptIndexes(), line.superscriptRanges);
    appendCovered(mutableSubscriptIndexes(), line.subscriptRanges);

    // A title ends here: its text is not parsed for links, and it adds nothing to the amount and
    // unit ranges. With comments only, it is styled like any other line.
    if (!commentsOnly_ && line.isGroupTitle) {
        ParagraphStyle style = look.heading;
        // Titles start where the names do.
        if (look.aligned)
            style.firstLineHeadIndent = style.headIndent = look.column;
        addAttributes(line.range, {.font = look.group, .color = colors.group});
        setParagraphStyle(line.range, style);
        if (isEditing()) {
            for (const NSRange& range : line.controlCharacterRanges)
                addAttributes(range, {.color = TextColor::tertiaryText});
        }
        return;
    }

    ParagraphStyle style = look.body;
    const auto amountAndUnit = line.amountAndUnitRange();
    // The first line is moved in by what its amount leaves free: with the column at 60 and a width
    // of 22 it starts at 38, so the amount and its space end at 60. Wrapped lines start at the
    // column. A width of 70 would give -10 and is held at 0.
    if (look.aligned) {
        // A line wider than a capped column would start left of the text's edge.
        style.firstLineHeadIndent = std::max(0.0, look.column - width);
        style.headIndent = look.column;
    }
    setParagraphStyle(line.range, style);
    if (!commentsOnly_) {
        currentAmountRanges_.append(line.amountRanges);
        currentUnitRanges_.append(line.unitRanges);
        // In aligned text the whole span takes the amount font, units and anything between
        // included, because amountWidth measured it that way. Another font for the unit would move
        // the name off the column.
        if (look.aligned && amountAndUnit) {
            addAttributes(*amountAndUnit, {.font = look.amount, .color = colors.amount});
        } else {
            for (const NSRange& range : line.amountRanges)
                addAttributes(range, {.font = look.amount, .color = colors.amount});
            for (const NSRange& range : line.unitRanges)
                addAttributes(range, {.font = look.unit, .color = colors.unit});
        }
    }
    // Outside the test above, so comments are styled with comments only as well.
    if (line.commentRange)
        addAttributes(*line.commentRange,
                      {.font = look.comment, .color = colors.comment, .alpha = colors.commentAlpha});
    for (const NSRange& range : line.controlCharacterRanges)
        addAttributes(range, {.color = TextColor::tertiaryText});

    // The parser sees this line alone and its indexes count from the line's start, so `start` is
    // added before they are stored.
    const qsizetype start = line.range.location;
    MarkdownParser parser(line.string, true, start);
    parser.parse();
    const auto& groups = parser.controlCharacterGroups();
    mutableMarkdownItems().append(groups);
    // Takes the run's indexes to be consecutive, since only the first one and their number are
    // used.
    const auto dimRun = [&](const ControlCharacter& run) {
        if (!run.indexes.isEmpty())
            addAttributes({run.indexes.first() + run.rangeOffset, run.indexes.size()},
                          {.font = look.base, .color = TextColor::tertiaryText});
    };
    for (const auto& item : groups) {
        for (const qsizetype index : item->indexes)
            mutableHiddenIndexes().append(start + index);
        // Mark-up comes in pairs, and both halves have to be hidden or one would be left standing
        // in the shown text.
        const auto partner = item->associatedControlCharacter();
        if (partner) {
            for (const qsizetype index : partner->indexes)
                mutableHiddenIndexes().append(start + index);
        }
        // Other mark-up needs no more than the hiding; what follows is for links.
        if (!item->link && !item->rizidodLink)
            continue;
        if (const auto content = item->contentRange()) {
            const NSRange range{content->location + start, content->length};
            mutableLinks().append(range);
            addAttributes(range, {.font = look.link,
                                  .color = TextColor::applicationTint,
                                  .link = item->link ? *item->link : *item->rizidodLink});
        }
        // The marks around a link are greyed for when they can be seen, that is while editing.
        dimRun(*item);
        if (partner)
            dimRun(*partner);
        if (!item->isLink())
            continue;
        const auto close = item->kind == ControlCharacter::Kind::close ? item : partner;
        // A closing run is two characters, the address and one more. With five indexes from 6 in a
        // line that starts at 40, the address is {48, 2}; fewer than three would make its length
        // negative.
        if (!close || close->indexes.size() < 3)
            continue;
        const NSRange url{close->indexes.first() + 2 + start, close->indexes.size() - 3};
        addAttributes(url, {.font = look.base, .color = TextColor::tertiaryText});
        // An item with only a rizidodLink has its address greyed but is given no url and is not
        // listed in the link addresses.
        if (item->link) {
            addAttributes(url, {.url = *item->link});
            mutableLinkUrls().append(url);
        }
    }
}

} // namespace pantry
