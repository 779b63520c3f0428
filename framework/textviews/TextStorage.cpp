/*
 * Keeps a text together with its styling: one style id per character in ids_, which indexes the
 * interned styles in styles_, and a list of paragraphs with their styles and numbers. An edit
 * enters through replaceCharacters(), which changes the string and the ids, splits the paragraphs
 * and then restyles; settings store their value and restyle everything. Styling lays down the base
 * style first and puts headings, mark-up, numbers and cooking times on top, so the order of the
 * steps decides which style wins. Splitting and restyling both try the touched paragraphs first
 * and fall back to the whole text when the edit may reach further.
 */
#include "framework/textviews/TextStorage.h"

#include "framework/ingredients/CookingTimeScanner.h"
#include "framework/text/CharacterSet.h"
#include "framework/text/StringHelpers.h"
#include "framework/textviews/GlyphSubstitution.h"
#include "framework/textviews/Hyphenator.h"
#include "framework/textviews/TextDocuments.h"
#include "framework/ui/Font.h"
#include "platform/log/Categories.h"

#include <QScopedValueRollback>
#include <QTextDocument>
#include <algorithm>

namespace pantry {

namespace {

constexpr qsizetype kLanguageSample = 8000;

} // namespace

namespace TextParagraphs {
// Blanks before the "#" are allowed and no space is needed after it, so "#Sauce" counts as well as
// "# Sauce".
bool isHeading(QStringView paragraph)
{
    // A "#" carrying a combining mark is another character.
    const QString trimmed = String::trimmed(paragraph);
    return trimmed.startsWith(u'#') && !(trimmed.size() > 1 && trimmed[1].isMark());
}

// Gives 0 where no separator starts. "\r\n" is one separator of length 2, so a caller has to step
// over the returned length or it would count the "\n" again. The position must lie inside the
// text.
qsizetype separatorLength(QStringView text, qsizetype position)
{
    const QChar c = text[position];
    if (c == u'\r')
        return position + 1 < text.size() && text[position + 1] == u'\n' ? 2 : 1;
    return c == u'\n' || c == QChar::ParagraphSeparator ? 1 : 0;
}
} // namespace TextParagraphs

// What one restyle prepares once and carries from paragraph to paragraph.
struct TextViewStorage::Pass {
    ParagraphStyle headingStyle;
    ParagraphStyle numberingStyle;
    TextColor headingColor = TextColor::heading;
    QFont headingFont;
    QFont numberFont;
    QFont boldFont;
    QFont italicFont;
    QFont boldItalicFont;
    bool parseMarkup = false;
    bool linksOnly = false;
    // The last number given out; a heading sets it back to 0.
    int counter = 0;
    // Collected apart from links_, because the cooking times have to come before them there.
    QList<NSRange> linkRanges;
    // Label widths by number, so that a number is measured once per pass even when headings make
    // it come up again.
    QHash<int, double> labelWidths;
};

TextViewStorage::TextViewStorage() : measure_(fontMetricsMeasure())
{
    // Even an empty text has one paragraph, so paragraphs_ is not empty from here on and
    // paragraphIndex() has an entry to point at.
    splitParagraphs();
}

TextViewStorage::~TextViewStorage() = default;

void TextViewStorage::setString(const QString& text)
{
    replaceCharacters({0, length()}, text);
}

// Returns false and changes nothing when the range does not lie within the text. Otherwise
// string_, ids_ and paragraphs_ are brought into step before any styling reads them.
bool TextViewStorage::replaceCharacters(NSRange range, const QString& text)
{
    if (range.location < 0 || range.length < 0 || range.location > length() || range.end() > length())
        return false;
    // These lookups must come before the string changes, while paragraphs_ still describes the old
    // text.
    const qsizetype firstOld = paragraphIndex(range.location);
    const qsizetype lastOld = paragraphIndex(range.end());
    // Splitting replaces or clears the styling kept in paragraphs_; restyleEdit() takes it back
    // from this copy for the paragraphs the edit left alone.
    const QList<Paragraph> old = paragraphs_;
    // A whole new text shares the caller's characters instead of copying them.
    if (range.length == length())
        string_ = text;
    else
        string_.replace(range.location, range.length, text);
    ids_.remove(range.location, range.length);
    // The 0 is a placeholder that keeps ids_ as long as string_; restyling writes the real ids
    // over it.
    ids_.insert(range.location, text.size(), 0);
    ++revision_;
    if (!resplitParagraphs(firstOld, lastOld, text.size() - range.length))
        splitParagraphs();
    if (!restyleEdit(old, firstOld, lastOld, text.size() - range.length))
        applyStyles();
    return true;
}

// A paragraph's range leaves out its separator. "a\r\nb" gives {0, 1} with a separator of 2 and
// {3, 1} with none. A text that ends in a separator gets an empty last paragraph.
void TextViewStorage::splitParagraphs()
{
    QList<Paragraph> paragraphs;
    const QStringView text(string_);
    qsizetype start = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const qsizetype separator = TextParagraphs::separatorLength(text, i);
        if (separator == 0)
            continue;
        paragraphs.append({{start, i - start}, separator, {}, 0});
        i += separator - 1;
        start = i + 1;
    }
    paragraphs.append({{start, text.size() - start}, 0, {}, 0});
    paragraphs_ = std::move(paragraphs);
}

