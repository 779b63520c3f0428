#include "app/scanner/Install.h"

#include "app/scanner/RecipeFromScan.h"
#include "app/scanner/ScannerPages.h"
#include "app/scanner/ScannerViewController.h"
#include "app/shell/AppServices.h"
#include "platform/vision/DocumentScanner.h"

namespace nimo {

void installScanner()
{
    // Known once, from SANE's configuration alone: whether there is a scanner is asked only when
    // the user scans.
    pantry::DocumentScanning::setProvider(
        platform::Vision::DocumentScanner::isSupported() ? std::make_shared<ScannerPages>() : nullptr);
    AppServices::shared().makeScanner = []() -> QWidget* {
        auto* scanner = new ScannerViewController;
        scanner->handler = [](TextExtractor::Scan scan) { openScanAsNewRecipe(scan); };
        return scanner->wrappedForPresentation();
    };
}

} // namespace nimo
