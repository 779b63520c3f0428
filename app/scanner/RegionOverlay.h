#pragma once

#include "app/scanner/ImageGeometry.h"
#include "app/scanner/Region.h"
#include "app/scanner/RegionClassifier.h"
#include "app/scanner/TextExtractor.h"

#include <QList>
#include <functional>
#include <memory>

namespace nimo {

// The regions over a scanned page and what the user does with them: selecting, drawing new
// ones that snap to the page's word groups, resizing, typing (by hand or by guess from their
// text) and deleting. It holds the page's geometry and its extractor once recognition has
// delivered. The overlay view draws it and feeds it the gestures; main queue only.
class RegionOverlay : public TextExtractor::Display, public std::enable_shared_from_this<RegionOverlay> {
public:
    using RegionPtr = std::shared_ptr<Region>;
    enum class GestureState { began, changed, ended, cancelled, failed };

    // Told after every update of `hasValidRegions`, also when it keeps its value.
    std::function<void(bool)> validRegionsChanged;
    // The overlay needs drawing again.
    std::function<void()> needsDisplay;
    // The labeler of region texts; no classifier when empty.
    RegionClassifier::Labeler labeler = RegionClassifier::defaultLabeler();

    // Geometry. The view sets its bounds at every layout; regions are then placed anew from
    // their image units.
    const ImageGeometry& geometry() const { return geometry_; }
    QRectF imageFrame() const { return geometry_.imageFrame(); }
    void layout(const QRectF& bounds);

    // TextExtractor::Display.
    void showPage(const pantry::Image& image, quint64 token) override;
    quint64 pageToken() const override { return pageToken_; }
    void bind(std::shared_ptr<TextExtractor> extractor) override;
    const std::shared_ptr<TextExtractor>& extractor() const { return extractor_; }

    // Regions, back to front; the selected one is brought to the front.
    const QList<RegionPtr>& regions() const { return regions_; }
    const RegionPtr& selectedRegion() const { return selectedRegion_; }
    void setSelectedRegion(const RegionPtr& region);
    bool hasValidRegions() const { return hasValidRegions_; }
    void updateValidRegions();
    void removeRegion(const RegionPtr& region);
    void removeAllRegions();
    void deleteSelectedRegion();
    // Gives the selected region the type from the menu.
    void setSelectedType(Region::TextType type);
    // The type button's caption: a space and the selected region's type title.
    QString typeCaption() const;

    // Drawing a new region: begin at a point, follow the pointer, end (a region without any
    // size goes again), or finish (end, then guess the type).
    void beginRegion(const QPointF& point);
    void updateRegion(const QPointF& point);
    void endRegion();
    void finishRegion();
    void classifySelectedRegion();
    const QList<QRectF>& wordBounds() const { return wordBounds_; }
    bool snaps() const { return snaps_; }

    // Gestures on the page: a tap marks the word groups under it; a press held for 0.15 s
    // starts a region that a drag then draws. The drag may only begin after the press.
    void tap(const QPointF& point);
    void longPress(GestureState state, const QPointF& point);
    bool panMayBegin() const { return canDrag_; }
    void pan(GestureState state, const QPointF& point);
    bool canDrag() const { return canDrag_; }
    bool dragged() const { return dragged_; }

    // Gestures on a region: touching selects it, dragging an edge or corner resizes it.
    void touch(const RegionPtr& region);
    void resizeRegion(const RegionPtr& region, GestureState state, const QPointF& point);

    // The selection's handles: the band of each, drawn just outside the region's border.
    QList<QRectF> selectionHandles() const;

private:
    void redraw();
    std::shared_ptr<TextExtractor::Group> textOf(const Region& region) const;

    ImageGeometry geometry_;
    quint64 pageToken_ = 0;
    std::shared_ptr<TextExtractor> extractor_;
    QList<RegionPtr> regions_;
    RegionPtr selectedRegion_;
    bool hasValidRegions_ = false;
    QList<QRectF> wordBounds_;
    bool snaps_ = true;
    bool canDrag_ = false;
    bool dragged_ = false;
};

} // namespace nimo