// Splits only the stretch held by the old paragraphs first to last, where delta is the change in
// the text's length. It returns false before touching paragraphs_ whenever the result could differ
// from a whole split, and the caller then runs that one.
bool TextViewStorage::resplitParagraphs(qsizetype first, qsizetype last, qsizetype delta)
{
    const QStringView text(string_);
    // The first touched paragraph starts at or before the edit, so its old start still holds in
    // the new text. The stretch ends where the next paragraph starts, moved by delta.
    const qsizetype from = paragraphs_[first].range.location;
    const bool hasTail = last + 1 < paragraphs_.size();
    const qsizetype to = hasTail ? paragraphs_[last + 1].range.location + delta : text.size();
    // A "\r" before the replaced text joins a "\n" that now starts it.
    if (from > 0 && text[from - 1] == u'\r' && from < text.size() && text[from] == u'\n')
        return false;
    QList<Paragraph> middle;
    qsizetype start = from;
    for (qsizetype i = from; i < to; ++i) {
        const qsizetype separator = TextParagraphs::separatorLength(text, i);
        if (separator == 0)
            continue;
        // A separator reaching into the text after the edit is one the whole split reads otherwise.
        if (i + separator > to)
            return false;
        middle.append({{start, i - start}, separator, {}, 0});
        i += separator - 1;
        start = i + 1;
    }
    if (!hasTail) {
        middle.append({{start, text.size() - start}, 0, {}, 0});
    } else if (start != to) {
        // The separator before the text after the edit is gone: that text joins the last paragraph.
        return false;
    }
    QList<Paragraph> paragraphs;
    paragraphs.reserve(first + middle.size() + paragraphs_.size() - last - 1);
    paragraphs.append(paragraphs_.constBegin(), paragraphs_.constBegin() + first);
    paragraphs.append(middle);
    // Paragraphs after the edit keep their lengths and separators and only move.
    for (qsizetype i = last + 1; i < paragraphs_.size(); ++i) {
        Paragraph paragraph = paragraphs_[i];
        paragraph.range.location += delta;
        paragraphs.append(paragraph);
    }
    paragraphs_ = std::move(paragraphs);
    return true;
}

// Joins neighbouring characters with the same id, so ids 4, 4, 7 give the runs {0, 2} and {2, 1}.
// The range is cut to the text, and a run may span several paragraphs.
QList<TextViewStorage::Run> TextViewStorage::runs(NSRange range) const
{
    QList<Run> result;
    const qsizetype end = std::min(range.end(), length());
    for (qsizetype i = std::max<qsizetype>(range.location, 0); i < end;) {
        const quint32 id = ids_[i];
        qsizetype j = i + 1;
        while (j < end && ids_[j] == id)
            ++j;
        result.append({{i, j - i}, id});
        i = j;
    }
    return result;
}

// Finds the last paragraph that starts at or before the position, which relies on the paragraphs
// being in text order. With starts at 0 and 3, position 2 belongs to paragraph 0 even if it is a
// separator, and position 3 to paragraph 1. A position past the end gives the last paragraph.
qsizetype TextViewStorage::paragraphIndex(qsizetype position) const
{
    const auto found =
        std::upper_bound(paragraphs_.begin(), paragraphs_.end(), position,
                         [](qsizetype p, const Paragraph& paragraph) { return p < paragraph.range.location; });
    return std::max<qsizetype>(0, found - paragraphs_.begin() - 1);
}

// Styles store only the name of a colour. Looking it up here at each call lets a new base or
// heading colour show without a change to the styles that name it.
DynamicColor TextViewStorage::color(TextColor color) const
{
    switch (color) {
    case TextColor::base:
        return baseColor();
    case TextColor::heading:
        return headingColor();
    case TextColor::editableBase:
        return editableBaseColor();
    case TextColor::text:
        return Color::text();
    case TextColor::tertiaryText:
        return Color::tertiaryText();
    case TextColor::quaternaryText:
        return Color::quaternaryText();
    case TextColor::applicationTint:
        return Color::applicationTint();
    case TextColor::linkTint:
        return Color::dynamic(Color::lightTintColor(), Color::darkTintColor());
    case TextColor::editorUnitTint:
        return Color::editorUnitTint();
    case TextColor::lightGray:
        return QColor::fromRgbF(2.0 / 3, 2.0 / 3, 2.0 / 3);
    }
    // Reached by a value that has no case above.
    return Color::text();
}

// The style's alpha multiplies the colour's own: 0.5 on a colour of alpha 0.8 gives 0.4. That
// waits until the traits are known, so the provider captures its values by copy and does not refer
// to this storage.
DynamicColor TextViewStorage::dynamicColor(const CharacterStyle& style) const
{
    DynamicColor named = color(style.color);
    if (style.alpha == 1)
        return named;
    const double alpha = style.alpha;
    return Color::provider([named, alpha](const Traits& traits) {
        QColor c = named.resolve(traits);
        c.setAlphaF(float(c.alphaF() * alpha));
        return c;
    });
}

