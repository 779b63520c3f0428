#pragma once

#include <QFont>
#include <QFontMetricsF>
#include <QImage>
#include <QPainter>
#include <QStringList>

namespace nimo::test {

// Black lines of text on white as a printer would set them at the resolution: the font size is
// in points, the margin in pixels. The picture is just large enough for the lines.
inline QImage textPicture(const QStringList& lines, const QString& family, double pointSize, int dpi = 300,
                          int margin = 40)
{
    QFont font(family);
    font.setPixelSize(qRound(pointSize * dpi / 72.0));
    QImage probe(1, 1, QImage::Format_RGB32);
    QFontMetricsF metrics(font, &probe);
    double width = 0;
    for (const QString& line : lines)
        width = qMax(width, metrics.horizontalAdvance(line));
    const double lineHeight = metrics.lineSpacing();
    QImage image(int(width) + 2 * margin, int(lineHeight * lines.size()) + 2 * margin, QImage::Format_RGB32);
    image.setDotsPerMeterX(qRound(dpi / 0.0254));
    image.setDotsPerMeterY(qRound(dpi / 0.0254));
    image.fill(Qt::white);
    QPainter painter(&image);
    painter.setFont(font);
    painter.setPen(Qt::black);
    for (int i = 0; i < lines.size(); ++i)
        painter.drawText(QPointF(margin, margin + metrics.ascent() + i * lineHeight), lines[i]);
    return image;
}

} // namespace nimo::test
