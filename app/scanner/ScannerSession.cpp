#include "app/scanner/ScannerSession.h"

namespace nimo {

ScannerSession::ScannerSession() : overlay_(std::make_shared<RegionOverlay>())
{
    overlay_->validRegionsChanged = [this](bool valid) {
        if (hasValidRegionsDidChange)
            hasValidRegionsDidChange(valid);
    };
}

ScannerSession::~ScannerSession()
{
    overlay_->validRegionsChanged = nullptr;
}

void ScannerSession::setImage(const pantry::Image& image)
{
    page_ = TextExtractor::make(image);
    page_->recognize(overlay_);
}

void ScannerSession::removeSelectedRegion()
{
    if (page_)
        overlay_->deleteSelectedRegion();
}

bool ScannerSession::extract(std::shared_ptr<ScanExtraction::Progress> progress, std::function<void()> close)
{
    if (extraction_ && !extraction_->isFinished())
        return false;
    QList<Region> regions;
    for (const auto& region : overlay_->regions())
        regions.append(*region);
    extraction_ = ScanExtraction::start(overlay_->extractor(), regions, overlay_->imageFrame(), std::move(progress),
                                        handler, std::move(close));
    return extraction_ != nullptr;
}

} // namespace nimo
