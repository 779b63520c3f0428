#include "framework/text/CharacterSet.h"

#include <QChar>
#include <QList>
#include <algorithm>

namespace pantry {

namespace {
bool isNewline(char32_t c)
{
    return (c >= 0x0A && c <= 0x0D) || c == 0x85 || c == 0x2028 || c == 0x2029;
}

bool isWhitespace(char32_t c)
{
    return c == 0x09 || QChar::category(c) == QChar::Separator_Space;
}
} // namespace

CharacterSet::CharacterSet(QStringView characters)
{
    for (char32_t c : characters.toUcs4()) {
        if (c < kLatinEnd)
            latin_.set(c);
        else
            extra_.push_back(c);
    }
    std::sort(extra_.begin(), extra_.end());
    extra_.erase(std::unique(extra_.begin(), extra_.end()), extra_.end());
}

const CharacterSet& CharacterSet::whitespaces()
{
    static const CharacterSet set = [] {
        CharacterSet s;
        s.classes_ = Whitespace;
        s.refreshLatin();
        return s;
    }();
    return set;
}

const CharacterSet& CharacterSet::newlines()
{
    static const CharacterSet set = [] {
        CharacterSet s;
        s.classes_ = Newline;
        s.refreshLatin();
        return s;
    }();
    return set;
}

const CharacterSet& CharacterSet::whitespacesAndNewlines()
{
    static const CharacterSet set = [] {
        CharacterSet s;
        s.classes_ = Whitespace | Newline;
        s.refreshLatin();
        return s;
    }();
    return set;
}

const CharacterSet& CharacterSet::decimalDigits()
{
    static const CharacterSet set = [] {
        CharacterSet s;
        s.classes_ = DecimalDigit;
        s.refreshLatin();
        return s;
    }();
    return set;
}

bool CharacterSet::inClass(unsigned classes, char32_t c)
{
    if ((classes & Whitespace) && isWhitespace(c))
        return true;
    if ((classes & Newline) && isNewline(c))
        return true;
    if ((classes & DecimalDigit) && QChar::category(c) == QChar::Number_DecimalDigit)
        return true;
    return false;
}

void CharacterSet::refreshLatin()
{
    for (char32_t c = 0; c < kLatinEnd; ++c) {
        if (inClass(classes_, c))
            latin_.set(c);
    }
}

CharacterSet CharacterSet::united(const CharacterSet& other) const
{
    Q_ASSERT(!inverted_ && !other.inverted_);
    CharacterSet result = *this;
    result.latin_ |= other.latin_;
    result.classes_ |= other.classes_;
    std::vector<char32_t> merged;
    std::set_union(extra_.begin(), extra_.end(), other.extra_.begin(), other.extra_.end(), std::back_inserter(merged));
    result.extra_ = std::move(merged);
    return result;
}

CharacterSet CharacterSet::inverted() const
{
    CharacterSet result = *this;
    result.inverted_ = !inverted_;
    result.latin_.flip();
    return result;
}

bool CharacterSet::containsUninverted(char32_t c) const
{
    if (std::binary_search(extra_.begin(), extra_.end(), c))
        return true;
    return classes_ != 0 && inClass(classes_, c);
}

bool CharacterSet::containsAllScalars(QStringView character) const
{
    if (character.isEmpty())
        return false;
    const qsizetype n = character.size();
    for (qsizetype i = 0; i < n; ++i) {
        char32_t c = character[i].unicode();
        if (QChar::isHighSurrogate(c) && i + 1 < n && character[i + 1].isLowSurrogate()) {
            c = QChar::surrogateToUcs4(character[i].unicode(), character[i + 1].unicode());
            ++i;
        }
        if (!contains(c))
            return false;
    }
    return true;
}

} // namespace pantry
