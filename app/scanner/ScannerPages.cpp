/*
 * Scans pages away from the main queue and delivers them on it as images. The work looks up the
 * first scanner, scans with it, and then hops to the main queue to convert the pages, report a
 * missing scanner and call back. The callback also comes after a failure or a cancelled scan, with
 * an empty list.
 */
#include "app/scanner/ScannerPages.h"

#include "app/shell/Localized.h"
#include "framework/ui/Alert.h"
#include "framework/ui/Localized.h"
#include "platform/dispatch/Queue.h"
#include "platform/log/Categories.h"
#include "platform/vision/DocumentScanner.h"

#include <QPointer>

namespace nimo {

using platform::Vision::DocumentScanner;

std::optional<QString> ScannerPages::firstScanner()
{
    const auto devices = DocumentScanner::devices();
    if (devices.ok() && !devices->isEmpty())
        return devices->first().name;
    // Finding no device is an ordinary answer and stays out of the log.
    if (!devices.ok() && devices.error().code != DocumentScanner::noDevice)
        qCWarning(lcScanner) << "Looking for scanners failed:" << devices.error().message;
    return std::nullopt;
}

void ScannerPages::scan(QWidget* over, std::shared_ptr<const std::atomic<bool>> cancelled,
                        std::function<void(QList<pantry::Image>)> done)
{
    // Turns null if the widget is destroyed while the scan runs; it is looked at again only on the
    // main queue.
    QPointer<QWidget> window(over);
    DocumentScanner::async([window, cancelled, done = std::move(done)] {
        // A scan cancelled while an earlier one still had the scanner never starts.
        const std::optional<QString> device = *cancelled ? std::nullopt : firstScanner();
        // No device counts as a successful scan of no pages, so nothing is logged as a failure
        // below. The closure holds the flag, which keeps the plain pointer valid throughout the
        // scan.
        auto pages = device ? DocumentScanner::scan(*device, cancelled.get())
                            : platform::Result<QList<QImage>>(QList<QImage>());
        platform::Queue::main().async([window, cancelled, device, pages = std::move(pages), done] {
            QList<pantry::Image> images;
            if (pages.ok()) {
                for (const QImage& page : *pages)
                    images.append(pantry::Image(page));
            } else if (pages.error().code != DocumentScanner::cancelled) {
                qCWarning(lcScanner) << "Scanning failed:" << pages.error().message;
            }
            // Scan was offered because scanning is installed; that no scanner answered is the
            // one thing the user can mend.
            if (!device && !*cancelled && window)
                pantry::Alert::inform(window, localized::text(QStringLiteral("scanner.NoScanner")), QString(),
                                      pantry::localized::OK());
            done(images);
        });
    });
}

} // namespace nimo