// The same result as dynamicColor(), for traits known now and without building a provider.
QColor TextViewStorage::resolve(const CharacterStyle& style, const Traits& traits) const
{
    QColor resolved = color(style.color).resolve(traits);
    if (style.alpha != 1)
        resolved.setAlphaF(float(resolved.alphaF() * style.alpha));
    return resolved;
}

AttributedText TextViewStorage::attributedString() const
{
    AttributedText copy;
    copy.string = string_;
    for (const Run& run : runs({0, length()})) {
        const CharacterStyle& style = styles_[run.style];
        copy.runs.append({run.range, style.font, dynamicColor(style), style.link, style.url});
    }
    for (const Paragraph& paragraph : paragraphs_)
        copy.paragraphStyles.append(paragraph.style);
    return copy;
}

// Gives no language while hyphenation is off. The answer is kept for the text revision it was
// found in, so detection runs again only after an edit, and a missing answer is kept as well.
std::optional<QString> TextViewStorage::language() const
{
    if (!usesHyphenation_)
        return std::nullopt;
    if (languageRevision_ == revision_)
        return language_;
    languageRevision_ = revision_;
    // The start of a recipe tells its language as well as the whole of it does.
    language_ = Hyphenator::languageOf(QStringView(string_).left(kLanguageSample));
    return language_;
}

// Settings.

void TextViewStorage::setAndRestyle(const std::function<void()>& store)
{
    // The value has to be stored first, because applyStyles() reads the fields.
    store();
    applyStyles();
}

// Colours count their changes separately: the style ids can come out the same while the colour
// behind a name is a different one.
void TextViewStorage::colorChanged()
{
    ++colorRevision_;
    applyStyles();
}

void TextViewStorage::setParsesDuration(bool value)
{
    setAndRestyle([&] { parsesDuration_ = value; });
}

void TextViewStorage::setEditing(bool value)
{
    setAndRestyle([&] { isEditing_ = value; });
}

void TextViewStorage::setEditable(bool value)
{
    isEditable_ = value;
    // The base colour follows the editable state.
    colorChanged();
}

void TextViewStorage::setHasParagraphs(bool value)
{
    setAndRestyle([&] { hasParagraphs_ = value; });
}

void TextViewStorage::setMarkdownEnabled(bool value)
{
    setAndRestyle([&] { isMarkdownEnabled_ = value; });
}

void TextViewStorage::setMarkdownLinksEnabled(bool value)
{
    setAndRestyle([&] { areMarkdownLinksEnabled_ = value; });
}

void TextViewStorage::setShowsParagraphNumbers(bool value)
{
    setAndRestyle([&] { showsParagraphNumbers_ = value; });
}

void TextViewStorage::setParagraphSpacingMultiple(double value)
{
    setAndRestyle([&] { paragraphSpacingMultiple_ = value; });
}

void TextViewStorage::setUsesHyphenation(bool value)
{
    setAndRestyle([&] { usesHyphenation_ = value; });
}

void TextViewStorage::setLineHeightMultiple(std::optional<double> value)
{
    setAndRestyle([&] { lineHeightMultiple_ = value; });
}

void TextViewStorage::setTextAlignment(std::optional<Qt::Alignment> value)
{
    setAndRestyle([&] { textAlignment_ = value; });
}

void TextViewStorage::setBaseColor(std::optional<DynamicColor> value)
{
    baseColor_ = std::move(value);
    colorChanged();
}

void TextViewStorage::setEditableBaseColor(std::optional<DynamicColor> value)
{
    editableBaseColor_ = std::move(value);
    colorChanged();
}

void TextViewStorage::setHeadingColor(std::optional<DynamicColor> value)
{
    headingColor_ = std::move(value);
    colorChanged();
}

void TextViewStorage::setBaseFont(std::optional<QFont> value)
{
    setAndRestyle([&] { baseFont_ = std::move(value); });
}

void TextViewStorage::setMarkdownBoldFont(std::optional<QFont> value)
{
    setAndRestyle([&] { markdownBoldFont_ = std::move(value); });
}

void TextViewStorage::setMarkdownItalicFont(std::optional<QFont> value)
{
    setAndRestyle([&] { markdownItalicFont_ = std::move(value); });
}

void TextViewStorage::setMarkdownBoldItalicFont(std::optional<QFont> value)
{
    setAndRestyle([&] { markdownBoldItalicFont_ = std::move(value); });
}

// Derived values.

QFont TextViewStorage::baseFont() const
{
    return baseFont_ ? *baseFont_ : Font::preferredFont(TextStyle::body);
}

// Editable text does not fall back on baseColor_: without an editable colour of its own it takes
// the text colour.
DynamicColor TextViewStorage::baseColor() const
{
    const auto& chosen = isEditable_ ? editableBaseColor_ : baseColor_;
    return chosen ? *chosen : Color::text();
}

DynamicColor TextViewStorage::editableBaseColor() const
{
    return editableBaseColor_ ? *editableBaseColor_ : Color::text();
}

