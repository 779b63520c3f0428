#include "app/scanner/TextExtractorImageView.h"

#include "framework/ui/Color.h"
#include "framework/ui/Image.h"

#include <QApplication>
#include <QMouseEvent>
#include <QPainter>

namespace nimo {

using GestureState = RegionOverlay::GestureState;

namespace {

// The cursor that tells which edges a drag from the point moves: the region's outer thirds
// (0.33 of its size) are its edges and corners, the middle moves nothing.
Qt::CursorShape resizeCursor(const QRectF& frame, const QPointF& point)
{
    const bool left = point.x() < frame.left() + 0.33 * frame.width();
    const bool right = !left && point.x() > frame.right() - 0.33 * frame.width();
    const bool top = point.y() < frame.top() + 0.33 * frame.height();
    const bool bottom = !top && point.y() > frame.bottom() - 0.33 * frame.height();
    if ((left && top) || (right && bottom))
        return Qt::SizeFDiagCursor;
    if ((right && top) || (left && bottom))
        return Qt::SizeBDiagCursor;
    if (left || right)
        return Qt::SizeHorCursor;
    if (top || bottom)
        return Qt::SizeVerCursor;
    return Qt::ArrowCursor;
}

} // namespace

TextExtractorImageView::TextExtractorImageView(std::shared_ptr<RegionOverlay> overlay, QWidget* parent)
    : QWidget(parent), overlay_(std::move(overlay))
{
    setMouseTracking(true);
    setFocusPolicy(Qt::StrongFocus);
    overlay_->needsDisplay = [this] { update(); };
}

TextExtractorImageView::~TextExtractorImageView()
{
    overlay_->needsDisplay = nullptr;
}

void TextExtractorImageView::setImage(const QImage& image)
{
    image_ = image;
    scaled_ = {};
    scaledFor_ = {};
    updateGeometry();
    overlay_->layout(rect());
    update();
}

int TextExtractorImageView::heightForWidth(int width) const
{
    if (image_.isNull() || image_.width() <= 0)
        return 0;
    return qRound(double(width) * image_.height() / image_.width());
}

void TextExtractorImageView::resizeEvent(QResizeEvent*)
{
    overlay_->layout(rect());
}

void TextExtractorImageView::paintEvent(QPaintEvent*)
{
    const QRectF frame = imageFrame();
    if (image_.isNull() || frame.isEmpty())
        return;
    QPainter painter(this);
    // Scaling a full page with smoothing on every paint is slow; the page is scaled once per size.
    const QSize size = (frame.size() * devicePixelRatioF()).toSize();
    if (scaledFor_ != size) {
        scaled_ = QPixmap::fromImage(pantry::Bitmap::fitting(image_, size));
        scaledFor_ = size;
    }
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.drawPixmap(frame, scaled_, scaled_.rect());

    // The page is dimmed except where regions lie.
    QRegion dimmed(rect());
    for (const auto& region : overlay_->regions())
        dimmed -= QRegion(region->frame.toAlignedRect());
    painter.save();
    painter.setClipRegion(dimmed);
    painter.fillRect(rect(), QColor(0, 0, 0, qRound(0.2 * 255)));
    painter.restore();

    const auto& selected = overlay_->selectedRegion();
    if (!selected)
        return;
    const QColor tint = pantry::Color::applicationTint().resolved(this);
    const QRectF f = selected->frame;
    // Each handle shows as a band just outside the border: what it would draw inside is left out.
    QRegion outside(rect());
    outside -= QRegion(f.toAlignedRect());
    painter.save();
    painter.setClipRegion(outside);
    for (const QRectF& handle : overlay_->selectionHandles())
        painter.fillRect(handle, tint);
    painter.restore();
    QColor outline = tint;
    outline.setAlphaF(0.5);
    painter.setPen(QPen(outline, 1));
    painter.setBrush(Qt::NoBrush);
    painter.drawRect(f.adjusted(-0.5, -0.5, 0.5, 0.5));
}

RegionOverlay::RegionPtr TextExtractorImageView::regionAt(const QPointF& point) const
{
    const auto& regions = overlay_->regions();
    // Front to back; the selected one's handles lie a little outside its frame.
    for (auto it = regions.rbegin(); it != regions.rend(); ++it) {
        const double grow = (*it)->isSelected ? 3 : 0;
        if ((*it)->frame.adjusted(-grow, -grow, grow, grow).contains(point))
            return *it;
    }
    return nullptr;
}

void TextExtractorImageView::updateCursor(const QPointF& point)
{
    if (image_.isNull()) {
        unsetCursor();
        return;
    }
    const auto region = regionAt(point);
    if (!region)
        setCursor(imageFrame().contains(point) ? Qt::CrossCursor : Qt::ArrowCursor);
    else
        setCursor(region->isSelected ? resizeCursor(region->frame, point) : Qt::PointingHandCursor);
}

void TextExtractorImageView::mousePressEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton || image_.isNull()) {
        QWidget::mousePressEvent(event);
        return;
    }
    setFocus(Qt::MouseFocusReason);
    pressed_ = event->position();
    moved_ = false;
    pressedRegion_ = regionAt(event->position());
    // Touching a region selects it at once; a drag then resizes it.
    if (pressedRegion_)
        overlay_->touch(pressedRegion_);
    updateCursor(event->position());
}

void TextExtractorImageView::mouseMoveEvent(QMouseEvent* event)
{
    const QPointF point = event->position();
    if (!pressed_) {
        updateCursor(point);
        return;
    }
    if (!moved_) {
        if ((point - *pressed_).manhattanLength() < QApplication::startDragDistance())
            return;
        moved_ = true;
        if (pressedRegion_) {
            overlay_->resizeRegion(pressedRegion_, GestureState::began, *pressed_);
        } else {
            // A mouse has no scrolling to tell apart from drawing, so a drag draws at once: the
            // press stands for the touch screen's long press and the drag for its pan.
            overlay_->longPress(GestureState::began, *pressed_);
            overlay_->pan(GestureState::began, point);
        }
    }
    if (pressedRegion_)
        overlay_->resizeRegion(pressedRegion_, GestureState::changed, point);
    else
        overlay_->pan(GestureState::changed, point);
}

void TextExtractorImageView::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton || !pressed_) {
        QWidget::mouseReleaseEvent(event);
        return;
    }
    const QPointF point = event->position();
    const auto region = std::exchange(pressedRegion_, nullptr);
    pressed_.reset();
    if (region) {
        if (moved_)
            overlay_->resizeRegion(region, GestureState::ended, point);
    } else if (moved_) {
        overlay_->pan(GestureState::ended, point);
        overlay_->longPress(GestureState::ended, point);
    } else {
        overlay_->tap(point);
    }
    updateCursor(point);
}

} // namespace nimo
