#include "framework/text/CharacterBoundaries.h"

namespace pantry {

CharacterBoundaries::CharacterBoundaries(QStringView text) : text_(text), finder_(QTextBoundaryFinder::Grapheme, text)
{
}

qsizetype CharacterBoundaries::next(qsizetype position)
{
    return step(position, &QTextBoundaryFinder::toNextBoundary);
}

qsizetype CharacterBoundaries::previous(qsizetype position)
{
    return step(position, &QTextBoundaryFinder::toPreviousBoundary);
}

qsizetype CharacterBoundaries::step(qsizetype position, qsizetype (QTextBoundaryFinder::*move)())
{
    finder_.setPosition(position);
    qsizetype boundary = (finder_.*move)();
    while (boundary > 0 && joinsPrevious(text_, boundary))
        boundary = (finder_.*move)();
    return boundary;
}

bool CharacterBoundaries::isBoundary(qsizetype position)
{
    if (position <= 0 || position >= text_.size())
        return true;
    finder_.setPosition(position);
    return finder_.isAtBoundary() && !joinsPrevious(text_, position);
}

bool CharacterBoundaries::joinsPrevious(QStringView text, qsizetype position)
{
    if (position <= 0 || position >= text.size())
        return false;
    if (text[position - 1].category() == QChar::Other_Control)
        return false;
    char32_t c = text[position].unicode();
    if (text[position].isHighSurrogate() && position + 1 < text.size() && text[position + 1].isLowSurrogate())
        c = QChar::surrogateToUcs4(text[position], text[position + 1]);
    return c == 0x200D || QChar::isMark(c);
}

} // namespace pantry
