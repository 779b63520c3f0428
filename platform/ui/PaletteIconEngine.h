#pragma once

#include <QIcon>
#include <QIconEngine>

namespace platform {

// Draws a monochrome shape in the application palette's text colour of the moment, so that
// an icon set once stays visible when the appearance turns dark or light.
class PaletteIconEngine final : public QIconEngine {
public:
    explicit PaletteIconEngine(QIcon shape) : shape_(std::move(shape)) { }

    // The shape as an icon that follows the palette; a null shape stays null.
    static QIcon icon(const QIcon& shape);

    void paint(QPainter* painter, const QRect& rect, QIcon::Mode mode, QIcon::State state) override;
    QSize actualSize(const QSize& size, QIcon::Mode mode, QIcon::State state) override;
    QPixmap pixmap(const QSize& size, QIcon::Mode mode, QIcon::State state) override;
    QPixmap scaledPixmap(const QSize& size, QIcon::Mode mode, QIcon::State state, qreal scale) override;
    QList<QSize> availableSizes(QIcon::Mode mode, QIcon::State state) override;
    QString iconName() override { return shape_.name(); }
    bool isNull() override { return shape_.isNull(); }
    QIconEngine* clone() const override { return new PaletteIconEngine(shape_); }

private:
    QIcon shape_;
};

} // namespace platform
