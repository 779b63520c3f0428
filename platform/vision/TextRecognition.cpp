#include "platform/vision/TextRecognition.h"

#include "platform/dispatch/Queue.h"
#include "platform/log/Categories.h"

#include <QCoreApplication>
#include <QLocale>
#include <QThreadPool>
#include <tesseract/baseapi.h>
#include <tesseract/ocrclass.h>
#include <tesseract/resultiterator.h>

#include <algorithm>
#include <dlfcn.h>

namespace platform::Vision {

Quad Quad::upright(const QRectF& box)
{
    return {QPointF(box.left(), box.bottom()), QPointF(box.right(), box.bottom()), QPointF(box.right(), box.top()),
            QPointF(box.left(), box.top())};
}

RecognizedText::RecognizedText(QString string, float confidence, QList<Glyph> glyphs)
    : string_(std::move(string)), confidence_(confidence), glyphs_(std::move(glyphs))
{
}

std::optional<Quad> RecognizedText::boundingBox(qsizetype begin, qsizetype end) const
{
    std::optional<QRectF> box;
    for (const Glyph& glyph : glyphs_) {
        if (glyph.end <= begin || glyph.begin >= end)
            continue;
        // Glyph boxes are upright: bottom-left and top-right corners span them.
        const QRectF own(glyph.box.bottomLeft, glyph.box.topRight);
        box = box ? box->united(own) : own;
    }
    if (!box)
        return std::nullopt;
    return Quad::upright(*box);
}

RecognizedTextObservation::RecognizedTextObservation(Quad corners, QList<RecognizedText> candidates)
    : corners_(corners), candidates_(std::move(candidates))
{
}

float RecognizedTextObservation::confidence() const
{
    return candidates_.isEmpty() ? 0.0f : candidates_.first().confidence();
}

QList<RecognizedText> RecognizedTextObservation::topCandidates(int maximumCount) const
{
    return candidates_.mid(0, std::max(0, maximumCount));
}

namespace {

struct LanguageName {
    const char* code;
    const char* engineName;
};

constexpr LanguageName languageNames[] = {{"en", "eng"}, {"de", "deu"}, {"fr", "fra"}, {"it", "ita"}};

// The engine's "eng+deu" form of the request's languages, the first being tried first.
std::optional<QString> engineLanguages(const QStringList& requested)
{
    QStringList codes = requested;
    if (codes.isEmpty()) {
        codes = TextRecognizer::supportedRecognitionLanguages();
        const QString own = QLocale::system().name().left(2);
        if (codes.removeOne(own))
            codes.prepend(own);
    }
    QStringList names;
    for (const QString& code : codes) {
        const auto* found = std::find_if(std::begin(languageNames), std::end(languageNames),
                                         [&](const LanguageName& l) { return code == QLatin1String(l.code); });
        if (found == std::end(languageNames))
            return std::nullopt;
        const QString name = QLatin1String(found->engineName);
        if (!names.contains(name))
            names.append(name);
    }
    return names.join(QLatin1Char('+'));
}

// The engine of the calling thread, loaded for one set of languages at a time.
struct ThreadEngine {
    std::unique_ptr<tesseract::TessBaseAPI> api;
    QString languages;
};

thread_local ThreadEngine threadEngine;

// The engine spreads some of its work over OpenMP threads, which spin while they wait and
// crawl on a busy machine. Recognition runs on threads of its own already, so every engine
// thread keeps its OpenMP work on itself. The runtime comes with the engine's library.
void keepOpenMpOnThisThread()
{
    using SetLevels = void (*)(int);
    static const auto setLevels = reinterpret_cast<SetLevels>(dlsym(RTLD_DEFAULT, "omp_set_max_active_levels"));
    if (setLevels)
        setLevels(0);
}

Result<tesseract::TessBaseAPI*> engine(const QString& languages)
{
    keepOpenMpOnThisThread();
    if (threadEngine.api && threadEngine.languages == languages)
        return threadEngine.api.get();
    threadEngine.api.reset();
    auto api = std::make_unique<tesseract::TessBaseAPI>();
    // The engine writes its notes to standard error unless told where else.
    api->SetVariable("debug_file", "/dev/null");
    if (api->Init(nullptr, languages.toUtf8().constData(), tesseract::OEM_LSTM_ONLY) != 0)
        return Error{QStringLiteral("Text recognition data for \"%1\" is not installed.").arg(languages),
                     unsupportedLanguage};
    api->SetVariable("debug_file", "/dev/null");
    api->SetPageSegMode(tesseract::PSM_AUTO);
    threadEngine.api = std::move(api);
    threadEngine.languages = languages;
    return threadEngine.api.get();
}

bool cancelRequested(void* flag, int)
{
    return static_cast<const std::atomic<bool>*>(flag)->load();
}

// Turns the engine's pixel boxes into normalised units of the image.
struct Normaliser {
    QSize image;

