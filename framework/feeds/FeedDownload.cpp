/*
 * Downloads a feed body on a small worker pool and takes it through screening and parsing to the
 * delegate. After `start`, the run passes through `didLoad`, `parse`, `finish` and `tellDelegate`,
 * on the worker that did the fetch. The mutex guards the outcome and the delegate state, since a
 * delegate may be set from another thread meanwhile; `setDelegate` makes the report itself when
 * the run ended first.
 */
#include "framework/feeds/FeedDownload.h"

#include "framework/feeds/FeedSession.h"
#include "framework/text/UrlStrings.h"

#include <QRunnable>
#include <QStringDecoder>
#include <QThread>
#include <QThreadPool>
#include <algorithm>

namespace pantry {

namespace {

constexpr qsizetype shortBody = 99;
// Longest quiet spell of a feed download, in seconds.
constexpr double requestTimeout = 60;

URLRequest requestFor(const QUrl& url, const std::optional<HeaderFields>& headers)
{
    URLRequest request(url, requestTimeout);
    // If-Modified-Since is not sent, though `headers()` still returns it as the caller gave it.
    for (const auto& [name, value] : headers.value_or(HeaderFields{})) {
        if (name == "If-Modified-Since")
            continue;
        request.addValue(name, value);
    }
    return request;
}

} // namespace

CoreParser::~CoreParser() = default;

QThreadPool& CoreParser::queue()
{
    // The pool is never deleted and its threads never expire. With 8 processors it runs 3 threads,
    // with 1 it runs 1.
    static QThreadPool* pool = [] {
        auto* made = new QThreadPool;
        made->setMaxThreadCount(std::clamp(QThread::idealThreadCount(), 1, 3));
        made->setExpiryTimeout(-1);
        return made;
    }();
    return *pool;
}

bool CoreParser::start(const QString& url, const std::optional<HeaderFields>& headers)
{
    const std::optional<QUrl> address = String::url(url);
    if (!address)
        return false;
    url_ = url;
    headers_ = headers;
    // `weak_from_this` needs an existing shared owner, so `start` cannot be called from a
    // constructor.
    queue().start([weak = weak_from_this(), request = requestFor(*address, headers)] {
        Read::Result result = Read::fetch(request);
        auto parser = weak.lock();
        if (!parser)
            return;
        std::optional<URLResponse> response = result.response;
        if (response && !response->isHTTP())
            response.reset();
        parser->didLoad(std::move(result.data), std::move(response), std::move(result.error));
    });
    return true;
}

std::shared_ptr<CoreParserDelegate> CoreParser::delegate() const
{
    QMutexLocker lock(&mutex_);
    return delegate_.lock();
}

void CoreParser::setDelegate(const std::shared_ptr<CoreParserDelegate>& delegate)
{
    QMutexLocker lock(&mutex_);
    delegate_ = delegate;
    delegateSet_ = true;
    if (!reportPending_ || !delegate)
        return;
    reportPending_ = false;
    // Unlocked before the call because the delegate may ask for `success()` or `error()`, which
    // lock this same non-recursive mutex.
    lock.unlock();
    delegate->parserDidComplete(*this);
}

bool CoreParser::success() const
{
    QMutexLocker lock(&mutex_);
    return success_;
}

std::optional<URLError> CoreParser::error() const
{
    QMutexLocker lock(&mutex_);
    return error_;
}

void CoreParser::didLoad(std::optional<QByteArray> data, std::optional<URLResponse> response,
                         std::optional<URLError> error)
{
    data_ = std::move(data);
    response_ = std::move(response);
    // Not Modified counts as success without parsing, so the feed stays as it was.
    if (response_ && response_->statusCode == 304) {
        finish(true, std::nullopt);
    } else if (error || !data_) {
        finish(false, std::move(error));
    } else if (data_->size() > shortBody) {
        parse();
    } else {
        // A body of up to 99 bytes must be valid UTF-8 and not blank; one of 100 goes straight to
        // `parse`. Decoding happens on conversion to QString, so `hasError` can be asked only
        // afterwards.
        QStringDecoder decoder(QStringConverter::Utf8);
        const QString text = decoder.decode(*data_);
        if (decoder.hasError() || text.trimmed().isEmpty())
            finish(false, std::nullopt);
        else
            parse();
    }
}

// An override must end in `finish`, or the delegate hears nothing.
void CoreParser::parse()
{
}

void CoreParser::finish(bool success, std::optional<URLError> error)
{
    {
        QMutexLocker lock(&mutex_);
        error_ = std::move(error);
        success_ = success;
    }
    tellDelegate();
}

void CoreParser::tellDelegate()
{
    // `setDelegate` tests and changes these flags under the same lock, so a run that ends while a
    // delegate is being set is reported by one side, not both.
    QMutexLocker lock(&mutex_);
    if (!delegateSet_) {
        reportPending_ = true;
        return;
    }
    auto delegate = delegate_.lock();
    lock.unlock();
    if (delegate)
        delegate->parserDidComplete(*this);
}

} // namespace pantry