// Falls back on the stored base colour directly, so the editable state does not matter here;
// makePass() chooses another colour name for headings in editable text.
DynamicColor TextViewStorage::headingColor() const
{
    if (headingColor_)
        return *headingColor_;
    return baseColor_ ? *baseColor_ : Color::text();
}

ParagraphStyle TextViewStorage::paragraphStyle() const
{
    ParagraphStyle style;
    const double multiple = lineHeightMultiple_.value_or(1);
    // A 16-point font with a line height multiple of 1.5 and a spacing multiple of 0.5 gets 16 *
    // 1.5 * 0.5 = 12 after each paragraph.
    style.paragraphSpacing = hasParagraphs_ ? pointSize(baseFont()) * multiple * paragraphSpacingMultiple_ : 0;
    style.lineHeightMultiple = multiple;
    style.alignment = textAlignment_.value_or(Qt::AlignLeading);
    if (usesHyphenation_ && !isEditing_)
        style.hyphenationFactor = 0.1;
    return style;
}

QFont TextViewStorage::numberFont() const
{
    return Font::systemFont(pointSize(baseFont()));
}

// Restyling.

void TextViewStorage::addAttributes(NSRange range, const StyleChange& change)
{
    const qsizetype start = std::max<qsizetype>(range.location, 0);
    const qsizetype end = std::min(range.end(), length());
    // Neighbouring characters mostly share a style: change each style once per stretch.
    quint32 lastOld = ~quint32(0), lastNew = 0;
    // The change is applied to the style each character already has, so later calls build on
    // earlier ones. The starting value of lastOld matches no id in use, which makes the first
    // character look its style up.
    for (qsizetype i = start; i < end; ++i) {
        const quint32 old = ids_[i];
        if (old != lastOld) {
            lastOld = old;
            lastNew = styles_.intern(change.applied(styles_[old]));
        }
        ids_[i] = lastNew;
    }
}

void TextViewStorage::setParagraphStyle(NSRange range, const ParagraphStyle& style)
{
    for (qsizetype i = paragraphIndex(range.location); i < paragraphs_.size(); ++i) {
        Paragraph& paragraph = paragraphs_[i];
        // The second condition is for an empty range at a paragraph's start, which would otherwise
        // end the loop before that paragraph got the style.
        if (paragraph.range.location >= range.end() &&
            !(range.length == 0 && paragraph.range.location == range.location))
            break;
        paragraph.style = style;
    }
}

// A hook that runs inside restyle(), after the paragraphs are styled and before the cooking times
// are linked. The base class has nothing to add.
void TextViewStorage::update()
{
}

void TextViewStorage::applyStyles()
{
    // Restyling changes what the restyle reads from, and hooks may set style fields: a
    // second pass inside the first would never end.
    if (restyling_)
        return;
    {
        QScopedValueRollback guard(restyling_, true);
        restyle();
    }
    // Called once the guard has ended, so a setting changed by the handler restyles instead of
    // being ignored.
    if (restyleHandler_)
        restyleHandler_();
}

void TextViewStorage::restyle()
{
    // The table may be emptied only here, where every character is about to get a new id.
    // Elsewhere ids_ would be left pointing at entries that are gone.
    if (styles_.size() > 50000)
        styles_.clear();

    hiddenIndexes_.clear();
    fractionSlashIndexes_.clear();
    superscriptIndexes_.clear();
    subscriptIndexes_.clear();
    lineNumbersStale_ = true;
    const QFont base = baseFont();
    const quint32 baseId = styles_.intern({base, TextColor::base, 1, {}, {}});
    std::fill(ids_.begin(), ids_.end(), baseId);
    const ParagraphStyle style = paragraphStyle();
    for (Paragraph& paragraph : paragraphs_) {
        paragraph.style = style;
        paragraph.number = 0;
        paragraph.heading = false;
    }
    links_.clear();
    cookingTimeLinks_ = 0;
    linkUrls_.clear();
    markdownItems_.clear();

    if (!isMarkdownEnabled_ && !areMarkdownLinksEnabled_ && !showsParagraphNumbers_) {
        update();
    } else {
        Pass pass = makePass(base, style);
        for (Paragraph& paragraph : paragraphs_)
            styleParagraph(paragraph, pass);
        // While editing, the mark-up characters take a pale colour of their own. This follows the
        // styling of the paragraphs, as the heading and emphasis colours would otherwise cover it.
        if (isEditing_) {
            for (const qsizetype index : std::as_const(hiddenIndexes_))
                addAttributes({index, 1}, {.color = TextColor::tertiaryText});
        }
        update();
        // Cooking times are styled last and so win over mark-up in the same place. They also go
        // first in links_, with cookingTimeLinks_ marking where they end; restyleParagraphs() cuts
        // the list at that count.
        if (linksCookingTimes()) {
            links_.clear();
            linkCookingTimes(String::durations(string_));
            cookingTimeLinks_ = links_.size();
        }
        links_.append(pass.linkRanges);
    }
    ++styleRevision_;
    // A first paragraph and a count, here the whole text.
    restyled_ = {0, paragraphs_.size()};
}

