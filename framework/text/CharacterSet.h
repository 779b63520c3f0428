#pragma once

#include <QString>
#include <QStringView>
#include <bitset>
#include <vector>

namespace pantry {

// A set of Unicode scalars. A character (grapheme cluster) belongs to a set only when every
// one of its scalars does, so a ">" carrying a combining accent is not a ">".
class CharacterSet {
public:
    CharacterSet() = default;
    explicit CharacterSet(QStringView characters);

    static const CharacterSet& whitespaces();
    static const CharacterSet& newlines();
    static const CharacterSet& whitespacesAndNewlines();
    static const CharacterSet& decimalDigits();

    // Unites two sets of members; complements are made last, with inverted().
    CharacterSet united(const CharacterSet& other) const;
    CharacterSet inverted() const;

    bool contains(char32_t scalar) const
    {
        return scalar < kLatinEnd ? latin_[scalar] : containsUninverted(scalar) != inverted_;
    }
    // Whether every scalar of the text is in the set; false for an empty text.
    bool containsAll(QStringView character) const
    {
        if (character.size() == 1)
            return contains(character[0].unicode());
        return containsAllScalars(character);
    }

private:
    // Scalars below this are answered from a table: the Latin scripts, where text spends its time.
    static constexpr char32_t kLatinEnd = 0x300;

    enum Class : unsigned { Whitespace = 1, Newline = 2, DecimalDigit = 4 };
    static bool inClass(unsigned classes, char32_t scalar);
    bool containsUninverted(char32_t scalar) const;
    bool containsAllScalars(QStringView character) const;
    void refreshLatin();

    // Membership with inversion applied.
    std::bitset<kLatinEnd> latin_;
    std::vector<char32_t> extra_; // sorted members from kLatinEnd on
    unsigned classes_ = 0;
    bool inverted_ = false;
};

} // namespace pantry
