#pragma once

#include "app/scanner/RegionOverlay.h"
#include "app/scanner/ScanExtraction.h"

#include <functional>
#include <memory>

namespace nimo {

// What the scanner screen does apart from its widgets: the page on show with its extractor
// and region overlay, whether saving is possible, and the reading of the regions into a scan
// for the handler. Main queue only.
class ScannerSession {
public:
    ScannerSession();
    ~ScannerSession();
    ScannerSession(const ScannerSession&) = delete;
    ScannerSession& operator=(const ScannerSession&) = delete;

    // Gets the finished scan, once.
    ScanExtraction::Handler handler;
    // Whether saving is possible: told on every change of the overlay's regions.
    std::function<void(bool)> hasValidRegionsDidChange;

    const std::shared_ptr<RegionOverlay>& overlay() const { return overlay_; }
    // The extractor of the page on show; none before the first page.
    const std::shared_ptr<TextExtractor>& page() const { return page_; }

    // Shows a new page (upright): its regions start afresh and its text is recognised; a
    // recognition still running for the page before can no longer reach the overlay.
    void setImage(const pantry::Image& image);
    // Deletes the selected region, if any.
    void removeSelectedRegion();
    // Reads the regions behind the progress display, hands the scan to the handler and then
    // closes the screen. False, with nothing shown, while there is nothing to read.
    bool extract(std::shared_ptr<ScanExtraction::Progress> progress, std::function<void()> close);

private:
    std::shared_ptr<RegionOverlay> overlay_;
    std::shared_ptr<TextExtractor> page_;
    std::shared_ptr<ScanExtraction> extraction_;
};

} // namespace nimo
