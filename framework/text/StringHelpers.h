#pragma once

#include "framework/text/CharacterSet.h"
#include "framework/text/DateComponents.h"

#include <QHash>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>
#include <optional>

namespace pantry {

namespace String {

// Offsets and lengths count characters (grapheme clusters) unless said otherwise.
QString trimmed(QStringView text);
QString trimming(QStringView text, const CharacterSet& set);
// The part of the text trimming leaves, without a copy.
QStringView trimmingView(QStringView text, const CharacterSet& set);
bool notEmpty(QStringView text);
bool empty(QStringView text);
// True for no text and for text that is only white space and line breaks.
bool isBlank(const std::optional<QString>& text);
QString substringFrom(const QString& text, qsizetype offset);
QString substringTo(const QString& text, qsizetype offset);

// Whitespace, newlines and the marks recipe titles often carry at their ends: "▢•-–:#)".
const CharacterSet& trimmedTitleSet();
QString comparableTitle(QStringView text);

// The key by which two addresses of one page match, whatever their scheme and leading "www.".
std::optional<QString> identifiableUrlString(const QString& text);

std::optional<DateComponents> durationFrom8601String(const QString& text);
// The short form of a recipe time: "1h 30min"; days count as 24 hours each.
std::optional<QString> durationStringFrom8601String(const QString& text);

// Whether the first 36 UTF-16 units are a UUID; what follows is ignored.
bool isUUID(QStringView text);

// Drops later entries equal ignoring case, then sorts by the user's locale ignoring case.
QStringList sortedUnique(const QStringList& texts);

// Reads an optional sign and ASCII digits, nothing else; absent on overflow.
std::optional<qint64> integerValue(QStringView text);

// The leading whole number of a text as the platform reads it: blanks skipped, an optional
// sign and ASCII digits; 0 when there is none, the nearest limit on overflow.
qint64 leadingInteger(QStringView text);

// The text is exactly the decimal form of its leading whole number: a plain integer.
bool readsAsInteger(const QString& text);

// The user-perceived characters of a text, counted no further than enough.
int graphemeCount(const QString& text, int enough);

// Whether a text holds a letter or a number of any script, not only marks and punctuation.
bool hasLetterOrNumber(QStringView text);

// The end of the run of letters that starts at `from` (`from` itself when no letter stands
// there); the combining marks written after its letters belong to it.
qsizetype letterRunEnd(QStringView text, qsizetype from);

// A word as word tables hold it: lower-cased and composed, so that a letter written with a
// combining accent (decomposed text, as some programs and documents paste it) finds the
// table's precomposed one.
QString lookupForm(QStringView word);

} // namespace String

namespace Character {

const QSet<QChar>& vulgarFractions();
const QHash<QChar, double>& vulgarFractionValues();
bool isVulgarFraction(QStringView character);
bool isVulgarFraction(QChar character);
// A letter of any script, also with accents written after it as combining marks ("o" followed
// by U+0308 is a letter): the first scalar is a letter, every other one a letter or a mark.
bool isLetter(QStringView character);
// Whether the code unit carries on the letter before it: a letter, or a combining mark.
bool continuesLetter(QChar unit);
// "½", "⅓", "⅔", "¼" or "¾" for exactly those pairs; fractions are not reduced.
std::optional<QString> vulgarFraction(int numerator, int denominator);

} // namespace Character

} // namespace pantry
