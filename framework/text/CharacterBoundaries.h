#pragma once

#include <QStringView>
#include <QTextBoundaryFinder>

namespace pantry {

// Where the characters (grapheme clusters) of a text start and end, as UTF-16 offsets. The
// platform's own rules for Thai, Indic, Tibetan, Myanmar and Khmer text break before a
// combining mark that follows a character outside the script's syllables, a bracket say, where
// the Unicode rules never do: here such a mark, and a zero-width joiner, stays with the
// character before it. The text must outlive the object.
class CharacterBoundaries {
public:
    explicit CharacterBoundaries(QStringView text);

    // The end of the character that starts at or runs over the position; -1 at the text's end.
    qsizetype next(qsizetype position);
    // The start of the character that ends at or runs over the position; -1 at the start.
    qsizetype previous(qsizetype position);
    // True at both ends of the text too.
    bool isBoundary(qsizetype position);

    // Whether the character at the position joins the one before it into one: a combining
    // mark or a zero-width joiner after anything but a line break or a control.
    static bool joinsPrevious(QStringView text, qsizetype position);

private:
    // The first boundary the finder's move reaches from the position that no mark joins over.
    qsizetype step(qsizetype position, qsizetype (QTextBoundaryFinder::*move)());

    QStringView text_;
    QTextBoundaryFinder finder_;
};

} // namespace pantry
