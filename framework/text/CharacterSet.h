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

    bool contains(char32_t scalar) const;
    // Whether every scalar of the text is in the set; false for an empty text.
    bool containsAll(QStringView character) const;

private:
    enum Class : unsigned { Whitespace = 1, Newline = 2, DecimalDigit = 4 };
    static bool inClass(unsigned classes, char32_t scalar);
    bool containsUninverted(char32_t scalar) const;
    void refreshAscii();

    std::bitset<128> ascii_;
    std::vector<char32_t> extra_; // sorted non-ASCII members
    unsigned classes_ = 0;
    bool inverted_ = false;
};

} // namespace pantry
