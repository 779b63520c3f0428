#include "app/scanner/ScannerPages.h"

#include "platform/dispatch/Queue.h"
#include "platform/log/Categories.h"
#include "platform/vision/DocumentScanner.h"

namespace nimo {

using platform::Vision::DocumentScanner;

std::optional<QString> ScannerPages::firstScanner()
{
    const auto devices = DocumentScanner::devices();
    if (devices.ok() && !devices->isEmpty())
        return devices->first().name;
    if (!devices.ok() && devices.error().code != DocumentScanner::noDevice)
        qCWarning(lcScanner) << "Looking for scanners failed:" << devices.error().message;
    return std::nullopt;
}

bool ScannerPages::isAvailable() const
{
    return state_->device.has_value();
}

void ScannerPages::lookForScanners()
{
    if (state_->looking)
        return;
    state_->looking = true;
    DocumentScanner::async([weak = std::weak_ptr<State>(state_)] {
        const std::optional<QString> device = firstScanner();
        platform::Queue::main().async([weak, device] {
            if (const auto state = weak.lock()) {
                state->device = device;
                state->looking = false;
            }
        });
    });
}

void ScannerPages::scan(QWidget*, std::function<void(QList<pantry::Image>)> done)
{
    if (!state_->device) {
        done({});
        return;
    }
    DocumentScanner::async([name = *state_->device, done = std::move(done)] {
        auto pages = DocumentScanner::scan(name);
        platform::Queue::main().async([pages = std::move(pages), done] {
            QList<pantry::Image> images;
            if (pages.ok()) {
                for (const QImage& page : *pages)
                    images.append(pantry::Image(page));
            } else {
                qCWarning(lcScanner) << "Scanning failed:" << pages.error().message;
            }
            done(images);
        });
    });
}

} // namespace nimo
