#pragma once

#include "framework/ui/ImagesView.h"

#include <QString>
#include <memory>
#include <optional>

namespace nimo {

// The image strips' document scanner: the first scanner found. Whether there is one is looked
// up off the window's thread each time a strip starts editing, so that its add menu has the
// answer at hand and a scanner plugged in later is offered the next time.
class ScannerPages : public pantry::DocumentScanning {
public:
    // The name of the first scanner attached or on the network; blocks, so run it where
    // `DocumentScanner::async` runs its work.
    static std::optional<QString> firstScanner();

    bool isAvailable() const override;
    void lookForScanners() override;
    void scan(QWidget* over, std::function<void(QList<pantry::Image>)> done) override;
    // From a look's start until its answer.
    bool isLooking() const { return state_->looking; }

private:
    // Touched on the main queue only.
    struct State {
        std::optional<QString> device;
        bool looking = false;
    };
    std::shared_ptr<State> state_ = std::make_shared<State>();
};

} // namespace nimo
