/*
 * Reads a page's regions on a recognition thread and hands the finished scan to the main queue.
 * Regions are grouped by type and sorted before the work is queued, and each group read sends one
 * progress report, the last of which carries the scan. The caller has to keep the returned run:
 * the work refers to it only weakly, and letting it go sets a shared flag that stops the reading.
 */
#include "app/scanner/ScanExtraction.h"

#include "app/scanner/TolerantSort.h"
#include "platform/dispatch/Queue.h"
#include "platform/vision/TextRecognition.h"

namespace nimo {

using TextType = Region::TextType;

// Owned by the run and the work together, so the thread can still read the flag after the run is
// gone.
struct ScanExtraction::Shared {
    std::atomic<bool> cancelled = false;
};

bool ScanExtraction::readsBefore(const QRectF& a, const QRectF& b)
{
    // If a spans x 0 to 100, its centre is 50: a b starting at 60 comes after it whatever their
    // heights, while a b from 40 to 140 shares the column and the tops decide.
    if (a.center().x() <= b.left())
        return true;
    if (b.center().x() <= a.left())
        return false;
    return a.top() <= b.top();
}

QList<QList<Region>> ScanExtraction::orderedByType(const QList<Region>& regions)
{
    // Untyped regions keep a list of their own, so a page with nothing else still yields one list
    // and reaches its end.
    constexpr TextType types[] = {TextType::none,         TextType::title, TextType::description, TextType::ingredients,
                                  TextType::instructions, TextType::notes, TextType::image};
    QList<QList<Region>> lists;
    for (const TextType type : types) {
        QList<Region> list;
        for (const Region& region : regions)
            if (region.textType == type)
                list.append(region);
        if (list.isEmpty())
            continue;
        // The comparison is not a strict order, which std::sort requires.
        tolerantSort(list, [](const Region& a, const Region& b) { return readsBefore(a.frame, b.frame); });
        lists.append(list);
    }
    return lists;
}

ScanExtraction::ScanExtraction(std::shared_ptr<Progress> progress, Handler handler, std::function<void()> close)
    : shared_(std::make_shared<Shared>()),
      progress_(std::move(progress)),
      handler_(std::move(handler)),
      close_(std::move(close))
{
}

std::shared_ptr<ScanExtraction> ScanExtraction::start(std::shared_ptr<TextExtractor> extractor,
                                                      const QList<Region>& regions, const QRectF& imageFrame,
                                                      std::shared_ptr<Progress> progress, Handler handler,
                                                      std::function<void()> close)
{
    if (!extractor || regions.isEmpty())
        return nullptr;
    // Made with new because the constructor is private and std::make_shared cannot reach it.
    std::shared_ptr<ScanExtraction> run(new ScanExtraction(std::move(progress), std::move(handler), std::move(close)));
    run->progress_->present();
    platform::Vision::TextRecognizer::async(
        [weak = run->weak_from_this(), shared = run->shared_, extractor, lists = orderedByType(regions), imageFrame] {
            TextExtractor::Scan scan;
            for (qsizetype i = 0; i < lists.size(); ++i) {
                for (const Region& region : lists[i]) {
                    if (shared->cancelled)
                        return;
                    // What an untyped region reads goes nowhere, so it is not read.
                    if (region.textType != TextType::none)
                        scan.add(extractor->group(region, imageFrame, true, &shared->cancelled), region.textType);
                }
                // Three lists report 1/3, 2/3 and 1; only the last report takes the scan along.
                const bool last = i + 1 == lists.size();
                std::optional<TextExtractor::Scan> done;
                if (last)
                    done = std::move(scan);
                platform::Queue::main().async([weak, fraction = float(i + 1) / float(lists.size()), done] {
                    if (const auto self = weak.lock())
                        self->report(fraction, done);
                });
            }
        });
    return run;
}

ScanExtraction::~ScanExtraction()
{
    if (finished_)
        return;
    shared_->cancelled = true;
    progress_->dismiss(nullptr);
}

void ScanExtraction::report(float fraction, std::optional<TextExtractor::Scan> scan)
{
    progress_->setProgress(fraction);
    if (!(fraction > 0.99f) || !scan || finished_)
        return;
    // Set before the handler runs: should the handler let go of the run, the destructor then
    // neither cancels nor dismisses again. The queued call holds the run until this returns.
    finished_ = true;
    if (handler_)
        handler_(std::move(*scan));
    progress_->dismiss([weak = weak_from_this()] {
        // The screen is closed only if the run is still held once the display has gone.
        if (const auto self = weak.lock(); self && self->close_)
            self->close_();
    });
}

} // namespace nimo
