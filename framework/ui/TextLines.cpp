#include "framework/ui/TextLines.h"

#include <QPainter>
#include <QTextLayout>
#include <QtMath>

namespace pantry {

namespace {

const QString hyphen = QStringLiteral("-");

// Whether a line that ends before the position cuts a word in two there.
bool endsInsideWord(const QString& text, qsizetype end)
{
    return end > 0 && end < text.size() && text.at(end - 1).isLetterOrNumber() && text.at(end).isLetterOrNumber();
}

} // namespace

QList<TextLine> wrappedLines(const QString& text, const QFont& font, int width, int limit)
{
    QList<TextLine> lines;
    if (text.isEmpty() || width <= 0)
        return lines;
    const QFontMetrics metrics(font);
    // Line breaks of the text count as spaces: the lines are the width's.
    const QString flat = QString(text).replace(QLatin1Char('\n'), QLatin1Char(' '));
    QTextLayout layout(flat, font);
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    const int hyphenWidth = metrics.horizontalAdvance(hyphen);
    layout.beginLayout();
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        line.setLineWidth(width);
        if (limit > 0 && lines.size() == limit - 1) {
            const QString rest = metrics.elidedText(flat.mid(line.textStart()).trimmed(), Qt::ElideRight, width);
            lines.append({rest, metrics.horizontalAdvance(rest)});
            break;
        }
        // A word longer than the line is broken where the line ends, and the break is shown.
        const bool broken = endsInsideWord(flat, line.textStart() + line.textLength());
        if (broken && width > 2 * hyphenWidth)
            line.setLineWidth(width - hyphenWidth);
        QString piece = flat.mid(line.textStart(), line.textLength()).trimmed();
        int pieceWidth = qCeil(line.naturalTextWidth());
        if (endsInsideWord(flat, line.textStart() + line.textLength())) {
            piece += hyphen;
            pieceWidth += hyphenWidth;
        }
        lines.append({piece, pieceWidth});
    }
    layout.endLayout();
    return lines;
}

int linesHeight(const QFontMetrics& metrics, qsizetype lines)
{
    return lines == 0 ? 0 : metrics.height() + int(lines - 1) * metrics.lineSpacing();
}

void drawLines(QPainter* painter, const QList<TextLine>& lines, const QFont& font, const platform::Mirror& mirror,
               int left, int top, int width)
{
    const QFontMetrics metrics(font);
    painter->setFont(font);
    for (const TextLine& line : lines) {
        mirror.drawText(painter, QRect(left, top, width, metrics.height()), Qt::AlignLeft | Qt::AlignTop, line.text);
        top += metrics.lineSpacing();
    }
}

} // namespace pantry
