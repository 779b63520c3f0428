/*
 * Filters a name one code point at a time, swapping those that either test matches and keeping the
 * others in their order.
 */
#include "platform/ui/QuotedNames.h"

namespace platform {

namespace {

bool turnsDirection(char32_t character)
{
    return character == 0x061C || character == 0x200E || character == 0x200F ||
           (character >= 0x202A && character <= 0x202E) || (character >= 0x2066 && character <= 0x2069);
}

bool breaksLine(char32_t character)
{
    // The control category holds the tab as well as the line feed, so a tab is replaced too.
    const QChar::Category category = QChar::category(character);
    return category == QChar::Other_Control || category == QChar::Separator_Line ||
           category == QChar::Separator_Paragraph;
}

} // namespace

QString quotedName(const QString& name)
{
    QString quoted;
    quoted.reserve(name.size());
    // Whole code points, not UTF-16 units, so a surrogate pair is tested as one character and
    // copied back intact.
    for (const char32_t character : name.toUcs4())
        if (turnsDirection(character) || breaksLine(character))
            quoted += QChar::ReplacementCharacter;
        else
            quoted += QString::fromUcs4(&character, 1);
    return quoted;
}

} // namespace platform
