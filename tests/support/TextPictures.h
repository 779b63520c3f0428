#pragma once

#include <QBuffer>
#include <QFont>
#include <QFontMetricsF>
#include <QImage>
#include <QPainter>
#include <QPdfWriter>
#include <QStringList>
#include <cmath>
#include <random>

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

// A printed recipe page: "Apple Crumble" in large type at the top, then a line about it, the
// ingredients and the steps, drawn on a page `size` units wide and high (pixels or points).
inline void drawRecipePage(QPainter& painter, const QSizeF& size)
{
    const double unit = size.width() / 1200;
    const auto font = [&](double pixels, int weight) {
        QFont made(QStringLiteral("DejaVu Sans"));
        made.setPixelSize(qMax(1, qRound(pixels * unit)));
        made.setWeight(QFont::Weight(weight));
        return made;
    };
    painter.setPen(Qt::black);
    painter.setFont(font(60, QFont::Bold));
    painter.drawText(QPointF(120 * unit, 200 * unit), QStringLiteral("Apple Crumble"));
    painter.setFont(font(30, QFont::Normal));
    painter.drawText(QPointF(120 * unit, 290 * unit), QStringLiteral("A warm pudding for cold days."));
    const QStringList ingredients = {QStringLiteral("4 apples"), QStringLiteral("150 g flour"),
                                     QStringLiteral("100 g butter"), QStringLiteral("80 g sugar")};
    for (int i = 0; i < ingredients.size(); ++i)
        painter.drawText(QPointF(120 * unit, (420 + i * 50) * unit), ingredients[i]);
    const QStringList steps = {QStringLiteral("Slice the apples into a dish."),
                               QStringLiteral("Rub the butter into the flour and sugar."),
                               QStringLiteral("Scatter it over the apples and bake for 40 minutes.")};
    for (int i = 0; i < steps.size(); ++i)
        painter.drawText(QPointF(120 * unit, (720 + i * 50) * unit), steps[i]);
}

// The recipe page as a phone takes it, 1200 by 1600 pixels: turned by 1.5 degrees on a grey
// table, darker towards the corners and grainy. The same seed gives the same picture.
inline QImage phonePhoto(quint32 seed = 1)
{
    const QSize size(1200, 1600);
    QImage page(size, QImage::Format_RGB32);
    page.fill(Qt::white);
    {
        QPainter painter(&page);
        painter.setRenderHint(QPainter::TextAntialiasing);
        drawRecipePage(painter, QSizeF(size));
    }
    QImage photo(size, QImage::Format_RGB32);
    photo.fill(QColor(120, 118, 112));
    {
        QPainter painter(&photo);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        painter.translate(size.width() / 2.0, size.height() / 2.0);
        painter.rotate(1.5);
        painter.scale(0.94, 0.94);
        painter.translate(-size.width() / 2.0, -size.height() / 2.0);
        painter.drawImage(QPointF(0, 0), page);
    }
    // A phone's lens and sensor soften the print.
    photo = photo.scaled(size / 2, Qt::IgnoreAspectRatio, Qt::SmoothTransformation)
                .scaled(size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    std::mt19937 random(seed);
    std::normal_distribution<double> grain(0, 18);
    const double cx = size.width() / 2.0, cy = size.height() / 2.0;
    const double reach = std::hypot(cx, cy);
    for (int y = 0; y < size.height(); ++y) {
        auto* line = reinterpret_cast<QRgb*>(photo.scanLine(y));
        for (int x = 0; x < size.width(); ++x) {
            // Light falls off towards the corners to half.
            const double r = std::hypot(x - cx, y - cy) / reach;
            const double light = 1.0 - 0.5 * r * r;
            const double noise = grain(random);
            const auto shade = [&](int channel) {
                return qBound(0, qRound((40 + channel * 0.75) * light + noise), 255);
            };
            line[x] = qRgb(shade(qRed(line[x])), shade(qGreen(line[x])), shade(qBlue(line[x])));
        }
    }
    return photo;
}

// Where the ink lies within a part of a picture: the box of its darkest pixels.
inline QRect inkWithin(const QImage& picture, const QRect& part, int darkest = 60)
{
    QRect ink;
    for (int y = part.top(); y <= part.bottom(); ++y)
        for (int x = part.left(); x <= part.right(); ++x)
            if (qGray(picture.pixel(x, y)) < darkest)
                ink = ink.united(QRect(x, y, 1, 1));
    return ink;
}

// The same recipe page as a PDF document of one page, 600 by 800 points.
inline QByteArray recipePagePdf()
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QPdfWriter writer(&buffer);
    writer.setResolution(72);
    writer.setPageSize(QPageSize(QSizeF(600, 800), QPageSize::Point));
    writer.setPageMargins(QMarginsF(0, 0, 0, 0));
    QPainter painter(&writer);
    drawRecipePage(painter, QSizeF(600, 800));
    painter.end();
    return bytes;
}

} // namespace nimo::test
