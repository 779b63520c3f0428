/*
 * Keeps the regions drawn over a page and turns taps, presses and drags into new, resized or typed
 * regions. A gesture begins a region, which becomes the selected one; updates stretch it from its
 * fixed corner, snapping to word groups, and the end either drops it or has its type guessed. Each
 * region is held both in overlay units and in image units, and the image units survive a new
 * layout. Snapping and guessing need an extractor, which a new page clears until the next one is
 * bound.
 */
#include "app/scanner/RegionOverlay.h"

#include "app/scanner/Geometry.h"
#include "app/scanner/TextUnits.h"
#include "platform/dispatch/Queue.h"

namespace nimo {

using TextType = Region::TextType;

void RegionOverlay::redraw()
{
    if (needsDisplay)
        needsDisplay();
}

void RegionOverlay::layout(const QRectF& bounds)
{
    geometry_.bounds = bounds;
    // The image units are the lasting position; the overlay frame is worked out from them again,
    // so repeated layouts add up no rounding.
    for (const auto& region : regions_)
        region->frame = geometry_.placedRect(region->regionFrame);
    redraw();
}

void RegionOverlay::showPage(const pantry::Image& image, quint64 token)
{
    geometry_.naturalSize = image.naturalSize();
    pageToken_ = token;
    removeAllRegions();
    extractor_.reset();
    redraw();
}

void RegionOverlay::bind(std::shared_ptr<TextExtractor> extractor)
{
    extractor_ = std::move(extractor);
    redraw();
}

// Selecting also adds: a region not yet in the list is appended, which is how a newly begun one
// gets there. One already listed moves to the end, the front of the drawing order. Null only
// clears the selection.
void RegionOverlay::setSelectedRegion(const RegionPtr& region)
{
    const RegionPtr old = selectedRegion_;
    if (old && old != region)
        old->isSelected = false;
    selectedRegion_ = region;
    if (region) {
        region->isSelected = true;
        regions_.removeOne(region);
        regions_.append(region);
    }
    redraw();
    updateValidRegions();
}

void RegionOverlay::updateValidRegions()
{
    hasValidRegions_ =
        std::any_of(regions_.begin(), regions_.end(), [](const auto& r) { return r->textType != TextType::none; });
    if (validRegionsChanged)
        validRegionsChanged(hasValidRegions_);
}

void RegionOverlay::removeRegion(const RegionPtr& region)
{
    // The region leaves the list before the selection changes, so that the valid state is worked
    // out from the regions that remain.
    regions_.removeOne(region);
    if (region == selectedRegion_) {
        setSelectedRegion(nullptr);
        // Changing the selection has already redrawn and updated the valid state.
        return;
    }
    redraw();
    updateValidRegions();
}

void RegionOverlay::removeAllRegions()
{
    regions_.clear();
    setSelectedRegion(nullptr);
}

void RegionOverlay::deleteSelectedRegion()
{
    regions_.removeOne(selectedRegion_);
    setSelectedRegion(nullptr);
}

void RegionOverlay::setSelectedType(TextType type)
{
    if (selectedRegion_)
        selectedRegion_->textType = type;
    updateValidRegions();
}

QString RegionOverlay::typeCaption() const
{
    const TextType type = selectedRegion_ ? selectedRegion_->textType : TextType::none;
    return QLatin1Char(' ') + Region::localizedTitles().value(type);
}

void RegionOverlay::beginRegion(const QPointF& point)
{
    snaps_ = true;
    auto region = std::make_shared<Region>();
    region->initial = point;
    setSelectedRegion(region);
    // Word groups in overlay coordinates, worked out once per region rather than per move.
    wordBounds_.clear();
    if (!extractor_)
        return;
    const QRectF frame = imageFrame();
    for (const auto& group : extractor_->wordGroups()) {
        const QRectF box = group->rect().bounds();
        // Scales page units to the image frame. With a frame at x 10 and 400 wide, a word at x
        // 0.25 and 0.1 wide lands at x 110 and is 40 wide.
        wordBounds_.append(QRectF(box.x() * frame.width() + frame.x(), box.y() * frame.height() + frame.y(),
                                  box.width() * frame.width(), box.height() * frame.height()));
    }
}

void RegionOverlay::updateRegion(const QPointF& point)
{
    if (!selectedRegion_)
        return;
    // Normalized, since the pointer may go up or left of the fixed corner.
    const QRectF band = QRectF(selectedRegion_->initial, point).normalized();
    std::optional<QRectF> snapped;
    for (const QRectF& word : wordBounds_) {
        // The result is the rectangle around every word group the band touches, so it can reach
        // well beyond the band itself.
        if (Geometry::intersects(word, band))
            snapped = snapped ? Geometry::united(*snapped, word) : word;
    }
    // Once the band leaves the text it follows the pointer for the rest of this region.
    if (!snaps_ || !snapped) {
        // Only beginning another region turns snapping on again. Without an extractor there are no
        // word bounds, so the first update already ends it.
        snaps_ = false;
        snapped = band;
    }
    // Clipped to the image first, then converted, so both frames describe the same area.
    selectedRegion_->frame = Geometry::intersection(*snapped, imageFrame());
    selectedRegion_->regionFrame = geometry_.normalizedRect(selectedRegion_->frame);
    redraw();
}

void RegionOverlay::endRegion()
{
    // Both sides must be zero: a flat band 50 wide and 0 high stays.
    if (selectedRegion_ && selectedRegion_->frame.width() == 0 && selectedRegion_->frame.height() == 0) {
        regions_.removeOne(selectedRegion_);
        setSelectedRegion(nullptr);
    }
}

void RegionOverlay::finishRegion()
{
    endRegion();
    classifySelectedRegion();
}

std::shared_ptr<TextExtractor::Group> RegionOverlay::textOf(const Region& region) const
{
    // Needs an extractor; the caller checks for one first.
    return extractor_->group(region, imageFrame(), false);
}

void RegionOverlay::classifySelectedRegion()
{
    // Only an untyped region is guessed, so a type chosen from the menu is never overwritten by a
    // later resize.
    if (!selectedRegion_ || !extractor_ || selectedRegion_->textType != TextType::none)
        return;
    const auto group = textOf(*selectedRegion_);
    if (!group)
        return;
    const TextType type = RegionClassifier::classify(*group, extractor_->medianWordHeight(), labeler);
    if (type == TextType::none)
        return;
    selectedRegion_->textType = type;
    updateValidRegions();
}

void RegionOverlay::tap(const QPointF& point)
{
    // While a press is being handled, its region is the one in progress, and a tap would begin a
    // second one.
    if (canDrag_)
        return;
    dragged_ = false;
    beginRegion(point);
    updateRegion(point);
    finishRegion();
}

void RegionOverlay::longPress(GestureState state, const QPointF& point)
{
    if (state == GestureState::began) {
        canDrag_ = true;
        dragged_ = false;
        beginRegion(point);
        updateRegion(point);
        return;
    }
    // Once a pan has begun it ends the region itself, so the press finishes or drops it only when
    // no drag followed.
    if (!dragged_) {
        if (state == GestureState::ended)
            finishRegion();
        else if (state != GestureState::changed)
            endRegion();
    }
    if (state == GestureState::changed)
        return;
    // A tap recognised by the same lift of the finger comes before this turns, and is ignored.
    platform::Queue::main().async([weak = weak_from_this()] {
        if (auto overlay = weak.lock())
            overlay->canDrag_ = false;
    });
}

// Relies on the press having begun the region: the start of a pan only marks that it has taken
// over, and later moves stretch from the corner the press fixed.
void RegionOverlay::pan(GestureState state, const QPointF& point)
{
    switch (state) {
    case GestureState::began:
        dragged_ = true;
        break;
    case GestureState::changed:
        updateRegion(point);
        break;
    case GestureState::ended:
        finishRegion();
        break;
    case GestureState::cancelled:
    case GestureState::failed:
        endRegion();
        break;
    }
}

void RegionOverlay::touch(const RegionPtr& region)
{
    setSelectedRegion(region);
}

void RegionOverlay::resizeRegion(const RegionPtr& region, GestureState state, const QPointF& point)
{
    switch (state) {
    case GestureState::began:
        region->beginResize(point);
        break;
    case GestureState::changed:
        region->resizeTo(point, &geometry_);
        redraw();
        break;
    case GestureState::ended:
        region->resizeTo(point, &geometry_);
        redraw();
        // Acts on the selected region, and does nothing once that has a type.
        classifySelectedRegion();
        break;
    case GestureState::cancelled:
    case GestureState::failed:
        break;
    }
}

QList<QRectF> RegionOverlay::selectionHandles() const
{
    QList<QRectF> handles;
    if (!selectedRegion_)
        return handles;
    const QRectF f = selectedRegion_->frame;
    const QPointF points[] = {
        {f.left(), f.top()},         {f.right(), f.top()},         {f.left(), f.bottom()},
        {f.right(), f.bottom()},     {f.left(), f.center().y()},   {f.center().x(), f.top()},
        {f.right(), f.center().y()}, {f.center().x(), f.bottom()},
    };
    for (const QPointF& p : points)
        handles.append(Geometry::intersection(QRectF(p.x() - 10, p.y() - 10, 20, 20), f).adjusted(-3, -3, 3, 3));
    return handles;
}

} // namespace nimo