// Works out the fonts and styles that depend on the settings once, so the paragraph loop only
// reads them.
TextViewStorage::Pass TextViewStorage::makePass(const QFont& base, const ParagraphStyle& style) const
{
    Pass pass;
    pass.headingStyle = style;
    pass.headingStyle.paragraphSpacingBefore = 2 * capHeight(base);
    pass.numberingStyle = style;
    pass.headingColor = isEditable_ ? TextColor::text : TextColor::heading;
    pass.headingFont = Font::having(base, FontWeight::bold, std::nullopt);
    pass.numberFont = numberFont();
    pass.boldFont = markdownBoldFont_ ? *markdownBoldFont_ : Font::having(base, FontWeight::semibold, std::nullopt);
    pass.italicFont = markdownItalicFont_ ? *markdownItalicFont_ : Font::italic(base);
    if (markdownBoldItalicFont_) {
        pass.boldItalicFont = *markdownBoldItalicFont_;
    } else {
        // Without a font of its own, bold italic is the bold font slanted, so a chosen bold font
        // carries over to it.
        pass.boldItalicFont = pass.boldFont;
        pass.boldItalicFont.setItalic(true);
    }
    // Links alone still need the parser, which is then told to look for nothing else. With both
    // settings on, linksOnly stays false.
    pass.parseMarkup = isMarkdownEnabled_ || areMarkdownLinksEnabled_;
    pass.linksOnly = !isMarkdownEnabled_ && areMarkdownLinksEnabled_;
    return pass;
}

namespace {

// Tells whether a paragraph outside the edit is the same one moved by delta: one that started at
// 10 must start at 13 after three characters were added, with the same length and separator.
bool sameSplit(const TextViewStorage::Paragraph& before, const TextViewStorage::Paragraph& after, qsizetype delta)
{
    return before.range.location + delta == after.range.location && before.range.length == after.range.length &&
           before.separatorLength == after.separatorLength;
}

} // namespace

QList<NSRange> TextViewStorage::takeRangesAfterEdit(QList<NSRange>& list, const Edit& edit)
{
    return takeAfterEdit(
        list, edit.oldFrom, edit.oldTo, edit.delta, [](const NSRange& range) { return range.location; },
        [](NSRange& range, qsizetype by) { range.location += by; });
}

QList<qsizetype> TextViewStorage::takeIndexesAfterEdit(QList<qsizetype>& list, const Edit& edit)
{
    return takeAfterEdit(
        list, edit.oldFrom, edit.oldTo, edit.delta, [](qsizetype index) { return index; },
        [](qsizetype& index, qsizetype by) { index += by; });
}

// Holds only for this exact class. What a subclass does in update() may depend on text anywhere,
// so it gets the full restyle unless it answers for itself here and does its share in
// updateEdit().
bool TextViewStorage::canUpdateEdit(const Edit&)
{
    return typeid(*this) == typeid(TextViewStorage);
}

// The counterpart of update() for a local restyle. It runs while the entries after the edit are
// still set aside, so whatever it appends lands before them.
void TextViewStorage::updateEdit(const Edit&)
{
}

// Restyles just the paragraphs an edit touched. Returning false changes nothing and asks the
// caller for a full restyle, as when no restyle has run yet and there is no earlier styling to
// keep.
bool TextViewStorage::restyleEdit(const QList<Paragraph>& old, qsizetype firstOld, qsizetype lastOld, qsizetype delta)
{
    // A style table about to be cleared needs every character restyled.
    if (restyling_ || styleRevision_ == 0 || styles_.size() > 50000)
        return false;
    // The paragraphs after the edit are equally many in both lists, which locates the last new
    // one. With 5 old paragraphs and a line break added in paragraph 2, the tail is 2 and lastNew
    // is 6 - 1 - 2 = 3, so paragraphs 2 and 3 are restyled.
    const qsizetype tail = old.size() - 1 - lastOld;
    const qsizetype lastNew = paragraphs_.size() - 1 - tail;
    // An edit next to a "\r" can join it with a "\n" beyond the touched paragraphs.
    if (lastNew < firstOld || (firstOld > 0 && !sameSplit(old[firstOld - 1], paragraphs_[firstOld - 1], 0)) ||
        (tail > 0 && !sameSplit(old[lastOld + 1], paragraphs_[lastNew + 1], delta)))
        return false;
    // Both stretches, new and old, include the last separator and so end where the next paragraph
    // starts.
    const Edit edit{firstOld,
                    lastNew,
                    paragraphs_[firstOld].range.location,
                    paragraphs_[lastNew].range.end() + paragraphs_[lastNew].separatorLength,
                    old[firstOld].range.location,
                    old[lastOld].range.end() + old[lastOld].separatorLength,
                    delta};
    // A subclass's styling comes after the mark-up's in each list, where an edit would mix them.
    if ((typeid(*this) != typeid(TextViewStorage) && stylesMarkup()) || !canUpdateEdit(edit))
        return false;
    if (stylesMarkup() && linksCookingTimes() && !cookingTimesStayInside(edit))
        return false;

    {
        QScopedValueRollback guard(restyling_, true);
        restyleParagraphs(old, edit);
    }
    if (restyleHandler_)
        restyleHandler_();
    return true;
}

