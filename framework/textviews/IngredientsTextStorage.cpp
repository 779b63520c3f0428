#include "framework/textviews/IngredientsTextStorage.h"

#include "framework/ingredients/IngredientReader.h"
#include "framework/textviews/GlyphSubstitution.h"
#include "framework/ui/Font.h"
#include "platform/defaults/Defaults.h"

namespace pantry {

namespace {

struct Colors {
    TextColor amount;
    TextColor unit;
    TextColor group;
    TextColor comment;
    double commentAlpha;
};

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
    QString text;
    for (qsizetype i = range.location; i < range.end(); ++i) {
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

void IngredientsTextStorage::setAlwaysTintsAmountsAndUnits(bool value)
{
    setAndRestyle([&] { alwaysTintsAmountsAndUnits_ = value; });
}

void IngredientsTextStorage::setCommentsOnly(bool value)
{
    setAndRestyle([&] { commentsOnly_ = value; });
}

void IngredientsTextStorage::setInsetList(bool value)
{
    setAndRestyle([&] { insetList_ = value; });
}

QFont IngredientsTextStorage::amountFont() const
{
    return amountFont_ ? *amountFont_ : Font::having(baseFont(), FontWeight::semibold, std::nullopt);
}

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

void IngredientsTextStorage::update()
{
    const QFont base = baseFont();
    ParagraphStyle body = paragraphStyle();
    ParagraphStyle heading = body;
    heading.paragraphSpacingBefore = 2 * capHeight(base);
    const double inset = measure(QStringLiteral("1 "), numberFont());
    body.firstLineHeadIndent = body.headIndent = inset;

    const bool tinted = isEditable() || alwaysTintsAmountsAndUnits_;
    const Colors colors{tinted ? TextColor::applicationTint : TextColor::text,
                        tinted ? TextColor::editorUnitTint : TextColor::text,
                        isEditable() ? TextColor::text : TextColor::heading,
                        isEditable() ? TextColor::editableBase : TextColor::tertiaryText, isEditable() ? 0.5 : 1.0};
    const QFont amount = amountFont(), unit = unitFont(), group = groupFont(), comment = commentFont();
    const QFont linkFont = Font::having(base, FontWeight::semibold, std::nullopt);

    const QList<Parser::Ingredient> lines =
        String::ingredientsList(string(), commentsOnly_ ? std::optional<bool>(false) : std::nullopt);
    if (!insetList_)
        body.firstLineHeadIndent = body.headIndent = 0;

    const bool aligned = !lines.isEmpty() && !lines.first().reversed &&
                         (platform::Defaults::standard().value(alignAmountsKey).toBool() || alignAmounts);
    QHash<QString, double> widths;
    // Words before the amount ("a handful") stand in front of it, in the body font: the
    // amount still ends where the names begin.
    const auto widthOf = [&](const Parser::Ingredient& line) {
        const auto range = line.amountAndUnitRange();
        if (!range)
            return 0.0;
        const auto found = widths.constFind(line.string);
        if (found != widths.constEnd())
            return *found;
        const NSRange before{line.range.location, range->location - line.range.location};
        const QString lead = drawnText(line, before, isEditing());
        const double width =
            (lead.isEmpty() ? 0.0 : measure(lead, base)) + measure(drawnText(line, *range, isEditing()) + u' ', amount);
        return *widths.insert(line.string, width);
    };
    double column = 0;
    if (aligned) {
        for (const auto& line : lines)
            column = std::max(column, widthOf(line));
        column += 2 * pointSize(base);
        if (maxAmountWidthWhenAligned)
            column = std::min(column, *maxAmountWidthWhenAligned);
    }
    alignedColumn_ = column;

    currentAmountRanges_.clear();
    currentUnitRanges_.clear();
    for (const Parser::Ingredient& line : lines) {
        mutableHiddenIndexes().append(line.hiddenIndexes);
        mutableFractionSlashIndexes().append(line.fractionSlashIndexes);
        appendCovered(mutableSuperscriptIndexes(), line.superscriptRanges);
        appendCovered(mutableSubscriptIndexes(), line.subscriptRanges);

        if (!commentsOnly_ && line.isGroupTitle) {
            ParagraphStyle style = heading;
            if (aligned)
                style.firstLineHeadIndent = style.headIndent = column;
            addAttributes(line.range, {.font = group, .color = colors.group});
            setParagraphStyle(line.range, style);
            if (isEditing()) {
                for (const NSRange& range : line.controlCharacterRanges)
                    addAttributes(range, {.color = TextColor::tertiaryText});
            }
            continue;
        }

        ParagraphStyle style = body;
        const auto amountAndUnit = line.amountAndUnitRange();
        if (aligned) {
            // A line wider than a capped column would start left of the text's edge.
            style.firstLineHeadIndent = std::max(0.0, column - widthOf(line));
            style.headIndent = column;
        }
        setParagraphStyle(line.range, style);

        if (!commentsOnly_) {
            currentAmountRanges_.append(line.amountRanges);
            currentUnitRanges_.append(line.unitRanges);
            if (aligned && amountAndUnit) {
                addAttributes(*amountAndUnit, {.font = amount, .color = colors.amount});
            } else {
                for (const NSRange& range : line.amountRanges)
                    addAttributes(range, {.font = amount, .color = colors.amount});
                for (const NSRange& range : line.unitRanges)
                    addAttributes(range, {.font = unit, .color = colors.unit});
            }
        }
        if (line.commentRange)
            addAttributes(*line.commentRange, {.font = comment, .color = colors.comment, .alpha = colors.commentAlpha});
        for (const NSRange& range : line.controlCharacterRanges)
            addAttributes(range, {.color = TextColor::tertiaryText});

        const qsizetype start = line.range.location;
        MarkdownParser parser(line.string, true, start);
        parser.parse();
        const auto& groups = parser.controlCharacterGroups();
        mutableMarkdownItems().append(groups);
        const auto dimRun = [&](const ControlCharacter& run) {
            if (!run.indexes.isEmpty())
                addAttributes({run.indexes.first() + run.rangeOffset, run.indexes.size()},
                              {.font = base, .color = TextColor::tertiaryText});
        };
        for (const auto& item : groups) {
            for (const qsizetype index : item->indexes)
                mutableHiddenIndexes().append(start + index);
            const auto partner = item->associatedControlCharacter();
            if (partner) {
                for (const qsizetype index : partner->indexes)
                    mutableHiddenIndexes().append(start + index);
            }
            if (!item->link && !item->rizidodLink)
                continue;
            if (const auto content = item->contentRange()) {
                const NSRange range{content->location + start, content->length};
                mutableLinks().append(range);
                addAttributes(range, {.font = linkFont,
                                      .color = TextColor::applicationTint,
                                      .link = item->link ? *item->link : *item->rizidodLink});
            }
            dimRun(*item);
            if (partner)
                dimRun(*partner);
            if (!item->isLink())
                continue;
            const auto close = item->kind == ControlCharacter::Kind::close ? item : partner;
            if (!close || close->indexes.size() < 3)
                continue;
            const NSRange url{close->indexes.first() + 2 + start, close->indexes.size() - 3};
            addAttributes(url, {.font = base, .color = TextColor::tertiaryText});
            if (item->link) {
                addAttributes(url, {.url = *item->link});
                mutableLinkUrls().append(url);
            }
        }
    }
}

} // namespace pantry
