/*
 * Turns a web page into a Pantry record: the page is downloaded, its HTML goes through a script in
 * a hidden web page, and the script's JSON is decoded. An outcome carries the record and a settled
 * flag, which says whether the answer may be cached for that address. Records without ingredients
 * or steps can pass through the classifiers on a serial queue and come back on the main queue. A
 * page that gives an empty record gets one more pass, at its redirect target or over the same
 * HTML. The cache and the list of hidden pages have no lock, so this work belongs on the main
 * thread.
 */
#include "framework/extraction/ExtractionRunner.h"

#include "framework/extraction/PageScript.h"
#include "framework/extraction/RecipeLines.h"
#include "framework/feeds/PageDownload.h"
#include "framework/feeds/Transfer.h"
#include "framework/text/StringHelpers.h"
#include "framework/text/UrlStrings.h"
#include "platform/dispatch/Queue.h"
#include "platform/dispatch/ReadingPool.h"
#include "platform/log/Categories.h"
#include "platform/web/HiddenPage.h"

#include <QThread>
#include <QThreadPool>
#include <algorithm>

namespace pantry {

namespace {

// Web processes that several pages at once called for are let go once only the shared one has
// been used for this long: a burst (a feed refresh, an import) keeps them, pages read one at a
// time afterwards do not.
constexpr double idlePagesLifetimeSeconds = 5;

void onMain(std::function<void()> work)
{
    platform::Queue::main().async(std::move(work));
}

std::shared_ptr<ExtractionRunner>& sharedRunner()
{
    // Never destroyed: runs may still be under way while the process ends.
    static auto* runner = new std::shared_ptr<ExtractionRunner>();
    return *runner;
}

} // namespace

// A runner has to be owned by a shared_ptr: the fetch and evaluate steps call shared_from_this()
// to stay alive until their callbacks run, and that throws for an object nobody shares.
std::shared_ptr<ExtractionRunner> ExtractionRunner::make(Options options)
{
    return std::shared_ptr<ExtractionRunner>(new ExtractionRunner(options));
}

std::shared_ptr<ExtractionRunner> ExtractionRunner::make()
{
    return make(Options());
}

ExtractionRunner::ExtractionRunner(Options options)
    : options_(options), mlQueue_(platform::Queue::serial(QStringLiteral("recipe.Nimo.ML")))
{
}

ExtractionRunner::~ExtractionRunner() = default;

// Makes the runner on first use, and again after setShared() was given null. The reference is good
// only while that runner is held somewhere, so don't keep it across a call to setShared().
ExtractionRunner& ExtractionRunner::shared()
{
    auto& runner = sharedRunner();
    if (!runner)
        runner = make();
    return *runner;
}

void ExtractionRunner::setShared(std::shared_ptr<ExtractionRunner> runner)
{
    sharedRunner() = std::move(runner);
}

// The two optionals mean different things. An empty outer one says the address has no entry; a
// filled outer one around an empty inner one says the page was read and gave no recipe, so it need
// not be fetched again.
std::optional<std::optional<Pantry>> ExtractionRunner::cachedResult(const QString& url) const
{
    const auto* found = resultCache_.object(url);
    if (!found)
        return std::nullopt;
    return *found;
}

void ExtractionRunner::clearResultCache()
{
    resultCache_.clear();
}

void ExtractionRunner::remember(const QString& url, const std::optional<Pantry>& result)
{
    resultCache_.insert(url, new std::optional<Pantry>(result));
}

// Search hosts are refused even when the classifiers are switched on. Only mlForce, which
// classifierDecision() tests separately, gets past this.
bool ExtractionRunner::mlEnabledFor(const std::optional<QString>& url) const
{
    if (url && Pantry::searchHosts().contains(String::host(*url)))
        return false;
    return options_.mlEnabled;
}

void ExtractionRunner::mlPerform(std::function<void()> work)
{
    mlQueue_->async(std::move(work));
}

// With mlForce off, a record from an ordinary host goes to the classifiers only if ingredients or
// instructions are missing. With mlForce on, a complete record goes there too, whatever its host.
bool ExtractionRunner::classifierDecision(const std::optional<QString>& url, const Pantry& tested) const
{
    return (mlEnabledFor(url) && tested.hasMissingIngredientsOrInstructions()) || options_.mlForce;
}

// The record is copied into a shared box, worked on in the serial queue and then read on the main
// queue. The two steps follow each other, so the box needs no lock. The handler runs on the main
// queue, after this method has returned.
void ExtractionRunner::classifierHop(const Pantry& record, Handler handler)
{
    auto box = std::make_shared<Pantry>(record);
    mlPerform([box, force = options_.mlForce, handler = std::move(handler)]() mutable {
        // A shop's nutrition panel reads to the classifiers as ingredients and steps.
        *box = box->ml(force, RecipeLines::withoutNutritionClaims(box->_dataItems));
        onMain([box, handler = std::move(handler)] { handler(*box); });
    });
}

// Without a classifier run the handler is called before this method returns; with one it is called
// later on the main queue. Callers have to cope with both.
void ExtractionRunner::withResult(const QVariant& result, const std::optional<QString>& url,
                                  const std::optional<QString>& token, Handler handler)
{
    const auto record = Pantry::decode(result, url, token);
    if (!record) {
        handler(std::nullopt);
        return;
    }
    if (classifierDecision(url, *record)) {
        classifierHop(*record, std::move(handler));
        return;
    }
    handler(record);
}

void ExtractionRunner::withPage(const QVariant& page, const std::optional<QString>& url,
                                const std::optional<QString>& token, Handler handler)
{
    const auto pageRecord = Pantry::decode(page, url, token);
    // A complete record from the page at hand saves the download, unless a classifier run is
    // forced.
    if (pageRecord && !pageRecord->hasMissingIngredientsOrInstructions() && !options_.mlForce) {
        handler(pageRecord);
        return;
    }
    if (!url) {
        handler(pageRecord);
        return;
    }
    auto self = shared_from_this();
    // The page's own record goes along as the fallback, so a failed download still gives back what
    // was already known.
    withUrl(*url, pageRecord, false, token, [self, pageRecord, url, handler](std::optional<Pantry> result) {
        if (!pageRecord)
            handler(result);
        else if (!result)
            handler(std::nullopt);
        else if (self->classifierDecision(url, *result))
            self->classifierHop(*pageRecord, handler);
        else
            handler(result);
    });
}

void ExtractionRunner::withUrl(const QString& url, std::optional<Pantry> fallback, bool retrying,
                               const std::optional<QString>& token, Handler handler)
{
    fetchPage(url, std::move(fallback), retrying, token,
              [handler](std::optional<Pantry> result, bool) { handler(std::move(result)); });
}

// Answers from the cache or for an unusable address come before this method returns, while a
// download answers later. The settled flag is true for the first two, as trying again would change
// nothing.
void ExtractionRunner::fetchPage(const QString& url, std::optional<Pantry> fallback, bool retrying,
                                 const std::optional<QString>& token, Outcome outcome)
{
    if (const auto cached = cachedResult(url)) {
        // A page known to give nothing still leaves the caller its own fallback.
        outcome(*cached ? *cached : fallback, true);
        return;
    }
    const auto address = String::url(url);
    if (!address) {
        outcome(fallback, true);
        return;
    }
    auto self = shared_from_this();
    NSURLSession::PageDownload::html(
        *address, [self, url, retrying, token, outcome, fallback](
                      std::optional<QString> text, std::optional<URLResponse> response, std::optional<URLError>) {
            self->didFetchPage(text, response ? std::optional(response->url) : std::nullopt, url, retrying, token,
                               outcome, fallback);
        });
}

void ExtractionRunner::didFetchPage(const std::optional<QString>& html, const std::optional<QUrl>& responseUrl,
                                    const QString& url, bool retrying, const std::optional<QString>& token,
                                    Outcome outcome, std::optional<Pantry> fallback)
{
    auto self = shared_from_this();
    // The cache and the hidden pages are used from here on, so the work moves to the main queue
    // first.
    onMain([=] {
        if (!html) {
            // A failed download is not remembered: the next request tries again.
            outcome(fallback, false);
            return;
        }
        // After an HTTP redirect the script gets the address the page really came from, while the
        // cache entry below stays under the address that was asked for.
        const QString base = responseUrl && responseUrl->isValid() && !responseUrl->isEmpty()
                                 ? responseUrl->toString(QUrl::FullyEncoded)
                                 : url;
        self->evaluateHtml(*html, base, false, retrying, token,
                           [self, url, outcome, fallback](std::optional<Pantry> result, bool settled) {
                               // A script that threw or ran out of time says nothing lasting about
                               // the page.
                               if (settled)
                                   self->remember(url, result);
                               // Only the page's own result was cached above. The fallback belongs
                               // to this one caller and must not reach others who ask for the same
                               // address.
                               outcome(result ? result : fallback, settled);
                           });
    });
}

void ExtractionRunner::withHtml(const QString& html, const QString& url, bool isLiveData, bool retrying,
                                const std::optional<QString>& token, Handler handler)
{
    evaluateHtml(html, url, isLiveData, retrying, token,
                 [handler](std::optional<Pantry> result, bool) { handler(std::move(result)); });
}

// The outcome's flag is false when the script failed or the page was too large, and true once the
// script's result came back, even if that does not decode.
void ExtractionRunner::evaluateHtml(const QString& html, const QString& url, bool isLiveData, bool retrying,
                                    const std::optional<QString>& token, Outcome outcome)
{
    auto self = shared_from_this();
    const bool started = runPageScript(html, url, [=](const QVariant& result, const QString& error) {
        if (!error.isEmpty()) {
            // The caller only learns that the page gave no record.
            qCWarning(lcExtraction) << "The page script gave no result for" << url << ":" << error;
            onMain([outcome] { outcome(std::nullopt, false); });
            return;
        }
        self->didEvaluate(result, url, html, isLiveData, retrying, token, outcome);
    });
    // When runPageScript() returns false its completion is not called, so the outcome has to be
    // given here; otherwise the caller would wait forever.
    if (!started) {
        qCWarning(lcExtraction) << "A page of" << html.size() << "characters is too large to extract:" << url;
        outcome(std::nullopt, false);
    }
}

void ExtractionRunner::didEvaluate(const QVariant& result, const QString& url, const QString& html, bool isLiveData,
                                   bool retrying, const std::optional<QString>& token, Outcome outcome)
{
    auto self = shared_from_this();
    const auto settledHandler = [outcome](std::optional<Pantry> record) { outcome(std::move(record), true); };
    const auto record = Pantry::decode(result, url, token);
    if (!record) {
        qCWarning(lcExtraction) << "The page script's result for" << url << "does not decode";
        onMain([outcome] { outcome(std::nullopt, true); });
        return;
    }
    // With retrying set, an empty record is accepted as it is. This ends the second pass, so a
    // page is neither evaluated a third time nor followed through a second redirect.
    if (!record->isEmpty() || retrying) {
        // An incomplete live page is compared with a downloaded copy. The download is evaluated
        // with isLiveData false, so it cannot come back into this branch. If it fails, the live
        // record returns as the fallback.
        if (record->hasMissingIngredientsOrInstructions() && isLiveData) {
            const Pantry live = *record;
            onMain([=] {
                self->withUrl(url, live, false, token,
                              [self, live, url, settledHandler](std::optional<Pantry> downloaded) {
                                  // A complete downloaded record beats the classifiers' guesses over the
                                  // live page.
                                  if (downloaded && !downloaded->hasMissingIngredientsOrInstructions())
                                      settledHandler(downloaded);
                                  else if (self->classifierDecision(url, live))
                                      self->classifierHop(live, settledHandler);
                                  else
                                      settledHandler(downloaded);
                              });
            });
            return;
        }
        if (classifierDecision(url, *record)) {
            classifierHop(*record, settledHandler);
            return;
        }
        onMain([settledHandler, record] { settledHandler(record); });
        return;
    }
    if (const auto redirect = record->noScriptRedirectUrlString()) {
        // A refresh target may be relative to the page.
        const QString target =
            String::url(*redirect) ? *redirect : QUrl(url).resolved(QUrl(*redirect)).toString(QUrl::FullyEncoded);
        if (String::url(target)) {
            // The same outcome is passed on, so when didFetchPage() began this evaluation, a
            // settled result is remembered under the target and under the first address. If the
            // target can't be downloaded, the flag is false and neither is remembered.
            onMain([=] { self->fetchPage(target, std::nullopt, true, token, outcome); });
            return;
        }
    }
    // Empty and without a usable redirect: the same HTML is evaluated once more, now with retrying
    // set.
    onMain([=] { self->evaluateHtml(html, url, isLiveData, true, token, outcome); });
}

// Fills in the record's picture. The completion runs once on every path, also when there is no
// picture to be had: at once for the early exits, on the main queue after a download or decoding.
void ExtractionRunner::load(const Pantry& record, std::function<void()> completion) const
{
    const auto& imageWrapper = record._imageWrapper;
    if (options_.devMode || !imageWrapper) {
        completion();
        return;
    }
    const auto address = record.imageUrl();
    // An address alone is not enough to stop here: it is set before the download, so a picture
    // that failed earlier is tried again.
    if (!address || (imageWrapper->url && imageWrapper->image)) {
        completion();
        return;
    }
    imageWrapper->url = *address;
    const QUrl url(*address, QUrl::StrictMode);
    if (!url.isValid() || url.isRelative()) {
        completion();
        return;
    }
    auto wrapper = imageWrapper;
    auto decodeThenFinish = [wrapper, completion](std::optional<QByteArray> data) {
        if (!data) {
            onMain(completion);
            return;
        }
        // Decoding can be slow, so it happens in the pool. The wrapper is written only back on the
        // main queue, and data that is no picture leaves its image as it was.
        platform::readingPool().start([wrapper, completion, data = std::move(*data)] {
            auto image = Image::with(data);
            onMain([wrapper, completion, image = std::move(image)] {
                if (image && !image->isNull())
                    wrapper->image = image;
                completion();
            });
        });
    };
    const QString scheme = url.scheme().toLower();
    if (scheme == QLatin1String("data")) {
        // Only pictures travel inline: "data:image/...;base64,...".
        const QString path = url.toString(QUrl::FullyEncoded).mid(5);
        const qsizetype comma = path.indexOf(QLatin1Char(','));
        const QString head = path.left(comma);
        // The comma is tested first because left(-1) returns the whole text. For
        // "image/png;base64,AAAA" the comma is at 16 and the head is "image/png;base64". Base64
        // takes four characters for three bytes, so a limit of 3000 bytes would allow 4004
        // characters, counting the comma. The size is checked before anything is decoded.
        if (comma < 0 || !head.startsWith(QLatin1String("image/")) || !head.endsWith(QLatin1String(";base64")) ||
            path.size() - comma > Transfer::maximumBodySize * 4 / 3 + 4) {
            decodeThenFinish(std::nullopt);
            return;
        }
        const auto bytes = QByteArray::fromBase64Encoding(path.mid(comma + 1).toLatin1());
        decodeThenFinish(bytes ? std::optional(*bytes) : std::nullopt);
        return;
    }
    // Any other scheme, such as file, gives no picture, but the completion still runs.
    if (scheme != QLatin1String("http") && scheme != QLatin1String("https")) {
        decodeThenFinish(std::nullopt);
        return;
    }
    Transfer::start(
        NSURLSession::PageDownload::pageSession(), URLRequest(url, 30), NSURLSession::userAgent().toUtf8(), nullptr,
        [decodeThenFinish](Transfer::Result result) { decodeThenFinish(result.error ? std::nullopt : result.data); });
}

// ---- Hidden web view -----------------------------------------------------------------------

platform::HiddenPage& ExtractionRunner::webView()
{
    // Made on first use, once the application object exists.
    if (pages_.empty())
        pages_.push_back(std::make_unique<platform::HiddenPage>());
    return *pages_.front();
}

// Picks the page with the fewest outstanding scripts and adds one only if even that page is busy.
// With counts of 1, 0 and 2 the second is taken; with 1 and 1, and room for four, a third is made.
platform::HiddenPage& ExtractionRunner::leastBusyPage()
{
    // One web process per core, up to four: beyond that the pages wait on each other anyway.
    static const size_t most = size_t(std::clamp(QThread::idealThreadCount(), 1, 4));
    platform::HiddenPage* least = &webView();
    for (const auto& page : pages_) {
        // Strictly less, so on a tie the earlier page wins and the shared one is preferred.
        if (page->outstanding() < least->outstanding())
            least = page.get();
    }
    if (least->outstanding() > 0 && pages_.size() < most) {
        pages_.push_back(std::make_unique<platform::HiddenPage>());
        least = pages_.back().get();
    }
    // Counts each use of a page other than the shared one. The timer in runPageScript() compares
    // this count to see whether the burst is over.
    if (least != pages_.front().get())
        ++pagesBeyondShared_;
    return *least;
}

std::optional<QString> ExtractionRunner::pageScriptProgram(const QString& html, const QString& url) const
{
    // A forced classifier run reads the text blocks of every page.
    return PageScript::program(html, url, !options_.mlForce);
}

// Returns false, without calling the completion, if the page can't be cut into pieces for the
// script. Otherwise the completion gets the result or an error text.
bool ExtractionRunner::runPageScript(const QString& html, const QString& url, Pantry::ScriptCompletion completion)
{
    auto pieces = PageScript::pieces(html, url, !options_.mlForce);
    if (!pieces)
        return false;
    // As JSON text the result crosses from the page in one piece, and is read like every
    // other JSON document.
    pieces->last() = QStringLiteral("JSON.stringify(") + pieces->last() + QLatin1Char(')');
    std::weak_ptr<ExtractionRunner> weak = weak_from_this();
    leastBusyPage().evaluate(
        *pieces,
        [weak, completion = std::move(completion)](const QVariant& result, const QString& error) {
            completion(result, error);
            auto runner = weak.lock();
            if (!runner)
                return;
            // If the count is 7 when a result arrives and another extra page is used within the
            // lifetime, it is 8 when the timer fires and nothing is released; that page's own
            // result starts a new timer. The weak pointer lets the runner go while a timer is
            // pending.
            platform::Queue::main().after(idlePagesLifetimeSeconds, [weak, bursts = runner->pagesBeyondShared_] {
                auto later = weak.lock();
                if (later && later->pagesBeyondShared_ == bursts)
                    later->releaseIdlePages();
            });
        },
        PageScript::timeoutMilliseconds(html.size()), PageScript::library(Pantry::pantry()));
    return true;
}

void ExtractionRunner::releaseIdlePages()
{
    const bool busy =
        std::any_of(pages_.cbegin(), pages_.cend(), [](const auto& page) { return page->outstanding() > 0; });
    // The first page always stays, as webView() hands it out as the shared one. While any page is
    // busy none is let go, since erasing it would drop its running script; its result starts the
    // next timer.
    if (!busy && pages_.size() > 1)
        pages_.erase(pages_.begin() + 1, pages_.end());
}

} // namespace pantry