void TextViewStorage::restyleParagraphs(const QList<Paragraph>& old, const Edit& edit)
{
    const qsizetype firstOld = edit.first, lastNew = edit.last;
    const qsizetype tail = paragraphs_.size() - 1 - lastNew;
    const qsizetype lastOld = old.size() - 1 - tail;
    // Paragraphs before the edit are unchanged and come back whole. Those after it take only their
    // styling from the old list, since their positions there are out of date.
    for (qsizetype i = 0; i < firstOld; ++i)
        paragraphs_[i] = old[i];
    for (qsizetype k = 0; k < tail; ++k) {
        Paragraph& paragraph = paragraphs_[lastNew + 1 + k];
        const Paragraph& before = old[lastOld + 1 + k];
        paragraph.style = before.style;
        paragraph.number = before.number;
        paragraph.heading = before.heading;
    }

    // Each list is cut at the edit: entries before it stay, those after it are moved by delta and
    // set aside, and the new ones are appended in between. That keeps the lists in text order
    // without parsing the rest again.
    const QList<qsizetype> hiddenTail = takeIndexesAfterEdit(hiddenIndexes_, edit);
    // The cooking times lead the links; each part keeps its order.
    QList<NSRange> markupLinks = links_.mid(cookingTimeLinks_);
    links_.resize(cookingTimeLinks_);
    const QList<NSRange> timesTail = takeRangesAfterEdit(links_, edit);
    const QList<NSRange> linksTail = takeRangesAfterEdit(markupLinks, edit);
    const QList<NSRange> urlsTail = takeRangesAfterEdit(linkUrls_, edit);
    const QList<std::shared_ptr<ControlCharacter>> itemsTail = takeAfterEdit(
        markdownItems_, edit.oldFrom, edit.oldTo, edit.delta, [](const auto& item) { return item->rangeOffset; },
        [](auto& item, qsizetype by) {
            item->rangeOffset += by;
            // The partner has an offset of its own and is reached only through the item, so it has
            // to move along.
            if (const auto partner = item->associatedControlCharacter())
                partner->rangeOffset += by;
        });

    const QFont base = baseFont();
    const ParagraphStyle style = paragraphStyle();
    const quint32 baseId = styles_.intern({base, TextColor::base, 1, {}, {}});
    std::fill(ids_.begin() + edit.from, ids_.begin() + edit.to, baseId);
    Pass pass = makePass(base, style);
    // Numbering goes on from the paragraphs before the edit, as if the pass had gone through them.
    pass.counter = numberBefore(firstOld);
    // Marks from here on are new; the earlier ones already have their editing colour.
    const qsizetype hiddenFrom = hiddenIndexes_.size();
    qsizetype end = lastNew + 1;
    if (isMarkdownEnabled_ || areMarkdownLinksEnabled_ || showsParagraphNumbers_) {
        for (qsizetype i = firstOld; i <= lastNew; ++i) {
            Paragraph& paragraph = paragraphs_[i];
            paragraph.style = style;
            paragraph.number = 0;
            paragraph.heading = false;
            styleParagraph(paragraph, pass);
        }
        if (isEditing_) {
            for (qsizetype i = hiddenFrom; i < hiddenIndexes_.size(); ++i)
                addAttributes({hiddenIndexes_[i], 1}, {.color = TextColor::tertiaryText});
        }
        // The numbers after the edit follow on until a heading starts again or they agree.
        for (; showsParagraphNumbers_ && end < paragraphs_.size(); ++end) {
            Paragraph& paragraph = paragraphs_[end];
            if (paragraph.heading)
                break;
            const int number = paragraph.number;
            paragraph.style = style;
            paragraph.number = 0;
            numberParagraph(paragraph, pass);
            // Once a paragraph gets the number it had, the rest agree too. Taking out the second
            // of 1, 2, 3 turns the 3 into 2, so the loop goes on. A paragraph that had no number
            // proves nothing and must not end it.
            if (paragraph.number == number && number != 0)
                break;
        }
    } else {
        for (qsizetype i = firstOld; i <= lastNew; ++i)
            paragraphs_[i].style = style;
    }
    if (stylesMarkup() && linksCookingTimes())
        linkCookingTimes(cookingTimes(edit));
    // Puts links_ back in the order restyle() gives it: cooking times before, in and after the
    // edit, then the mark-up links in the same three parts. The count is taken between the two
    // groups.
    links_.append(timesTail);
    cookingTimeLinks_ = links_.size();
    links_.append(markupLinks);
    updateEdit(edit);
    hiddenIndexes_.append(hiddenTail);
    links_.append(pass.linkRanges);
    links_.append(linksTail);
    linkUrls_.append(urlsTail);
    markdownItems_.append(itemsTail);
    lineNumbersStale_ = true;
    ++styleRevision_;
    // The count includes paragraphs after the edit that were numbered again, but not the one where
    // the numbering loop stopped.
    restyled_ = {firstOld, end - firstOld};
}

