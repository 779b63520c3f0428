/*
 * Composes the rich text of an empty recipe list's message: title, then text, then hint, each
 * shown if there is one.
 */
#include "app/library/RecipeListMessage.h"

#include "framework/ui/Color.h"
#include "framework/ui/Font.h"

namespace nimo {

namespace Color = pantry::Color;
using pantry::FontWeight;
using pantry::TextStyle;
using pantry::Font::preferredFont;

void RecipeListMessage::setHint(const std::optional<QString>& hint)
{
    // Stored before updateContent(), as richText() reads the hint from here.
    hint_ = hint;
    updateContent();
}

QString RecipeListMessage::richText() const
{
    const QFont body = preferredFont(TextStyle::body);
    QString rich;
    // A title of blanks alone is left out together with its line break, so the text then opens the
    // message.
    if (const auto first = title(); first && !first->trimmed().isEmpty()) {
        rich += span(*first, body, (text() ? Color::tertiaryText() : Color::secondaryText()).resolved(this));
        if (text())
            rich += QStringLiteral("<br>");
    }
    if (const auto second = text())
        rich += span(*second, preferredFont(TextStyle::body, FontWeight::bold), Color::secondaryText().resolved(this));
    if (hint_)
        rich += QStringLiteral("<br><br>") + span(*hint_, body, Color::tertiaryText().resolved(this));
    return rich;
}

} // namespace nimo
