#pragma once

#include "app/scanner/RegionOverlay.h"

#include <QImage>
#include <QPixmap>
#include <QWidget>
#include <memory>
#include <optional>

namespace nimo {

// The scanned page, fitted into the view with its aspect ratio kept, under its regions: the
// page is dimmed around them, and the selected one has an outline and resize handles. The
// mouse draws, selects and resizes regions: a click marks the word groups under it, a drag
// from the page draws a region (snapping to the text it started on), a drag from a region's
// edge or corner resizes it.
class TextExtractorImageView : public QWidget {
    Q_OBJECT
public:
    explicit TextExtractorImageView(std::shared_ptr<RegionOverlay> overlay, QWidget* parent = nullptr);
    ~TextExtractorImageView() override;

    const std::shared_ptr<RegionOverlay>& overlay() const { return overlay_; }
    // The page shown; a null image shows none.
    void setImage(const QImage& image);
    const QImage& image() const { return image_; }
    QRectF imageFrame() const { return overlay_->imageFrame(); }

    // As tall as the page at this width.
    bool hasHeightForWidth() const override { return !image_.isNull(); }
    int heightForWidth(int width) const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    RegionOverlay::RegionPtr regionAt(const QPointF& point) const;
    void updateCursor(const QPointF& point);

    std::shared_ptr<RegionOverlay> overlay_;
    QImage image_;
    // The page drawn for the frame's size in pixels, scaledFor_; fewer pixels than that when a
    // page of extreme shape would make the frame larger than a picture may be.
    QPixmap scaled_;
    QSize scaledFor_;
    // The press that started the mouse gesture, until the button goes up.
    std::optional<QPointF> pressed_;
    RegionOverlay::RegionPtr pressedRegion_;
    bool moved_ = false;
};

} // namespace nimo
