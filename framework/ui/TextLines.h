#pragma once

#include "platform/ui/Mirror.h"

#include <QFont>
#include <QFontMetrics>
#include <QList>
#include <QString>

class QPainter;

namespace pantry {

// One line of a wrapped text, with the width it takes.
struct TextLine {
    QString text;
    int width = 0;
};

// The text broken at word boundaries into lines no wider than the width; a word longer than a
// line is broken between syllables with a hyphen, inside a syllable only where that alone is
// wider than the line. The syllables are known once the patterns of the text's language are
// in (HyphenationPatterns tells). With a limit, the last line allowed takes the rest, cut short with
// "…" when it does not fit.
QList<TextLine> wrappedLines(const QString& text, const QFont& font, int width, int limit = 0);

// The height of a block of that many lines of the font.
int linesHeight(const QFontMetrics& metrics, qsizetype lines);

// Draws the lines in the painter's pen, the first at the top, at the leading side of the column
// reckoned from the left that the mirror places.
void drawLines(QPainter* painter, const QList<TextLine>& lines, const QFont& font, const platform::Mirror& mirror,
               int left, int top, int width);

} // namespace pantry
