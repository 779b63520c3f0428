#include "framework/model/Whitespace.h"

#include <QList>

namespace pantry::Whitespace {

bool isWhitespaceOrNewline(char32_t c)
{
    return QChar::isSpace(c);
}

QString trimmed(const QString& text, QStringView extra)
{
    const QList<uint> extraCodePoints = extra.toUcs4();
    return trimmedWhere(
        text, [&extraCodePoints](char32_t c) { return isWhitespaceOrNewline(c) || extraCodePoints.contains(uint(c)); });
}

bool isBlank(const QString& text)
{
    for (QChar c : text)
        if (!c.isSpace())
            return false;
    return true;
}

} // namespace pantry::Whitespace
