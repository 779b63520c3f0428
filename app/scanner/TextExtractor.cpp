#include "app/scanner/TextExtractor.h"

#include "app/scanner/Geometry.h"
#include "app/scanner/TextUnits.h"
#include "platform/log/Categories.h"

namespace nimo {

namespace Vision = platform::Vision;

std::atomic<int> TextExtractor::groupingVersion = 0;

namespace {

// How much of a word's height is read around the words of a region, for the recognizer to
// see whole glyphs with some white about them.
constexpr double readingMargin = 0.5;

// Every showing of a page gets a token of its own, across all extractors.
std::atomic<quint64> lastPageToken = 0;

Vision::RecognizeTextRequest pageRequest()
{
    Vision::RecognizeTextRequest request;
    request.minimumTextHeight = 0.001;
    return request;
}

TextExtractor::TextBlocks wordsOf(const Vision::Observations& observations)
{
    TextExtractor::TextBlocks words;
    for (const auto& observation : observations) {
        if (const auto block = TextExtractor::TextBlock::make(observation))
            words += block->words();
    }
    return words;
}

} // namespace

TextExtractor::TextExtractor(pantry::Image image) : image_(std::move(image)), bitmap_(image_.bitmap())
{
}

std::shared_ptr<TextExtractor> TextExtractor::make(pantry::Image image)
{
    return std::shared_ptr<TextExtractor>(new TextExtractor(std::move(image)));
}

TextExtractor::~TextExtractor()
{
    if (recognition_)
        recognition_->cancel();
}

void TextExtractor::recognize(const std::shared_ptr<Display>& display)
{
    if (bitmap_.isNull())
        return;
    const quint64 token = ++lastPageToken;
    if (display)
        display->showPage(image_, token);
    groupingVersion = 3;
    if (recognition_)
        recognition_->cancel();
    recognition_ = Vision::RecognitionTask::start(
        bitmap_, pageRequest(),
        [weakSelf = weak_from_this(), weakDisplay = std::weak_ptr<Display>(display), token](auto result) {
            if (!result.ok()) {
                qCWarning(lcScanner) << "Page recognition failed:" << result.error().message;
                return;
            }
            const auto self = weakSelf.lock();
            if (!self || result->isEmpty())
                return;
            self->setRawBlocks(std::move(*result));
            // Only the recognition of the page on show may give the overlay its words: a late
            // result of a page the user has since replaced stays with its own extractor.
            const auto display = weakDisplay.lock();
            if (display && display->pageToken() == token)
                display->bind(self);
        });
}

void TextExtractor::setRawBlocks(Vision::Observations observations)
{
    rawBlocks_ = std::move(observations);
    buildUnits();
}

void TextExtractor::buildUnits()
{
    blocks_.clear();
    for (const auto& observation : rawBlocks_) {
        if (auto block = TextBlock::make(observation))
            blocks_.append(std::move(block));
    }
    words_.clear();
    for (const auto& block : blocks_)
        words_ += block->words();
    if (const auto all = Group::make(words_))
        wordGroups_ = all->subgroups();
    if (!words_.isEmpty())
        medianWordHeight_ = words_[words_.size() / 2]->rect().averageHeight();
}

std::optional<QRectF> TextExtractor::pageRect(const QRectF& frame, const QRectF& imageFrame)
{
    const double w = imageFrame.width();
    const double h = imageFrame.height();
    if (!(w > 0 && h > 0) || !(frame.width() > 0 && frame.height() > 0))
        return std::nullopt;
    return QRectF((frame.x() - imageFrame.x()) / w, (frame.y() - imageFrame.y()) / h, frame.width() / w,
                  frame.height() / h);
}

std::optional<QRectF> TextExtractor::recognitionRect(const QRectF& frame, const QRectF& imageFrame)
{
    const double w = imageFrame.width();
    const double h = imageFrame.height();
    if (!(w > 0 && h > 0) || !(frame.width() > 0 && frame.height() > 0))
        return std::nullopt;
    const double y = frame.y() - imageFrame.y();
    return QRectF((frame.x() - imageFrame.x()) / w, (h - (y + frame.height())) / h, frame.width() / w,
                  frame.height() / h);
}

std::shared_ptr<TextExtractor::Group> TextExtractor::group(const Region& region, const QRectF& imageFrame, bool final,
                                                           const std::atomic<bool>* cancel) const
{
    const auto normalised = pageRect(region.frame, imageFrame);
    if (!normalised)
        return nullptr;
    if (final && region.textType == Region::TextType::image) {
        const double w = bitmap_.width();
        const double h = bitmap_.height();
        const QRect crop =
            QRectF(w * normalised->x(), h * normalised->y(), w * normalised->width(), h * normalised->height())
                .toAlignedRect()
                .intersected(bitmap_.rect());
        if (bitmap_.isNull() || crop.isEmpty())
            return nullptr;
        return Group::make(pantry::Image(bitmap_.copy(crop)));
    }
    TextBlocks selected;
    // Words the region's edge cuts belong to it whole, and are read whole, with a margin of
    // their height around them: the recognizer finds nothing in glyphs cut at their edges.
    QRectF reach = *normalised;
    for (const auto& word : words_) {
        const QRectF bounds = word->rect().bounds();
        if (Geometry::area(Geometry::intersection(bounds, *normalised)) > 0.5 * Geometry::area(bounds)) {
            selected.append(word);
            const double margin = bounds.height() * readingMargin;
            reach = reach.united(bounds.adjusted(-margin, -margin, margin, margin));
        }
    }
    auto words = Group::make(selected);
    if (!final)
        return words;
    // A region drawn tightly round words the page's reading missed (a photo's grain can hide a
    // title from it) is read with the same margin about itself, of a line's height where the
    // page has lines.
    const double line = medianWordHeight_ > 0 ? medianWordHeight_ : normalised->height();
    const double margin = line * readingMargin;
    const double across = margin * imageFrame.height() / imageFrame.width();
    reach = reach.united(normalised->adjusted(-across, -margin, across, margin));
    Region whole = region;
    whole.frame =
        QRectF(imageFrame.x() + reach.x() * imageFrame.width(), imageFrame.y() + reach.y() * imageFrame.height(),
               reach.width() * imageFrame.width(), reach.height() * imageFrame.height())
            .intersected(imageFrame);
    const auto read = recognizeText(whole, imageFrame, cancel);
    if (!read)
        return words;
    // What the margin brought in of the lines around (their cut edges) is not the region's: a
    // word read counts when its middle lies in the region or in a word the region took.
    TextBlocks kept;
    for (const auto& word : read->textBlocks()) {
        const QPointF middle = word->rect().bounds().center();
        if (normalised->contains(middle) || std::any_of(selected.begin(), selected.end(), [&](const auto& taken) {
                return taken->rect().bounds().contains(middle);
            }))
            kept.append(word);
    }
    auto group = Group::make(std::move(kept));
    return group ? group : words;
}

std::shared_ptr<TextExtractor::Group> TextExtractor::recognizeText(const Region& region, const QRectF& imageFrame,
                                                                   const std::atomic<bool>* cancel) const
{
    if (bitmap_.isNull())
        return nullptr;
    const auto area = recognitionRect(region.frame, imageFrame);
    if (!area)
        return nullptr;
    Vision::RecognizeTextRequest request;
    request.minimumTextHeight = 0.00001;
    request.regionOfInterest = area;
    const auto result = Vision::TextRecognizer::perform(bitmap_, request, cancel);
    if (!result.ok()) {
        if (result.error().code != Vision::cancelled)
            qCWarning(lcScanner) << "Region recognition failed:" << result.error().message;
        return nullptr;
    }
    return Group::make(wordsOf(*result));
}

} // namespace nimo
