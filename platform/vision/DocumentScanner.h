#pragma once

#include "platform/result/Result.h"

#include <QImage>
#include <QList>
#include <QString>
#include <atomic>
#include <functional>

namespace platform::Vision {

// Document scanners through SANE: the pages of a flatbed or a sheet feeder as pictures.
// Calls block while the scanner works; run them off the main queue (`async` does).
class DocumentScanner {
public:
    struct Device {
        QString name;
        QString vendor;
        QString model;
    };
    enum ScanError { noDevice = 1, scanFailed, cancelled };
    // Pages are read at this resolution where the scanner lets us choose.
    static constexpr int resolution = 300;
    // A feeder is read no further than this many sheets.
    static constexpr int maximumPages = 50;

    // The scanners attached or on the network; the error `noDevice` when there is none.
    static Result<QList<Device>> devices();
    // Every page the device gives, in colour where it can: one from a flatbed, each sheet
    // until the feeder is empty.
    static Result<QList<QImage>> scan(const QString& deviceName, const std::atomic<bool>* cancel = nullptr);

    // Runs work on the scanners' own thread, one piece after another.
    static void async(std::function<void()> work);
};

} // namespace platform::Vision
