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

    // Whether SANE has a backend installed that could find a scanner: read from its
    // configuration, without asking any backend for its devices, so it answers at once.
    static bool isSupported();
    // The scanners attached or on the network; the error `noDevice` when there is none.
    static Result<QList<Device>> devices();
    // Every page the device gives, in colour where it can: one from a flatbed, each sheet
    // until the feeder is empty.
    static Result<QList<QImage>> scan(const QString& deviceName, const std::atomic<bool>* cancel = nullptr);

    // Runs work on the scanners' own thread, one piece after another. As the program ends, the
    // session under way is stopped and none starts after, so that its end never waits on a
    // scanner (a search of the network takes up to a minute, a full feeder minutes).
    static void async(std::function<void()> work);
};

} // namespace platform::Vision
