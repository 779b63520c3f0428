#pragma once

#include "app/scanner/Region.h"
#include "framework/ui/Image.h"
#include "platform/vision/TextRecognition.h"

#include <QImage>
#include <QList>
#include <QRectF>
#include <array>
#include <atomic>
#include <memory>

namespace nimo {

// One page image of the scanner and what text recognition found on it: text blocks (one per
// recognised line), their words and the word groups the overlay snaps to. Regions of the page
// are read as grouped text or as a picture.
class TextExtractor : public std::enable_shared_from_this<TextExtractor> {
public:
    struct Rect;
    class Unit;
    class TextBlock;
    class Group;
    class Line;
    class Paragraph;
    class Scan;
    class Display;

    using TextBlocks = QList<std::shared_ptr<TextBlock>>;
    using Groups = QList<std::shared_ptr<Group>>;

    // Which generation of the line, block and paragraph grouping runs: the newer from 2 on.
    // Every page recognition raises it to 3; it never goes down.
    static std::atomic<int> groupingVersion;
    // What ends a sentence at the end of a line.
    static constexpr std::array<char16_t, 3> sentenceTerminators{u'.', u'!', u'?'};

    // The page made upright.
    static std::shared_ptr<TextExtractor> make(pantry::Image image);
    ~TextExtractor();
    TextExtractor(const TextExtractor&) = delete;
    TextExtractor& operator=(const TextExtractor&) = delete;

    const pantry::Image& image() const { return image_; }
    double medianWordHeight() const { return medianWordHeight_; }
    const platform::Vision::Observations& rawBlocks() const { return rawBlocks_; }
    const TextBlocks& blocks() const { return blocks_; }
    const TextBlocks& words() const { return words_; }
    const Groups& wordGroups() const { return wordGroups_; }

    // Shows the page on the display and reads it on a recognition thread. When the result
    // arrives (on the main queue) the units are built, and the display's overlay gets this
    // extractor if the display still shows the page of this call. Call on the main queue.
    void recognize(const std::shared_ptr<Display>& display);
    // Builds blocks, words, word groups and the median word height from the raw blocks.
    void setRawBlocks(platform::Vision::Observations observations);

    // The text under a region (words covering more than half their box), or with `final` its
    // picture (image regions) or its text read once more on its own (text regions). The frame
    // and the image rectangle are in the image view's coordinates, read on the main queue.
    // Any thread; with `final`, blocks the thread while the region is read.
    std::shared_ptr<Group> group(const Region& region, const QRectF& imageFrame, bool final,
                                 const std::atomic<bool>* cancel = nullptr) const;
    // The region's part of the page read on its own, on the calling thread.
    std::shared_ptr<Group> recognizeText(const Region& region, const QRectF& imageFrame,
                                         const std::atomic<bool>* cancel = nullptr) const;

    // A region frame in page units (0 to 1, origin top left), and in recognition units
    // (origin bottom left); none when the image rectangle or the frame has no area.
    static std::optional<QRectF> pageRect(const QRectF& frame, const QRectF& imageFrame);
    static std::optional<QRectF> recognitionRect(const QRectF& frame, const QRectF& imageFrame);

private:
    explicit TextExtractor(pantry::Image image);
    void buildUnits();

    pantry::Image image_;
    QImage bitmap_;
    double medianWordHeight_ = 0;
    platform::Vision::Observations rawBlocks_;
    TextBlocks blocks_;
    TextBlocks words_;
    Groups wordGroups_;
    std::shared_ptr<platform::Vision::RecognitionTask> recognition_;
};

// What a page recognition shows its page on: the scanned image view and its region overlay.
class TextExtractor::Display {
public:
    virtual ~Display() = default;
    // Shows the page: its regions and the overlay's extractor go. The token names this showing.
    virtual void showPage(const pantry::Image& image, quint64 token) = 0;
    // The token of the page on show.
    virtual quint64 pageToken() const = 0;
    // The recognition of the page on show has delivered.
    virtual void bind(std::shared_ptr<TextExtractor> extractor) = 0;
};

} // namespace nimo
