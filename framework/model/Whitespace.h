#pragma once

#include <QString>
#include <QStringView>

namespace pantry::Whitespace {

// White space and line breaks as the recipe texts count them: every separator character,
// tab, line feed, vertical tab, form feed, carriage return and next line.
bool isWhitespaceOrNewline(char32_t c);

// The text without leading and trailing code points that are white space, line breaks or
// one of the extra characters.
QString trimmed(const QString& text, QStringView extra = {});

// The text without leading and trailing code points for which the predicate holds.
template<class Predicate> QString trimmedWhere(const QString& text, Predicate drop)
{
    const char16_t* data = reinterpret_cast<const char16_t*>(text.constData());
    qsizetype begin = 0;
    qsizetype end = text.size();
    while (begin < end) {
        char32_t c = data[begin];
        qsizetype width = 1;
        if (QChar::isHighSurrogate(c) && begin + 1 < end && QChar::isLowSurrogate(data[begin + 1])) {
            c = QChar::surrogateToUcs4(data[begin], data[begin + 1]);
            width = 2;
        }
        if (!drop(c))
            break;
        begin += width;
    }
    while (end > begin) {
        char32_t c = data[end - 1];
        qsizetype width = 1;
        if (QChar::isLowSurrogate(c) && end - 2 >= begin && QChar::isHighSurrogate(data[end - 2])) {
            c = QChar::surrogateToUcs4(data[end - 2], data[end - 1]);
            width = 2;
        }
        if (!drop(c))
            break;
        end -= width;
    }
    if (begin == 0 && end == text.size())
        return text;
    return text.mid(begin, end - begin);
}

// True when nothing but white space and line breaks is left after trimming.
bool isBlank(const QString& text);

} // namespace pantry::Whitespace
