#pragma once

#include "platform/result/Result.h"

#include <QImage>
#include <QList>
#include <QPointF>
#include <QRectF>
#include <QString>
#include <QStringList>
#include <atomic>
#include <functional>
#include <memory>
#include <optional>

namespace platform::Vision {

// Four corners of recognised text in normalised units: 0 to 1 across the whole image, origin
// at the bottom left, y up. A region of interest does not change the units: text read in a
// wide, low region keeps the proportions it has on the page, which nearness between words
// relies on.
struct Quad {
    QPointF topLeft;
    QPointF topRight;
    QPointF bottomRight;
    QPointF bottomLeft;

    // The corners of an upright box given in the same units (x, y is its bottom-left corner).
    static Quad upright(const QRectF& box);
    bool operator==(const Quad&) const = default;
};

// A range of a candidate's text (UTF-16 offsets, end excluded) with the box of its ink.
struct Glyph {
    qsizetype begin = 0;
    qsizetype end = 0;
    Quad box;
};

// One reading of a line of text.
class RecognizedText {
public:
    RecognizedText(QString string, float confidence, QList<Glyph> glyphs);

    const QString& string() const { return string_; }
    // 0 to 1.
    float confidence() const { return confidence_; }
    const QList<Glyph>& glyphs() const { return glyphs_; }

    // The upright box around every glyph that the range [begin, end) touches; none when it
    // touches none (a range of spaces, or one outside the text).
    std::optional<Quad> boundingBox(qsizetype begin, qsizetype end) const;

private:
    QString string_;
    float confidence_;
    QList<Glyph> glyphs_;
};

// One line of text found in the image, with its readings, best first.
class RecognizedTextObservation {
public:
    RecognizedTextObservation(Quad corners, QList<RecognizedText> candidates);

    const Quad& corners() const { return corners_; }
    // The best reading's confidence; 0 without a reading.
    float confidence() const;
    QList<RecognizedText> topCandidates(int maximumCount) const;

private:
    Quad corners_;
    QList<RecognizedText> candidates_;
};

using Observations = QList<RecognizedTextObservation>;

struct RecognizeTextRequest {
    // Lines lower than this fraction of the read part's height are left out.
    double minimumTextHeight = 1.0 / 32;
    // The part of the image to read, in normalised units with the origin at the bottom left;
    // the whole image when absent.
    std::optional<QRectF> regionOfInterest;
    // Language codes ("en", "de", "fr", "it"); empty means every supported language, the
    // user's own first.
    QStringList recognitionLanguages;
};

enum RecognitionError { cancelled = 1, unsupportedLanguage, unreadableImage, engineFailure };

// Text recognition over tesseract. Every thread that recognises keeps an engine of its own,
// so recognitions on different threads never share state.
class TextRecognizer {
public:
    // The tesseract engine refuses images with a longer side.
    static constexpr int maximumImageSide = 32767;

    static QStringList supportedRecognitionLanguages();

    // Reads the image on the calling thread, blocking it until done. A set cancel flag ends
    // the work early with the error `cancelled`.
    static Result<Observations> perform(const QImage& image, const RecognizeTextRequest& request,
                                        const std::atomic<bool>* cancel = nullptr);

    // Runs work on one of the recognition threads, which keep their engines between uses.
    static void async(std::function<void()> work);
};

// A recognition running on a recognition thread. Its completion runs on the main queue,
// unless the task was cancelled before that.
class RecognitionTask {
public:
    using Completion = std::function<void(Result<Observations>)>;

    // Call on the main queue.
    static std::shared_ptr<RecognitionTask> start(QImage image, RecognizeTextRequest request, Completion completion);
    // Stops the engine at its next check; once called on the main queue, the completion
    // never runs.
    void cancel();
    bool isCancelled() const { return cancelled_; }

private:
    std::atomic<bool> cancelled_ = false;
};

} // namespace platform::Vision
