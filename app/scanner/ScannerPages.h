#pragma once

#include "framework/ui/ImagesView.h"

#include <QString>
#include <optional>

namespace nimo {

// The image strips' document scanner: scans every page of the first scanner found. Scanners
// are looked for only when the user asks for a scan, never as a strip comes.
class ScannerPages : public pantry::DocumentScanning {
public:
    // The name of the first scanner attached or on the network; blocks, so run it where
    // `DocumentScanner::async` runs its work.
    static std::optional<QString> firstScanner();

    void scan(QWidget* over, std::shared_ptr<const std::atomic<bool>> cancelled,
              std::function<void(QList<pantry::Image>)> done) override;
};

} // namespace nimo
