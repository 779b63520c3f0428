#pragma once

#include "framework/textviews/TextStyles.h"

#include <QList>
#include <QString>
#include <functional>
#include <optional>

namespace pantry {

class TextViewStorage;

// How recipe text looks when it is shown rather than edited. Qt has no hook in glyph
// generation, so the shown text is a projection of the stored one: mark-up characters left
// out, fraction slashes and super- and subscript digits written in, soft hyphens added where
// words may break. A map between the two keeps links, clicks and the caret on the stored
// text. While the text is edited the projection is the text itself.
namespace GlyphSubstitution {

enum class Glyph : quint8 { plain, hidden, fractionSlash, superscript, subscript };

// The character drawn in place of a marked one: U+2044 for a fraction slash; "¹", "²", "³"
// for superscript 1 to 3 and the character + 0x2040 for any other; the character + 0x2050
// for a subscript. None for plain and hidden characters, and for halves of surrogate pairs.
std::optional<char32_t> substitute(Glyph glyph, QChar character);

// What the glyph pass does with each character of a range of the storage's text: the first
// of fraction slash, superscript, subscript and hidden that lists it. All plain while editing.
QList<Glyph> glyphs(const TextViewStorage& storage, NSRange range);

// Whether a font can draw a character; a substitute the font lacks is not used.
using GlyphCheck = std::function<bool(const QFont& font, char32_t character)>;
bool fontHasGlyph(const QFont& font, char32_t character);

// The shown form of the storage's paragraphs from the first to some last one: all of them,
// or those a long text has shown so far.
struct Projection {
    QString text;
    // For every shown position and the end: the stored position it shows.
    QList<qint32> toSource;
    // For every stored position projected so far and the end: where it is shown; a hidden
    // character maps to where the next shown one stands. -1, or past its end, for what is
    // not projected yet.
    QList<qint32> fromSource;
    // The style of every shown character (a soft hyphen takes the one before it).
    QList<quint32> styleIds;
    // Where each paragraph of the storage starts in the shown text.
    QList<qint32> paragraphStarts;
    // The widest stretch of a word between its syllables, with its hyphen, when projected for
    // a line width: a line narrower than it breaks the stretch.
    qreal widestStretch = 0;

    // A stored position not projected yet is shown at the end.
    qsizetype displayPosition(qsizetype source) const;
    qsizetype sourcePosition(qsizetype display) const;
    // Whether every paragraph of the storage is projected.
    bool isComplete(const TextViewStorage& storage) const;
};

// The shown form of the storage's text. Words are hyphenated in the storage's language when
// it hyphenates and is not being edited.
Projection project(const TextViewStorage& storage, const GlyphCheck& check = fontHasGlyph);
// Adds the shown form of the paragraphs after those a projection holds, up to the one before
// `end`; the storage is the one projected so far, unchanged since. Given the width of its lines,
// a hyphenated text also breaks with a hyphen the words whose syllables (or whose whole, before
// the patterns are in) are wider than a line, where the layout would cut them without one.
void extend(Projection& projection, const TextViewStorage& storage, qsizetype end,
            const GlyphCheck& check = fontHasGlyph, qreal lineWidth = 0);

// The copy for drawing without the storage: hidden characters removed, every paragraph
// number written in front of its paragraph ("3 ", light grey, the base font and the plain
// paragraph style), the first paragraph without space before it; every other character in
// the given colour when there is one.
AttributedText displayCopy(const TextViewStorage& storage, const std::optional<DynamicColor>& color);

} // namespace GlyphSubstitution

} // namespace pantry
