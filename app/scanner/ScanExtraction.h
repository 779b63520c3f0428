#pragma once

#include "app/scanner/Region.h"
#include "app/scanner/Scan.h"
#include "app/scanner/TextExtractor.h"

#include <QList>
#include <QRectF>
#include <functional>
#include <memory>

namespace nimo {

// One reading of a page's marked regions into a scan, on a recognition thread, behind a
// progress display. The regions are taken as they are when it starts, so the reading never
// waits on the main queue; the main queue hears of progress and of the end asynchronously.
class ScanExtraction : public std::enable_shared_from_this<ScanExtraction> {
public:
    // What the screen shows while the regions are read.
    class Progress {
    public:
        virtual ~Progress() = default;
        virtual void present() = 0;
        virtual void setProgress(float fraction) = 0;
        // Takes the display away, then runs the completion (if any).
        virtual void dismiss(std::function<void()> completion) = 0;
    };
    using Handler = std::function<void(TextExtractor::Scan)>;

    // Whether a comes before b in reading order by columns: a lies left of b, or the two
    // overlap side to side and a starts no lower. Not a strict order: two overlapping regions
    // with the same top each come before the other.
    static bool readsBefore(const QRectF& a, const QRectF& b);
    // The regions in one list per type, each in reading order; types in a fixed order.
    static QList<QList<Region>> orderedByType(const QList<Region>& regions);

    // Presents the progress and starts reading, call on the main queue. When the last region
    // is read the handler gets the scan, the progress goes and then `close` runs. Nothing
    // starts, and nothing is presented, without regions or without an extractor.
    static std::shared_ptr<ScanExtraction> start(std::shared_ptr<TextExtractor> extractor, const QList<Region>& regions,
                                                 const QRectF& imageFrame, std::shared_ptr<Progress> progress,
                                                 Handler handler, std::function<void()> close);
    // Let go before the end (the screen went), the reading stops, the handler is not called
    // and the progress is dismissed with no screen to close.
    ~ScanExtraction();

    bool isFinished() const { return finished_; }

private:
    struct Shared;
    ScanExtraction(std::shared_ptr<Progress> progress, Handler handler, std::function<void()> close);
    void report(float fraction, std::optional<TextExtractor::Scan> scan);

    std::shared_ptr<Shared> shared_;
    std::shared_ptr<Progress> progress_;
    Handler handler_;
    std::function<void()> close_;
    bool finished_ = false;
};

} // namespace nimo
