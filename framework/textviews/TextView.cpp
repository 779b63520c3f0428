/*
 * Turns focus changes, formatting commands and style settings into calls on the storage, which
 * restyles the text. Gaining focus starts editing and losing it ends editing. Formatting commands
 * hand the text and selection to MarkupToggles and carry out the result it returns. Link lookup
 * reads the ranges and styles left by the last restyle.
 */
#include "framework/textviews/TextView.h"

#include "framework/text/StringHelpers.h"
#include "framework/ui/Color.h"
#include "framework/ui/Font.h"

#include <QtMath>

namespace pantry {

TextView::TextView(QWidget* parent) : TextView(std::make_unique<TextViewStorage>(), parent)
{
}

TextView::TextView(std::unique_ptr<TextViewStorage> storage, QWidget* parent) : TextViewBase(std::move(storage), parent)
{
}

void TextView::setEditing(bool editing)
{
    // The view's flag and the storage's are set together; changing the storage alone would leave
    // isEditing() out of step.
    editing_ = editing;
    storage().setEditing(editing);
}

void TextView::setEditable(bool editable)
{
    // Editing ends first, so the view is never left editing once it is read-only.
    if (!editable && editing_)
        setEditing(false);
    TextViewBase::setEditable(editable);
}

void TextView::setEditableTextColor(std::optional<DynamicColor> color)
{
    // None becomes a concrete colour here, so the storage's own fallback for a missing one is not
    // reached through this setter.
    storage().setEditableBaseColor(color ? *color : Color::text());
}

void TextView::setTextHeadingColor(std::optional<DynamicColor> color)
{
    storage().setHeadingColor(color ? *color : Color::text());
}

void TextView::setTextColor(std::optional<DynamicColor> color)
{
    storage().setBaseColor(color ? *color : Color::text());
}

void TextView::setTextFont(std::optional<QFont> font)
{
    storage().setBaseFont(font ? *font : Font::preferredFont(TextStyle::body));
    // Without a font the widget goes back to its inherited one, while the storage gets the body
    // font.
    QWidget::setFont(font ? *font : QFont());
}

bool TextView::isCollapsed() const
{
    return !isEditable() && collapseWhenEmpty && String::empty(string());
}

QSize TextView::intrinsicContentSize() const
{
    const QSize size = isCollapsed() ? QSize(0, 0) : TextViewBase::intrinsicContentSize();
    // Each side takes the larger value on its own, with the minimum rounded up: a minimum height
    // of 10.2 gives at least 11. It applies to a collapsed view too.
    return size.expandedTo(QSize(qCeil(minIntrinsicContentSize.width()), qCeil(minIntrinsicContentSize.height())));
}

int TextView::heightForWidth(int width) const
{
    const int height = isCollapsed() ? 0 : TextViewBase::heightForWidth(width);
    return std::max(height, qCeil(minIntrinsicContentSize.height()));
}

void TextView::didBecomeFirstResponder()
{
    setEditing(true);
    // Showing or hiding mark-up can change the text's size, so the layout has to ask for it again.
    updateGeometry();
}

void TextView::didResignFirstResponder()
{
    setEditing(false);
    updateGeometry();
}

void TextView::addFontTrait(const QString& type)
{
    if (type == u"heading")
        toggleHeading();
    else if (type == u"link")
        toggleLink();
    else if (type == u"bold")
        toggleBold();
    else if (type == u"italic")
        toggleItalic();
}

void TextView::apply(const MarkupToggles::Result& result)
{
    // Each part of the result is optional. The text changes before the selection is set, so the
    // selection applies to the new text.
    if (result.replaced)
        replaceCharacters(*result.replaced, result.replacement);
    if (result.selection)
        setSelectedRange(*result.selection);
    if (result.link && delegate)
        delegate->textViewEditLink(this, *result.link);
}

void TextView::toggleBold()
{
    // The items come from the last restyle, so they must belong to the current text for their
    // ranges to match.
    apply(MarkupToggles::bold(string(), selectedRange(), markdownItems()));
}

void TextView::toggleItalic()
{
    apply(MarkupToggles::italic(string(), selectedRange(), markdownItems()));
}

void TextView::toggleLink()
{
    apply(MarkupToggles::link(string(), selectedRange(), markdownItems()));
}

void TextView::toggleHeading()
{
    apply(MarkupToggles::heading(string(), selectedRange()));
}

std::optional<QString> TextView::link(const QPointF& point) const
{
    for (const NSRange& range : storage().links()) {
        // attributes() indexes without a bounds check, so a range starting at or past the end must
        // be skipped.
        if (range.length <= 0 || range.location >= storage().length())
            continue;
        // The first character's style supplies the target for the whole range.
        const QString& target = storage().attributes(range.location).link;
        if (target.isEmpty())
            continue;
        // A link that wraps over lines can have several rectangles; a hit in one is enough, and
        // the first matching link in list order wins.
        for (const QRectF& rect : rectsForRange(range)) {
            if (rect.contains(point))
                return target;
        }
    }
    return std::nullopt;
}

std::optional<QString> TextView::linkAtTextPoint(const QPointF& point) const
{
    return link(point);
}

} // namespace pantry
