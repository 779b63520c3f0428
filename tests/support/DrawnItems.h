#pragma once

#include "tests/support/RecordingDevice.h"

#include <QColor>
#include <QFont>
#include <QHash>
#include <QImage>
#include <QList>
#include <QPaintEngine>
#include <QPainter>
#include <QPixmap>
#include <QRectF>
#include <QTextItem>
#include <QWidget>
#include <cmath>
#include <optional>

namespace nimo::test {

// One run of text or one picture a widget's painting puts on screen: where (in the widget's
// coordinates), and how (a text's pen colour with the painter's opacity and its font; a
// picture's pixels).
struct DrawnItem {
    enum class Kind { text, picture };
    Kind kind = Kind::text;
    QString text;
    QRectF rect;
    QColor color;
    QImage picture;
    double opacity = 1;
    QFont font;
};

// Every text and picture a widget draws where it can be seen, found by painting it into a
// device of our own: whatever widget or delegate drew them.
inline QList<DrawnItem> drawnItems(QWidget* widget);

// The first of the items that draws exactly the text; none when no item does.
inline std::optional<DrawnItem> drawnText(const QList<DrawnItem>& items, const QString& text);

// The colour the user sees behind a drawn item: the commonest colour of the widget's picture
// around a text, or of a ring just outside a picture (which may fill its own rect).
inline QColor colourBehind(const QImage& shown, const DrawnItem& item);

// How far apart two colours are to the eye, from 1 (the same) to 21 (black on white): the
// ratio of their relative luminances, each plus 0.05.
inline double contrast(const QColor& a, const QColor& b);

// The colour as it shows over the colour behind it, its transparency blended away.
inline QColor blended(const QColor& over, const QColor& behind);

// Below this contrast a text or symbol is lost in what lies behind it: the faintest colours the
// screens use on purpose (a placeholder's outline) stay well above it.
constexpr double readableContrast = 1.3;

// How well the item stands out from the colour behind it: a text by its colour, a picture by
// its part that stands out most (a symbol on a plate of its own is seen by the symbol).
inline double contrastOf(const DrawnItem& item, const QColor& behind);

namespace drawn {

class Engine : public QPaintEngine {
public:
    Engine() : QPaintEngine(AllFeatures) { }
    QList<DrawnItem> items;
    QRect bounds;

    bool begin(QPaintDevice*) override { return true; }
    bool end() override { return true; }
    void updateState(const QPaintEngineState&) override { }
    void drawPath(const QPainterPath&) override { }
    void drawPolygon(const QPointF*, int, PolygonDrawMode) override { }
    void drawTextItem(const QPointF& at, const QTextItem& item) override
    {
        const QString text = item.text();
        if (text.trimmed().isEmpty())
            return;
        QColor color = painter()->pen().color();
        color.setAlphaF(color.alphaF() * float(painter()->opacity()));
        add({DrawnItem::Kind::text, text,
             QRectF(at.x(), at.y() - item.ascent(), item.width(), item.ascent() + item.descent()), color, {}, 1,
             item.font()});
    }
    void drawPixmap(const QRectF& rect, const QPixmap& pixmap, const QRectF& source) override
    {
        drawImage(rect, pixmap.toImage(), source, Qt::AutoColor);
    }
    void drawImage(const QRectF& rect, const QImage& image, const QRectF& source, Qt::ImageConversionFlags) override
    {
        DrawnItem item{DrawnItem::Kind::picture, {}, rect, {}, {}, painter()->opacity(), {}};
        item.picture = image.copy(source.toAlignedRect()).convertToFormat(QImage::Format_ARGB32);
        add(item);
    }
    Type type() const override { return User; }

private:
    void add(DrawnItem item)
    {
        item.rect = painter()->deviceTransform().mapRect(item.rect);
        QRectF visible = item.rect.intersected(QRectF(bounds));
        if (!systemClip().isEmpty())
            visible = visible.intersected(QRectF(systemClip().boundingRect()));
        if (painter()->hasClipping())
            visible = visible.intersected(painter()->deviceTransform().mapRect(painter()->clipBoundingRect()));
        if (visible.width() < 1 || visible.height() < 1 || (item.kind == DrawnItem::Kind::text && item.color.alpha() == 0))
            return;
        item.rect = visible;
        items.append(item);
    }
};

inline double luminance(const QColor& color)
{
    const auto channel = [](double c) { return c <= 0.03928 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4); };
    return 0.2126 * channel(color.redF()) + 0.7152 * channel(color.greenF()) + 0.0722 * channel(color.blueF());
}

} // namespace drawn

inline QList<DrawnItem> drawnItems(QWidget* widget)
{
    RecordingDevice<drawn::Engine> device(widget->size());
    device.engine().bounds = widget->rect();
    widget->render(&device);
    return device.engine().items;
}

inline std::optional<DrawnItem> drawnText(const QList<DrawnItem>& items, const QString& text)
{
    for (const DrawnItem& item : items)
        if (item.text == text)
            return item;
    return std::nullopt;
}

inline QColor colourBehind(const QImage& shown, const DrawnItem& item)
{
    const QRect inner = item.rect.toAlignedRect();
    const int margin = item.kind == DrawnItem::Kind::text ? 2 : 4;
    const QRect outer = inner.adjusted(-margin, -margin, margin, margin).intersected(shown.rect());
    QHash<QRgb, int> counts;
    for (int y = outer.top(); y <= outer.bottom(); ++y)
        for (int x = outer.left(); x <= outer.right(); ++x)
            if (item.kind == DrawnItem::Kind::text || !inner.contains(x, y))
                ++counts[shown.pixel(x, y) | 0xff000000];
    QRgb commonest = 0xff000000;
    int most = -1;
    for (auto each = counts.cbegin(); each != counts.cend(); ++each)
        if (each.value() > most) {
            most = each.value();
            commonest = each.key();
        }
    return QColor::fromRgb(commonest);
}

inline QColor blended(const QColor& over, const QColor& behind)
{
    const double a = over.alphaF();
    return QColor::fromRgbF(float(over.redF() * a + behind.redF() * (1 - a)),
                            float(over.greenF() * a + behind.greenF() * (1 - a)),
                            float(over.blueF() * a + behind.blueF() * (1 - a)));
}

inline double contrastOf(const DrawnItem& item, const QColor& behind)
{
    if (item.kind == DrawnItem::Kind::text)
        return contrast(blended(item.color, behind), behind);
    double most = 1;
    for (int y = 0; y < item.picture.height(); ++y) {
        const QRgb* line = reinterpret_cast<const QRgb*>(item.picture.constScanLine(y));
        for (int x = 0; x < item.picture.width(); ++x) {
            QColor pixel = QColor::fromRgba(line[x]);
            pixel.setAlphaF(float(pixel.alphaF() * item.opacity));
            most = std::max(most, contrast(blended(pixel, behind), behind));
        }
    }
    return most;
}

inline double contrast(const QColor& a, const QColor& b)
{
    const double la = drawn::luminance(a), lb = drawn::luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

} // namespace nimo::test
