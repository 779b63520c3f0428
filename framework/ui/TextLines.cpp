#include "framework/ui/TextLines.h"

#include "framework/textviews/Hyphenator.h"

#include <QPainter>
#include <QTextLayout>
#include <algorithm>

namespace pantry {

namespace {

const QString hyphen = QStringLiteral("-");
constexpr QChar softHyphen(0x00AD);
// Whether a line that ends before the position cuts a word in two there.
bool endsInsideWord(const QString& text, qsizetype end)
{
    return end > 0 && end < text.size() && text.at(end - 1).isLetterOrNumber() && text.at(end).isLetterOrNumber();
}

// Where the words of a text wider than the line may be broken: between their syllables, which
// the patterns of the text's language tell once they are in, and inside a syllable only where
// it alone is wider than the line.
QList<qsizetype> breakPoints(const QString& text, const QFont& font, int width)
{
    QList<qsizetype> syllables;
    if (const auto language = Hyphenator::languageOf(text))
        if (const Hyphenator* hyphenator = Hyphenator::forLanguage(*language))
            syllables = hyphenator->textPoints(text);
    // A syllable that fits to the last pixel may not fit the layout's fractional widths.
    const QFontMetricsF metrics(font);
    const qreal room = width - 1;
    const QList<qsizetype> all = linePoints(text, syllables, room, [&](qsizetype from, qsizetype to) {
        return metrics.horizontalAdvance(text.mid(from, to - from) + hyphen);
    });
    // A word that fits a line wraps whole, also where it has no syllables.
    QList<qsizetype> points;
    for (const qsizetype point : all) {
        qsizetype start = point, end = point;
        while (start > 0 && text.at(start - 1).isLetterOrNumber())
            --start;
        while (end < text.size() && text.at(end).isLetterOrNumber())
            ++end;
        if (metrics.horizontalAdvance(text.mid(start, end - start)) >= room)
            points.append(point);
    }
    return points;
}

QString withSoftHyphens(const QString& text, const QList<qsizetype>& points)
{
    QString result = text;
    for (auto point = points.crbegin(); point != points.crend(); ++point)
        result.insert(*point, softHyphen);
    return result;
}

QString withoutSoftHyphens(QString text)
{
    return text.remove(softHyphen);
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
    const QString shown = withSoftHyphens(flat, breakPoints(flat, font, width));
    QTextLayout layout(shown, font);
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    const int hyphenWidth = metrics.horizontalAdvance(hyphen);
    layout.beginLayout();
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        line.setLineWidth(width);
        if (limit > 0 && lines.size() == limit - 1) {
            const QString rest =
                metrics.elidedText(withoutSoftHyphens(shown.mid(line.textStart())).trimmed(), Qt::ElideRight, width);
            lines.append({rest, metrics.horizontalAdvance(rest)});
            break;
        }
        // A line that breaks a word shows the break with a hyphen, and leaves room for it.
        const auto piece = [&] {
            const QString raw = shown.mid(line.textStart(), line.textLength());
            const qsizetype end = line.textStart() + line.textLength();
            const bool broken = raw.endsWith(softHyphen) || endsInsideWord(shown, end);
            return withoutSoftHyphens(raw).trimmed() + (broken ? hyphen : QString());
        };
        QString shownLine = piece();
        if (metrics.horizontalAdvance(shownLine) > width && width > 2 * hyphenWidth) {
            line.setLineWidth(width - hyphenWidth);
            shownLine = piece();
        }
        lines.append({shownLine, metrics.horizontalAdvance(shownLine)});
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
