#pragma once

#include <QString>
#include <QStringList>
#include <QStringView>

// Character tests of the scanner's text, by Unicode property. A character is a grapheme
// cluster; tests "by first scalar" look at its first code point only.
namespace nimo::Characters {

// The user-perceived characters of a text, in order.
QStringList graphemes(const QString& text);

char32_t firstScalar(QStringView character);

// The scalar has a Unicode numeric type (digits, fractions, numerals of any script).
bool isNumeric(char32_t scalar);
// Every scalar of the character is punctuation (a general category P*).
bool isPunctuation(QStringView character);
// Every scalar of the character is white space or a line end.
bool isWhitespaceOrNewline(QStringView character);

} // namespace nimo::Characters
