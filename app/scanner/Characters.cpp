#include "app/scanner/Characters.h"

#include "framework/model/Whitespace.h"

#include <QTextBoundaryFinder>
#include <unicode/uchar.h>

namespace nimo::Characters {

namespace {

template<class Test> bool everyScalar(QStringView character, Test test)
{
    if (character.isEmpty())
        return false;
    for (char32_t scalar : character.toUcs4())
        if (!test(scalar))
            return false;
    return true;
}

} // namespace

QStringList graphemes(const QString& text)
{
    QStringList characters;
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    qsizetype start = 0;
    while (finder.toNextBoundary() != -1) {
        const qsizetype end = finder.position();
        characters.append(text.mid(start, end - start));
        start = end;
    }
    return characters;
}

char32_t firstScalar(QStringView character)
{
    if (character.isEmpty())
        return 0;
    if (character.size() > 1 && character[0].isHighSurrogate() && character[1].isLowSurrogate())
        return QChar::surrogateToUcs4(character[0], character[1]);
    return character[0].unicode();
}

bool isNumeric(char32_t scalar)
{
    return u_getIntPropertyValue(UChar32(scalar), UCHAR_NUMERIC_TYPE) != U_NT_NONE;
}

bool isPunctuation(QStringView character)
{
    return everyScalar(character, [](char32_t c) { return (U_GET_GC_MASK(UChar32(c)) & U_GC_P_MASK) != 0; });
}

bool isWhitespaceOrNewline(QStringView character)
{
    return everyScalar(character, pantry::Whitespace::isWhitespaceOrNewline);
}

} // namespace nimo::Characters
