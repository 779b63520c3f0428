#include "framework/ui/TextLines.h"

#include <QPainter>
#include <QTextLayout>
#include <QtMath>

namespace pantry {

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
    layout.beginLayout();
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        line.setLineWidth(width);
        if (limit > 0 && lines.size() == limit - 1) {
            const QString rest = metrics.elidedText(flat.mid(line.textStart()).trimmed(), Qt::ElideRight, width);
            lines.append({rest, metrics.horizontalAdvance(rest)});
            break;
        }
        lines.append({flat.mid(line.textStart(), line.textLength()).trimmed(), qCeil(line.naturalTextWidth())});
    }
    layout.endLayout();
    return lines;
}

int linesHeight(const QFontMetrics& metrics, qsizetype lines)
{
    return lines == 0 ? 0 : metrics.height() + int(lines - 1) * metrics.lineSpacing();
}

void drawLines(QPainter* painter, const QList<TextLine>& lines, const QFont& font, int left, int top, int width)
{
    const QFontMetrics metrics(font);
    painter->setFont(font);
    for (const TextLine& line : lines) {
        painter->drawText(QRect(left, top, width, metrics.height()), Qt::AlignLeft | Qt::AlignTop, line.text);
        top += metrics.lineSpacing();
    }
}

} // namespace pantry
