#pragma once

#include <QHash>
#include <QSet>
#include <QString>
#include <QStringList>

namespace pantry::String {

// The token letters of an ingredient line, one per UTF-16 unit of the line.
namespace IngredientParserTokenType {
inline constexpr char16_t digit = u'n';
inline constexpr char16_t decimal = u'd';
inline constexpr char16_t fraction = u'f';
inline constexpr char16_t vulgarFraction = u'v';
inline constexpr char16_t numberWord = u'N';
inline constexpr char16_t unit = u'u';
inline constexpr char16_t separator = u's';
inline constexpr char16_t filler = u'p';
inline constexpr char16_t space = u' ';
inline constexpr char16_t other = u'x';
} // namespace IngredientParserTokenType

const QStringList& separatorWords();
const QStringList& fillerWords();
// Spelled-out whole numbers 1 to 100 in English, German, Italian and French.
const QHash<QString, double>& numberWords();
const QSet<QString>& numberWordSet();
// Whether a filler word tells how full a measure is ("heaped", "packed", "gestrichen").
bool isDegreeWord(QStringView word);

// "-" or "–", the hyphens that join a size to its unit or a range's amounts.
inline bool isHyphen(QChar c)
{
    return c == u'-' || c == u'–';
}

// A character with a whole-number value: any script's digits, superscripts, numerals.
bool isWholeNumber(char32_t c);

// The token string of one ingredient line: same UTF-16 length, one token per position.
QString normalize(const QString& ingredientsString);

} // namespace pantry::String
