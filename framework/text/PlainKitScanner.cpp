#include "framework/text/PlainKitScanner.h"

#include "framework/text/CharacterBoundaries.h"

#include <algorithm>

namespace pantry {

namespace {
bool isAscii(QStringView text)
{
    for (QChar c : text) {
        if (c.unicode() >= 0x80)
            return false;
    }
    return true;
}

// Below U+0300 no character joins a neighbour into one grapheme cluster, but CR before LF:
// text made of them needs no boundary search, which would read the whole text first.
bool standsAlone(char16_t c)
{
    return c < 0x300;
}

char16_t asciiLower(char16_t c)
{
    return (c >= 'A' && c <= 'Z') ? char16_t(c + 32) : c;
}

// The ASCII letter a character folds to ignoring case, the character itself for other ASCII,
// 0 for anything else. Only the long s and the Kelvin sign fold into ASCII from outside it.
char16_t foldedAscii(char16_t c)
{
    if (c < 0x80)
        return asciiLower(c);
    if (c == 0x017F)
        return u's';
    if (c == 0x212A)
        return u'k';
    return 0;
}

// The first place of an ASCII needle ignoring case, or -1.
qsizetype indexOfAsciiIgnoringCase(QStringView haystack, QStringView needle, qsizetype from)
{
    const char16_t first = asciiLower(needle[0].unicode());
    const qsizetype last = haystack.size() - needle.size();
    for (qsizetype i = from; i <= last; ++i) {
        if (foldedAscii(haystack[i].unicode()) != first)
            continue;
        qsizetype j = 1;
        while (j < needle.size() && foldedAscii(haystack[i + j].unicode()) == asciiLower(needle[j].unicode()))
            ++j;
        if (j == needle.size())
            return i;
    }
    return -1;
}

bool asciiEqualIgnoringCase(QStringView a, QStringView b)
{
    for (qsizetype i = 0; i < a.size(); ++i) {
        if (asciiLower(a[i].unicode()) != asciiLower(b[i].unicode()))
            return false;
    }
    return true;
}
} // namespace

namespace String {
qsizetype characterCount(QStringView text)
{
    if (isAscii(text)) {
        qsizetype n = text.size();
        for (qsizetype i = 0; i + 1 < text.size(); ++i) {
            if (text[i] == u'\r' && text[i + 1] == u'\n')
                --n;
        }
        return n;
    }
    CharacterBoundaries characters(text);
    qsizetype n = 0;
    for (qsizetype position = 0; position < text.size(); position = characters.next(position))
        ++n;
    return n;
}

QString caselessCanonical(QStringView text)
{
    return text.toString()
        .normalized(QString::NormalizationForm_D)
        .toCaseFolded()
        .normalized(QString::NormalizationForm_D);
}
} // namespace String

PlainKitScanner::PlainKitScanner(QString string) : string_(std::move(string)), endIndex_(string_.size())
{
}

PlainKitScanner::~PlainKitScanner() = default;

CharacterBoundaries& PlainKitScanner::characters() const
{
    if (!characters_)
        characters_ = std::make_unique<CharacterBoundaries>(string_);
    return *characters_;
}

bool PlainKitScanner::isBoundary(qsizetype position) const
{
    if (position <= 0 || position >= string_.size())
        return true;
    const char16_t before = string_[position - 1].unicode(), after = string_[position].unicode();
    if (standsAlone(before) && standsAlone(after))
        return !(before == u'\r' && after == u'\n');
    return characters().isBoundary(position);
}

qsizetype PlainKitScanner::characterEnd(qsizetype position) const
{
    const qsizetype n = string_.size();
    if (position >= n)
        return n;
    const char16_t c = string_[position].unicode();
    if (standsAlone(c) && c != u'\r') {
        if (position + 1 == n || standsAlone(string_[position + 1].unicode()))
            return position + 1;
    }
    const qsizetype next = characters().next(position);
    return next < 0 ? n : next;
}

qsizetype PlainKitScanner::characterStart(qsizetype position) const
{
    if (position <= 0)
        return 0;
    const char16_t c = string_[position - 1].unicode();
    if (standsAlone(c) && c != u'\n' && (position == string_.size() || standsAlone(string_[position].unicode()))) {
        if (position == 1 || standsAlone(string_[position - 2].unicode()))
            return position - 1;
    }
    const qsizetype previous = characters().previous(position);
    return previous < 0 ? 0 : previous;
}

QStringView PlainKitScanner::characterAt(qsizetype position) const
{
    return QStringView(string_).mid(position, characterEnd(position) - position);
}

std::optional<QStringView> PlainKitScanner::currentCharacter() const
{
    if (isAtEnd())
        return std::nullopt;
    return characterAt(scanLocation);
}

qsizetype PlainKitScanner::skipLoneNonMembers(const CharacterSet& set, qsizetype position) const
{
    const char16_t* units = reinterpret_cast<const char16_t*>(string_.constData());
    while (position < endIndex_) {
        const char16_t c = units[position];
        if (!standsAlone(c) || c == u'\r' || set.contains(c))
            break;
        // A combining mark after it makes one character of the two.
        if (position + 1 < endIndex_ && !standsAlone(units[position + 1]))
            break;
        ++position;
    }
    return position;
}

std::optional<QStringView> PlainKitScanner::scanUpToCharacters(const CharacterSet& set)
{
    if (isAtEnd())
        return std::nullopt;
    const qsizetype start = scanLocation;
    while (true) {
        scanLocation = skipLoneNonMembers(set, scanLocation);
        if (scanLocation == endIndex_)
            break;
        const qsizetype next = characterEnd(scanLocation);
        if (set.containsAll(QStringView(string_).mid(scanLocation, next - scanLocation)))
            break;
        scanLocation = next;
    }
    return QStringView(string_).mid(start, scanLocation - start);
}

std::optional<qsizetype> PlainKitScanner::matchEnd(qsizetype position, QStringView folded, qsizetype characters) const
{
    qsizetype end = position;
    for (qsizetype i = 0; i < characters && end < endIndex_; ++i)
        end = characterEnd(end);
    if (String::caselessCanonical(QStringView(string_).mid(position, end - position)) == folded)
        return end;
    return std::nullopt;
}

std::optional<QStringView> PlainKitScanner::scanString(QStringView text)
{
    if (isAtEnd())
        return std::nullopt;
    const qsizetype start = scanLocation;
    const qsizetype m = text.size();
    if (m == 0)
        return QStringView(string_).mid(start, 0);
    std::optional<qsizetype> end;
    const QStringView piece = QStringView(string_).mid(start, std::min(m, endIndex_ - start));
    // Two different ASCII first characters decide at once, whatever follows them.
    const char16_t first = text[0].unicode(), firstHere = piece[0].unicode();
    if (first < 0x80 && firstHere < 0x80 && asciiLower(first) != asciiLower(firstHere))
        return std::nullopt;
    if (piece.size() == m && isAscii(text) && isAscii(piece)) {
        if (asciiEqualIgnoringCase(piece, text) && isBoundary(start + m))
            end = start + m;
    } else {
        end = matchEnd(start, String::caselessCanonical(text), String::characterCount(text));
    }
    if (!end)
        return std::nullopt;
    scanLocation = *end;
    return QStringView(string_).mid(start, *end - start);
}

std::optional<QStringView> PlainKitScanner::scanUpToString(QStringView text)
{
    if (isAtEnd())
        return std::nullopt;
    const qsizetype start = scanLocation;
    qsizetype found = endIndex_;
    const QStringView haystack = QStringView(string_).left(endIndex_);
    if (text.isEmpty()) {
        // An empty text is never found.
    } else if (isAscii(text)) {
        // Without letters there is no case to ignore, and the plain search is much faster.
        const bool hasLetters = std::any_of(text.begin(), text.end(), [](QChar c) { return c.isLetter(); });
        qsizetype from = start;
        while (true) {
            const qsizetype at = hasLetters ? indexOfAsciiIgnoringCase(haystack, text, from)
                                            : haystack.indexOf(text, from, Qt::CaseSensitive);
            if (at < 0)
                break;
            if (isBoundary(at) && isBoundary(at + text.size())) {
                found = at;
                break;
            }
            from = at + 1;
        }
    } else {
        const QString folded = String::caselessCanonical(text);
        const qsizetype characters = String::characterCount(text);
        for (qsizetype at = start; at < endIndex_; at = characterEnd(at)) {
            if (matchEnd(at, folded, characters)) {
                found = at;
                break;
            }
        }
    }
    scanLocation = found;
    return QStringView(string_).mid(start, found - start);
}

} // namespace pantry
