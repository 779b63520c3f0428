/*
 * Works out the text edits behind the bold, italic, link and heading commands without changing the
 * text: each returns a Result for the caller to apply. Bold and italic share toggle(), which
 * unwraps the span spanAt() finds or else wraps the selection. link() accepts a looser overlap
 * with an existing link, and heading() ignores the items and rewrites one paragraph. The items
 * must come from the same text that is passed in, because their ranges are used directly as
 * positions in it.
 */
#include "framework/textviews/MarkupToggles.h"

#include "framework/textviews/TextStorage.h"

#include <algorithm>

namespace pantry::MarkupToggles {

namespace {

using ControlCharacter = MarkdownParser::ControlCharacter;

QString textIn(const QString& text, NSRange range)
{
    return text.mid(range.location, range.length);
}

// The span at the selection: one whose content or whole span is exactly the selection,
// else one that holds both ends of it (an end on the span's last position is outside).
const ControlCharacter* spanAt(NSRange selection, const Items& items, bool (ControlCharacter::*is)() const)
{
    // A separate first pass lets an exact match late in the list win over an enclosing span that
    // comes earlier.
    for (const auto& item : items) {
        if (((*item).*is)() && (item->adjustedContentRange() == selection || item->adjustedFullRange() == selection))
            return item.get();
    }
    for (const auto& item : items) {
        if (!((*item).*is)())
            continue;
        const auto full = item->adjustedFullRange();
        if (full && full->contains(selection.location) && full->contains(selection.end()))
            return item.get();
    }
    return nullptr;
}

Result toggle(const QString& text, NSRange selection, const Items& items, bool (ControlCharacter::*is)() const,
              std::optional<QString> (ControlCharacter::*remainder)() const, const QString& marker)
{
    Result result;
    if (const ControlCharacter* span = spanAt(selection, items, is)) {
        const auto full = span->adjustedFullRange();
        const auto content = span->adjustedContentRange();
        if (full && content) {
            // What stays on each side once the style is gone, or nothing. If "***ab***" at 10
            // keeps "*", it becomes "*ab*" and the selection is 11, length 2, which is "ab" again.
            const QString left = ((*span).*remainder)().value_or(QString());
            result.replaced = *full;
            result.replacement = left + textIn(text, *content) + left;
            result.selection = NSRange{full->location + left.size(), content->length};
            return result;
        }
    }
    // The same text stays selected inside the markers: with "**", a selection at 4 of length 3
    // moves to 6. An empty selection puts the caret between the two markers.
    result.replaced = selection;
    result.replacement = marker + textIn(text, selection) + marker;
    result.selection = NSRange{selection.location + marker.size(), selection.length};
    return result;
}

bool overlaps(NSRange span, NSRange selection)
{
    // True when either range starts inside the other. The second test is the one that can match a
    // bare caret, since an empty selection contains no start: a span from 5 to 10 is hit by a
    // caret at 7.
    return (span.location >= selection.location && span.location < selection.end()) ||
           span.contains(selection.location);
}

} // namespace

NSRange paragraphRange(const QString& text, qsizetype position)
{
    const QStringView view(text);
    // Positions outside the text are pulled to its nearest end, so the scans below stay within
    // bounds.
    position = std::clamp<qsizetype>(position, 0, view.size());
    qsizetype start = position;
    while (start > 0) {
        const QChar previous = view[start - 1];
        if (previous == u'\n' || previous == u'\r' || previous == QChar::ParagraphSeparator)
            break;
        --start;
    }
    qsizetype end = position;
    while (end < view.size() && TextParagraphs::separatorLength(view, end) == 0)
        ++end;
    // The last paragraph has no separator and ends with the text. In "ab\ncd", position 1 gives
    // location 0, length 3, and position 4 gives location 3, length 2.
    if (end < view.size())
        end += TextParagraphs::separatorLength(view, end);
    return {start, end - start};
}

Result bold(const QString& text, NSRange selection, const Items& items)
{
    return toggle(text, selection, items, &ControlCharacter::isBold, &ControlCharacter::removingBold,
                  QStringLiteral("**"));
}

Result italic(const QString& text, NSRange selection, const Items& items)
{
    return toggle(text, selection, items, &ControlCharacter::isItalic, &ControlCharacter::removingItalic,
                  QStringLiteral("*"));
}

Result link(const QString& text, NSRange selection, const Items& items)
{
    Result result;
    for (const auto& item : items) {
        if (!item->isLink())
            continue;
        const auto full = item->adjustedFullRange();
        if (!full || !overlaps(*full, selection))
            continue;
        const auto content = item->adjustedContentRange();
        const auto url = item->adjustedLinkUrlRange();
        if (content && url) {
            // An existing link leaves the replaced range unset, so the text stays as it is and
            // only the selection moves to the target.
            result.selection = *url;
            result.link = MarkdownLinkConfiguration{textIn(text, *url), *url, *content};
            return result;
        }
        break;
    }
    result.replaced = selection;
    result.replacement = u'[' + textIn(text, selection) + QStringLiteral("]()");
    // Three characters come between the old selection end and the new target: "[" before the text
    // and "](" after it. For a selection at 4 of length 3, the title is at 5 and the caret at 10.
    const NSRange target{selection.end() + 3, 0};
    result.selection = target;
    result.link = MarkdownLinkConfiguration{QString(), target, {selection.location + 1, selection.length}};
    return result;
}

Result heading(const QString& text, NSRange selection)
{
    Result result;
    const NSRange paragraph = paragraphRange(text, selection.location);
    QString changed = textIn(text, paragraph);
    if (changed.isEmpty())
        return result;
    qsizetype caret = selection.location;
    if (TextParagraphs::isHeading(changed)) {
        const auto dropSpaces = [&] {
            while (changed.startsWith(u' ')) {
                changed.remove(0, 1);
                --caret;
            }
        };
        dropSpaces();
        if (!changed.isEmpty()) {
            // One "#" goes per call, so "## Mix" with the caret at 4 becomes "# Mix" with the
            // caret at 3, and the next call gives "Mix" with the caret at 1.
            changed.remove(0, 1);
            --caret;
        }
        dropSpaces();
        // Each removed character moves the caret back, even one that stood after it, so a caret
        // near the start could otherwise land in the paragraph before.
        caret = std::max(caret, paragraph.location);
    } else {
        changed.prepend(QStringLiteral("# "));
        caret = selection.location + 2;
    }
    result.replaced = paragraph;
    result.replacement = changed;
    // A selection that runs into later paragraphs is cut at this paragraph's end, since only this
    // one is changed.
    const NSRange wanted{caret, selection.length};
    if (paragraph.contains(wanted.location))
        result.selection = NSRange{wanted.location, std::min(wanted.end(), paragraph.end()) - wanted.location};
    else if (wanted.contains(paragraph.location))
        result.selection = NSRange{paragraph.location, std::min(wanted.end(), paragraph.end()) - paragraph.location};
    return result;
}

} // namespace pantry::MarkupToggles