    QPointF point(double x, double y) const { return {x / image.width(), 1.0 - y / image.height()}; }
    Quad box(int left, int top, int right, int bottom) const
    {
        return {point(left, top), point(right, top), point(right, bottom), point(left, bottom)};
    }
};

QString utf8Text(tesseract::ResultIterator& it, tesseract::PageIteratorLevel level)
{
    std::unique_ptr<char[]> text(it.GetUTF8Text(level));
    return text ? QString::fromUtf8(text.get()) : QString();
}

// Reads one word into the line: its text, and a glyph per symbol (or one for the whole word
// when the symbols do not spell it). Leaves the iterator on the word's last symbol.
void readWord(tesseract::ResultIterator& it, const Normaliser& normaliser, QString& line, QList<Glyph>& glyphs)
{
    const QString word = utf8Text(it, tesseract::RIL_WORD);
    int left = 0, top = 0, right = 0, bottom = 0;
    it.BoundingBox(tesseract::RIL_WORD, &left, &top, &right, &bottom);
    const Quad wordBox = normaliser.box(left, top, right, bottom);
    if (word.isEmpty()) {
        while (!it.IsAtFinalElement(tesseract::RIL_WORD, tesseract::RIL_SYMBOL) && it.Next(tesseract::RIL_SYMBOL)) { }
        return;
    }
    if (!line.isEmpty())
        line += QLatin1Char(' ');
    const qsizetype start = line.size();
    QList<Glyph> own;
    QString spelled;
    while (true) {
        const QString symbol = utf8Text(it, tesseract::RIL_SYMBOL);
        if (!symbol.isEmpty() && it.BoundingBox(tesseract::RIL_SYMBOL, &left, &top, &right, &bottom)) {
            own.append({start + spelled.size(), start + spelled.size() + symbol.size(),
                        normaliser.box(left, top, right, bottom)});
            spelled += symbol;
        }
        if (it.IsAtFinalElement(tesseract::RIL_WORD, tesseract::RIL_SYMBOL) || !it.Next(tesseract::RIL_SYMBOL))
            break;
    }
    line += word;
    if (spelled != word)
        own = {{start, line.size(), wordBox}};
    glyphs += own;
}

Observations readObservations(tesseract::TessBaseAPI& api, const Normaliser& normaliser, double minimumHeight)
{
    Observations observations;
    std::unique_ptr<tesseract::ResultIterator> it(api.GetIterator());
    if (!it || it->Empty(tesseract::RIL_BLOCK))
        return observations;
    do {
        if (it->Empty(tesseract::RIL_WORD))
            continue;
        int left = 0, top = 0, right = 0, bottom = 0;
        it->BoundingBox(tesseract::RIL_TEXTLINE, &left, &top, &right, &bottom);
        const float confidence = std::clamp(it->Confidence(tesseract::RIL_TEXTLINE) / 100.0f, 0.0f, 1.0f);
        const bool tallEnough = bottom - top >= minimumHeight;
        const Quad corners = normaliser.box(left, top, right, bottom);
        QString line;
        QList<Glyph> glyphs;
        while (true) {
            readWord(*it, normaliser, line, glyphs);
            if (it->IsAtFinalElement(tesseract::RIL_TEXTLINE, tesseract::RIL_WORD) || !it->Next(tesseract::RIL_WORD))
                break;
        }
        if (tallEnough && !line.isEmpty())
            observations.append(RecognizedTextObservation(corners, {RecognizedText(line, confidence, glyphs)}));
    } while (it->Next(tesseract::RIL_TEXTLINE));
    return observations;
}

// The pixels of the normalised region of interest (origin bottom left), cut to the image.
QRect pixelArea(const QImage& image, const std::optional<QRectF>& region)
{
    const QRect whole = image.rect();
    if (!region)
        return whole;
    const double w = image.width();
    const double h = image.height();
    const QRectF pixels(region->x() * w, (1.0 - region->y() - region->height()) * h, region->width() * w,
                        region->height() * h);
    return pixels.toAlignedRect().intersected(whole);
}

QThreadPool& recognitionPool()
{
    // Never destroyed: its threads hold engines whose teardown at exit is not worth the risk.
    // Its work still ends with the application, though: a reading left running would load the
    // engine's dictionaries while the library's own caches are being torn down.
    static QThreadPool* pool = [] {
        auto* p = new QThreadPool;
        p->setMaxThreadCount(std::clamp(QThread::idealThreadCount() / 2, 1, 2));
        p->setExpiryTimeout(-1);
        qAddPostRoutine([] {
            recognitionPool().clear();
            recognitionPool().waitForDone();
        });
        return p;
    }();
    return *pool;
}

} // namespace

QStringList TextRecognizer::supportedRecognitionLanguages()
{
    QStringList codes;
    for (const LanguageName& l : languageNames)
        codes.append(QLatin1String(l.code));
    return codes;
}

Result<Observations> TextRecognizer::perform(const QImage& image, const RecognizeTextRequest& request,
                                             const std::atomic<bool>* cancel)
{
    if (image.isNull() || image.width() > maximumImageSide || image.height() > maximumImageSide)
        return Error{QStringLiteral("The picture is empty or too large to read."), unreadableImage};
    const auto languages = engineLanguages(request.recognitionLanguages);
    if (!languages)
        return Error{QStringLiteral("Text recognition does not read the language asked for."), unsupportedLanguage};
    auto api = engine(*languages);
    if (!api)
        return api.error();
    const QRect area = pixelArea(image, request.regionOfInterest);
    if (area.width() < 1 || area.height() < 1)
        return Observations{};

    const QImage gray = image.convertToFormat(QImage::Format_Grayscale8);
    (*api)->SetImage(gray.constBits(), gray.width(), gray.height(), 1, int(gray.bytesPerLine()));
    if (area != image.rect())
        (*api)->SetRectangle(area.x(), area.y(), area.width(), area.height());
    tesseract::ETEXT_DESC monitor;
    std::atomic<bool> never = false;
    monitor.cancel = cancelRequested;
    monitor.cancel_this = const_cast<std::atomic<bool>*>(cancel ? cancel : &never);
    const int status = (*api)->Recognize(&monitor);
    Result<Observations> result = Observations{};
    if (cancel && cancel->load())
        result = Error{QStringLiteral("Text recognition was cancelled."), cancelled};
    else if (status != 0)
        result = Error{QStringLiteral("Text recognition failed on this picture."), engineFailure};
    else
        result = readObservations(**api, Normaliser{image.size()}, request.minimumTextHeight * area.height());
    (*api)->Clear();
    return result;
}

void TextRecognizer::async(std::function<void()> work)
{
    recognitionPool().start(std::move(work));
}

std::shared_ptr<RecognitionTask> RecognitionTask::start(QImage image, RecognizeTextRequest request,
                                                        Completion completion)
{
    auto task = std::make_shared<RecognitionTask>();
    TextRecognizer::async(
        [task, image = std::move(image), request = std::move(request), completion = std::move(completion)]() mutable {
            auto result = TextRecognizer::perform(image, request, &task->cancelled_);
            image = QImage();
            Queue::main().async([task, result = std::move(result), completion = std::move(completion)]() mutable {
                if (!task->isCancelled())
                    completion(std::move(result));
            });
        });
    return task;
}

void RecognitionTask::cancel()
{
    cancelled_ = true;
}

} // namespace platform::Vision
