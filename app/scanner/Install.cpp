#include "app/scanner/Install.h"

#include "app/scanner/RecipeFromScan.h"
#include "app/scanner/ScannerViewController.h"
#include "app/shell/AppServices.h"

namespace nimo {

void installScanner()
{
    AppServices::shared().makeScanner = []() -> QWidget* {
        auto* scanner = new ScannerViewController;
        scanner->handler = [](TextExtractor::Scan scan) { openScanAsNewRecipe(scan); };
        return scanner->wrappedForPresentation();
    };
}

} // namespace nimo