// The number the paragraphs before an index have counted to.
int TextViewStorage::numberBefore(qsizetype index) const
{
    // Paragraphs without a number are skipped: after 1, 2 and a blank line the answer is 2. A
    // heading met first gives 0, because counting starts over below it.
    for (qsizetype i = index - 1; i >= 0; --i) {
        if (paragraphs_[i].heading)
            return 0;
        if (paragraphs_[i].number > 0)
            return paragraphs_[i].number;
    }
    return 0;
}

// A heading gets neither inline mark-up nor a number, and it restarts the count. With parsing off,
// a line starting with "#" is numbered like the others.
void TextViewStorage::styleParagraph(Paragraph& paragraph, Pass& pass)
{
    if (pass.parseMarkup) {
        if (styleHeading(paragraph, pass)) {
            paragraph.heading = true;
            pass.counter = 0;
            return;
        }
        styleMarkup(paragraph, pass);
    }
    numberParagraph(paragraph, pass);
}

bool TextViewStorage::styleHeading(Paragraph& paragraph, const Pass& pass)
{
    const QStringView text = QStringView(string_).mid(paragraph.range.location, paragraph.range.length);
    if (!TextParagraphs::isHeading(text))
        return false;
    // Leading marks and blanks are hidden; a blank carrying a combining mark is not a blank.
    for (qsizetype i = 0; i < text.size(); ++i) {
        // In " ## Mix" the first four characters are hidden and "Mix" remains.
        const QChar c = text[i];
        const bool combined = i + 1 < text.size() && text[i + 1].isMark();
        if (combined || (c != u'#' && !CharacterSet::whitespaces().contains(c.unicode())))
            break;
        hiddenIndexes_.append(paragraph.range.location + i);
    }
    addAttributes(paragraph.range, {.font = pass.headingFont, .color = pass.headingColor});
    paragraph.style = pass.headingStyle;
    return true;
}

void TextViewStorage::styleMarkup(const Paragraph& paragraph, Pass& pass)
{
    const qsizetype start = paragraph.range.location;
    // The parser sees one paragraph, so its indexes count from there and need start added before
    // they are used on the whole text.
    MarkdownParser parser(string_.mid(start, paragraph.range.length), pass.linksOnly, start);
    parser.parse();
    const auto& groups = parser.controlCharacterGroups();
    if (groups.isEmpty())
        return;
    markdownItems_.append(groups);

    // Emphasis, one stretch of equally formatted positions at a time.
    const auto& formats = parser.formatIndexes();
    // A stretch ends at a gap or at a change of format: bold at 2, 3, 4 and 8 gives one stretch of
    // three characters and one of a single character.
    for (qsizetype i = 0; i < formats.size();) {
        const auto& first = formats[i];
        qsizetype j = i + 1;
        while (j < formats.size() && formats[j].index == formats[j - 1].index + 1 && formats[j].bold == first.bold &&
               formats[j].italic == first.italic)
            ++j;
        const NSRange range{start + first.index, j - i};
        if (first.bold && first.italic)
            addAttributes(range, {.font = pass.boldItalicFont, .color = pass.headingColor});
        else if (first.bold)
            addAttributes(range, {.font = pass.boldFont, .color = pass.headingColor});
        else if (first.italic)
            addAttributes(range, {.font = pass.italicFont});
        i = j;
    }

    for (const auto& item : groups) {
        for (const qsizetype index : item->indexes)
            hiddenIndexes_.append(start + index);
        if (const auto partner = item->associatedControlCharacter()) {
            for (const qsizetype index : partner->indexes)
                hiddenIndexes_.append(start + index);
        }
    }

    // Links come after emphasis, so their font and colour replace those of bold or italic text
    // around them.
    for (const auto& item : groups) {
        if (!item->link && !item->rizidodLink)
            continue;
        if (const auto content = item->adjustedContentRange()) {
            const QString target = item->link ? *item->link : *item->rizidodLink;
            addAttributes(*content, {.font = pass.boldFont, .color = TextColor::linkTint, .link = target});
            pass.linkRanges.append(*content);
        }
        if (!item->isLink())
            continue;
        const auto close = item->kind == ControlCharacter::Kind::close ? item : item->associatedControlCharacter();
        if (!close || close->indexes.size() < 3 || !item->link)
            continue;
        // The closing mark covers "](", the address and ")". In "[a](url)" it starts at 2 and has
        // 6 characters, so the address starts at 2 + 2 = 4 and is 6 - 3 = 3 long. Fewer than three
        // characters would give a negative length, hence the check above.
        const NSRange url{close->indexes.first() + 2 + item->rangeOffset, close->indexes.size() - 3};
        addAttributes(url, {.url = *item->link});
        linkUrls_.append(url);
    }
}

void TextViewStorage::numberParagraph(Paragraph& paragraph, Pass& pass)
{
    if (!showsParagraphNumbers_)
        return;
    // A paragraph without content takes no number and does not advance the count.
    if (String::empty(QStringView(string_).mid(paragraph.range.location, paragraph.range.length)))
        return;
    ++pass.counter;
    auto width = pass.labelWidths.constFind(pass.counter);
    if (width == pass.labelWidths.constEnd())
        width = pass.labelWidths.insert(pass.counter, measure(QString::number(pass.counter) + u' ', pass.numberFont));
    ParagraphStyle style = pass.numberingStyle;
    // The first line is indented by the width of the label, such as "12 ", which leaves room for
    // the number; the lines after it keep the plain indent.
    style.firstLineHeadIndent = *width;
    paragraph.style = style;
    paragraph.number = pass.counter;
}

