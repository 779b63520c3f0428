#include "framework/extraction/Pantry.h"

#include "framework/extraction/Machinist.h"
#include "framework/extraction/PageScript.h"
#include "framework/feeds/PageDownload.h"
#include "framework/feeds/Transfer.h"
#include "framework/text/StringHelpers.h"
#include "framework/text/UrlStrings.h"
#include "platform/dispatch/Queue.h"
#include "platform/web/HiddenPage.h"

#include <QCache>
#include <QtConcurrent/QtConcurrentRun>

namespace pantry {

namespace {

// Touched on the main queue only.
QCache<QString, std::optional<Pantry>>& resultCache()
{
    static QCache<QString, std::optional<Pantry>> cache(Pantry::resultCacheCapacity);
    return cache;
}

bool isStringMapList(const QVariant& value)
{
    if (value.typeId() != QMetaType::QVariantList)
        return false;
    for (const auto& entry : value.toList()) {
        if (entry.typeId() != QMetaType::QVariantMap)
            return false;
        for (const auto& field : entry.toMap()) {
            if (field.typeId() != QMetaType::QString)
                return false;
        }
    }
    return true;
}

void onMain(std::function<void()> work)
{
    platform::Queue::main().async(std::move(work));
}

} // namespace

const QSet<QString>& Pantry::searchHosts()
{
    static const QSet<QString> hosts = {QStringLiteral("google.com"), QStringLiteral("duckduckgo.com"),
                                        QStringLiteral("ecosia.org"), QStringLiteral("search.yahoo.com"),
                                        QStringLiteral("bing.com")};
    return hosts;
}

std::optional<std::optional<Pantry>> Pantry::cachedResult(const QString& url)
{
    const auto* found = resultCache().object(url);
    if (!found)
        return std::nullopt;
    return *found;
}

void Pantry::clearResultCache()
{
    resultCache().clear();
}

void Pantry::remember(const QString& url, const std::optional<Pantry>& result)
{
    resultCache().insert(url, new std::optional<Pantry>(result));
}

platform::Queue& Pantry::mlQueue()
{
    static const auto queue = platform::Queue::serial(QStringLiteral("recipe.Nimo.ML"));
    return *queue;
}

std::optional<Pantry> Pantry::decode(const QVariant& result, const std::optional<QString>& url,
                                     const std::optional<QString>& token)
{
    if (result.typeId() != QMetaType::QVariantMap)
        return std::nullopt;
    const QVariantMap map = result.toMap();
    for (const auto& value : map) {
        if (!isStringMapList(value))
            return std::nullopt;
    }
    auto record = decode(QJsonObject::fromVariantMap(map));
    if (!record)
        return std::nullopt;
    if (url && String::empty(record->link().value_or(QString())))
        record->_link = {Link{*url}};
    if (record->link().value_or(QString()).startsWith(QStringLiteral("file://")))
        record->_link.clear();
    record->token = token;
    return record;
}

bool Pantry::ML_ENABLED_FOR(const std::optional<QString>& url)
{
    if (url && searchHosts().contains(String::host(*url)))
        return false;
    return ML_ENABLED;
}

void Pantry::ML_THREAD_PERFORM(std::function<void()> work)
{
    mlQueue().async(std::move(work));
}

bool Pantry::classifierDecision(const std::optional<QString>& url, const Pantry& tested)
{
    return (ML_ENABLED_FOR(url) && tested.hasMissingIngredientsOrInstructions()) || ML_FORCE;
}

void Pantry::classifierHop(const Pantry& record, Handler handler)
{
    auto box = std::make_shared<Pantry>(record);
    ML_THREAD_PERFORM([box, handler = std::move(handler)]() mutable {
        *box = box->ml(ML_FORCE);
        onMain([box, handler = std::move(handler)] { handler(*box); });
    });
}

void Pantry::withResult(const QVariant& result, const std::optional<QString>& url,
                        const std::optional<QString>& token, Handler handler)
{
    const auto record = decode(result, url, token);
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

void Pantry::withPage(const QVariant& page, const std::optional<QString>& url,
                      const std::optional<QString>& token, Handler handler)
{
    const auto pageRecord = decode(page, url, token);
    if (pageRecord && !pageRecord->hasMissingIngredientsOrInstructions() && !ML_FORCE) {
        handler(pageRecord);
        return;
    }
    if (!url) {
        handler(pageRecord);
        return;
    }
    withUrl(*url, pageRecord, false, token, [pageRecord, url, handler](std::optional<Pantry> result) {
        if (!pageRecord)
            handler(result);
        else if (!result)
            handler(std::nullopt);
        else if (classifierDecision(url, *result))
            classifierHop(*pageRecord, handler);
        else
            handler(result);
    });
}

void Pantry::withUrl(const QString& url, std::optional<Pantry> fallback, bool retrying,
                     const std::optional<QString>& token, Handler handler)
{
    fetchPage(url, std::move(fallback), retrying, token,
              [handler](std::optional<Pantry> result, bool) { handler(std::move(result)); });
}

void Pantry::fetchPage(const QString& url, std::optional<Pantry> fallback, bool retrying,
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
    NSURLSession::PageDownload::html(*address, [url, retrying, token, outcome, fallback](
                                             std::optional<QString> text, std::optional<URLResponse> response,
                                             std::optional<URLError>) {
        didFetchPage(text, response ? std::optional(response->url) : std::nullopt, url, retrying, token, outcome,
                     fallback);
    });
}

void Pantry::didFetchPage(const std::optional<QString>& html, const std::optional<QUrl>& responseUrl,
                          const QString& url, bool retrying, const std::optional<QString>& token, Outcome outcome,
                          std::optional<Pantry> fallback)
{
    onMain([=] {
        if (!html) {
            // A failed download is not remembered: the next request tries again.
            outcome(fallback, false);
            return;
        }
        const QString base = responseUrl && responseUrl->isValid() && !responseUrl->isEmpty()
            ? responseUrl->toString(QUrl::FullyEncoded)
            : url;
        evaluateHtml(*html, base, false, retrying, token,
                     [url, outcome, fallback](std::optional<Pantry> result, bool settled) {
                         // A script that threw or ran out of time says nothing lasting about the page.
                         if (settled)
                             remember(url, result);
                         outcome(result ? result : fallback, settled);
                     });
    });
}

void Pantry::withHtml(const QString& html, const QString& url, bool isLiveData, bool retrying,
                      const std::optional<QString>& token, Handler handler)
{
    evaluateHtml(html, url, isLiveData, retrying, token,
                 [handler](std::optional<Pantry> result, bool) { handler(std::move(result)); });
}

void Pantry::evaluateHtml(const QString& html, const QString& url, bool isLiveData, bool retrying,
                          const std::optional<QString>& token, Outcome outcome)
{
    const bool started = runPageScript(html, url, [=](const QVariant& result, const QString& error) {
        if (!error.isEmpty()) {
            onMain([outcome] { outcome(std::nullopt, false); });
            return;
        }
        didEvaluate(result, url, html, isLiveData, retrying, token, outcome);
    });
    if (!started)
        outcome(std::nullopt, false);
}

void Pantry::didEvaluate(const QVariant& result, const QString& url, const QString& html, bool isLiveData,
                         bool retrying, const std::optional<QString>& token, Outcome outcome)
{
    const auto settledHandler = [outcome](std::optional<Pantry> record) { outcome(std::move(record), true); };
    const auto record = decode(result, url, token);
    if (!record) {
        onMain([outcome] { outcome(std::nullopt, true); });
        return;
    }
    if (!record->isEmpty() || retrying) {
        if (record->hasMissingIngredientsOrInstructions() && isLiveData) {
            const Pantry live = *record;
            onMain([=] {
                withUrl(url, live, false, token, [live, url, settledHandler](std::optional<Pantry> downloaded) {
                    // A complete downloaded record beats the classifiers' guesses over the
                    // live page.
                    if (downloaded && !downloaded->hasMissingIngredientsOrInstructions())
                        settledHandler(downloaded);
                    else if (classifierDecision(url, live))
                        classifierHop(live, settledHandler);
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
        const QString target = String::url(*redirect) ? *redirect
                                                      : QUrl(url).resolved(QUrl(*redirect)).toString(QUrl::FullyEncoded);
        if (String::url(target)) {
            onMain([=] { fetchPage(target, std::nullopt, true, token, outcome); });
            return;
        }
    }
    onMain([=] { evaluateHtml(html, url, isLiveData, true, token, outcome); });
}

void Pantry::load(std::function<void()> completion) const
{
    if (DEV_MODE || !_imageWrapper) {
        completion();
        return;
    }
    const auto address = imageUrl();
    if (!address || (_imageWrapper->url && _imageWrapper->image)) {
        completion();
        return;
    }
    _imageWrapper->url = *address;
    const QUrl url(*address, QUrl::StrictMode);
    if (!url.isValid() || url.isRelative()) {
        completion();
        return;
    }
    auto wrapper = _imageWrapper;
    auto decodeThenFinish = [wrapper, completion](std::optional<QByteArray> data) {
        if (!data) {
            onMain(completion);
            return;
        }
        (void)QtConcurrent::run([wrapper, completion, data = std::move(*data)] {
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
        if (comma < 0 || !head.startsWith(QLatin1String("image/")) || !head.endsWith(QLatin1String(";base64"))
            || path.size() - comma > Transfer::maximumBodySize * 4 / 3 + 4) {
            decodeThenFinish(std::nullopt);
            return;
        }
        const auto bytes = QByteArray::fromBase64Encoding(path.mid(comma + 1).toLatin1());
        decodeThenFinish(bytes ? std::optional(*bytes) : std::nullopt);
        return;
    }
    if (scheme != QLatin1String("http") && scheme != QLatin1String("https")) {
        decodeThenFinish(std::nullopt);
        return;
    }
    Transfer::start(NSURLSession::PageDownload::pageSession(), URLRequest(url, 30), NSURLSession::userAgent().toUtf8(),
                    nullptr, [decodeThenFinish](Transfer::Result result) {
                        decodeThenFinish(result.error ? std::nullopt : result.data);
                    });
}

void Pantry::invalidate()
{
    Machinist::resetModels();
}

// ---- Hidden web view -----------------------------------------------------------------------

platform::HiddenPage& Pantry::webView()
{
    // Lives for the process; its pages go with the application object.
    static auto* page = new platform::HiddenPage();
    return *page;
}

std::optional<QString> Pantry::pageScriptProgram(const QString& html, const QString& url)
{
    // A forced classifier run reads the text blocks of every page.
    return PageScript::program(html, url, !ML_FORCE);
}

bool Pantry::runPageScript(const QString& html, const QString& url, ScriptCompletion completion)
{
    auto& page = webView();
    const auto program = pageScriptProgram(html, url);
    if (!program)
        return false;
    page.evaluate(*program, std::move(completion), PageScript::timeoutMilliseconds(html.size()),
                  PageScript::library(pantry()));
    return true;
}

} // namespace pantry