const QMap<qsizetype, int>& TextViewStorage::lineNumbers() const
{
    // The map is built on the first request after a restyle and kept until the next one.
    // Paragraphs come in rising order, so inserting at the end is the right hint.
    if (std::exchange(lineNumbersStale_, false)) {
        lineNumbers_.clear();
        for (const Paragraph& paragraph : paragraphs_) {
            if (paragraph.number > 0)
                lineNumbers_.insert(lineNumbers_.cend(), paragraph.range.location, paragraph.number);
        }
    }
    return lineNumbers_;
}

bool TextViewStorage::cookingTimesStayInside(const Edit& edit) const
{
    // links_ has not been touched yet, so these ranges hold old positions and are compared with
    // the old edges of the edit. A time that only touches an edge does not cross it.
    const QList<NSRange> times = links_.mid(0, cookingTimeLinks_);
    const auto crosses = [](const NSRange& range, qsizetype edge) {
        return range.location < edge && range.end() > edge;
    };
    // Times joined over a line end, as "1 hour" and "20 minutes" on lines of their own.
    if (std::any_of(times.begin(), times.end(),
                    [&](const NSRange& range) { return crosses(range, edit.oldFrom) || crosses(range, edit.oldTo); }))
        return false;
    // Times only blanks apart join: the last before the paragraphs and the first after them
    // must stay apart from what the paragraphs hold now, or from each other.
    QList<NSRange> sequence;
    // The times are in text order, so the last one assigned is the nearest before the edit.
    for (const NSRange& range : times) {
        if (range.end() <= edit.oldFrom)
            sequence = {range};
    }
    const qsizetype before = sequence.size();
    for (const String::Duration& duration : cookingTimes(edit))
        sequence.append(duration.range);
    const qsizetype after = sequence.size();
    const auto next =
        std::find_if(times.begin(), times.end(), [&](const NSRange& range) { return range.location >= edit.oldTo; });
    // Moved by delta so that everything in the sequence is a position in the new text, which
    // apart() reads.
    if (next != times.end())
        sequence.append({next->location + edit.delta, next->length});
    const auto apart = [&](qsizetype i) {
        const NSRange& a = sequence[i - 1];
        const NSRange& b = sequence[i];
        return !String::trimmed(QStringView(string_).mid(a.end(), b.location - a.end())).isEmpty();
    };
    // Two gaps matter: the one after the time before the edit, and the one before the time after
    // it. If the touched paragraphs hold no time, these are the same gap between the two
    // neighbours.
    if (before > 0 && before < sequence.size() && !apart(before))
        return false;
    return after == 0 || after >= sequence.size() || apart(after);
}

QList<String::Duration> TextViewStorage::cookingTimes(const Edit& edit) const
{
    // Only the touched stretch is scanned, so the ranges found count from its start and are moved
    // to whole-text positions.
    QList<String::Duration> found = String::durations(string_.mid(edit.from, edit.to - edit.from));
    for (String::Duration& duration : found)
        duration.range.location += edit.from;
    return found;
}

// Adds the ranges at the end of links_ and leaves cookingTimeLinks_ to the caller. A time of 20
// minutes gets the target "timer:1200".
void TextViewStorage::linkCookingTimes(const QList<String::Duration>& durations)
{
    const QFont bold = Font::having(baseFont(), FontWeight::bold, std::nullopt);
    for (const String::Duration& duration : durations) {
        links_.append(duration.range);
        addAttributes(duration.range, {.font = bold,
                                       .color = TextColor::linkTint,
                                       .link = QStringLiteral("timer:") + QString::number(duration.seconds)});
    }
}

std::optional<QString> TextViewStorage::toHTML() const
{
    // Colours are resolved for the appearance at the time of the call and stay fixed in the HTML.
    const auto document = TextDocuments::make(attributedString(), platform::AppearanceState::shared().traits());
    const QString html = document->toHtml();
    // Qt's body tag carries a style: the body starts after the tag's end.
    const qsizetype open = html.indexOf(u"<body");
    const qsizetype bodyStart = open < 0 ? -1 : html.indexOf(u'>', open);
    // toHtml() escapes "<" in the text, so a "</body>" typed by the user is not mistaken for the
    // tag.
    const qsizetype bodyEnd = html.lastIndexOf(u"</body>");
    if (bodyStart < 0 || bodyEnd < bodyStart) {
        qCWarning(lcUi) << "error creating HTML from Attributed String";
        return std::nullopt;
    }
    return html.mid(bodyStart + 1, bodyEnd - bodyStart - 1);
}

AttributedText TextViewStorage::displayAttributedString(const std::optional<DynamicColor>& color) const
{
    return GlyphSubstitution::displayCopy(*this, color);
}

} // namespace pantry
