/*
 * Runs one HTTP GET with a size cap, two time limits and a check of the response head, and reports
 * through a single completion. start() builds a Run, ties it to the reply's signals and lets those
 * drive it: checkHead() judges the final head, collect() gathers the body, and finish() puts the
 * result together. Anything that must end the transfer early goes through stop(), which records
 * the reason and aborts, so that the ending still passes through finish(). The reply's finished
 * connection owns the Run.
 */
#include "framework/feeds/Transfer.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTimer>
#include <cmath>
#include <memory>

namespace pantry::Transfer {

namespace {

int milliseconds(double seconds)
{
    // Zero, negative, infinite and NaN values become 60 seconds. The upper bound of one hour keeps
    // the number, and its double in start(), within an int: 7200 seconds give 3600000.
    if (!std::isfinite(seconds) || seconds <= 0)
        seconds = 60;
    return static_cast<int>(std::min(seconds * 1000.0, 3600.0 * 1000.0));
}

URLResponse responseOf(const QNetworkReply& reply)
{
    URLResponse response;
    response.url = reply.url();
    // Without an HTTP status the attribute is empty and gives 0, which checkHead() and finish()
    // take as a sign that no head arrived.
    response.statusCode = reply.attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    for (const auto& pair : reply.rawHeaderPairs())
        response.headerFields.append(pair);
    const QByteArray contentType = reply.rawHeader("Content-Type");
    const QList<QByteArray> parts = contentType.split(';');
    response.mimeType = QString::fromLatin1(parts.value(0).trimmed()).toLower();
    for (qsizetype i = 1; i < parts.size(); ++i) {
        const QByteArray parameter = parts[i].trimmed();
        if (parameter.left(8).compare("charset=", Qt::CaseInsensitive) != 0)
            continue;
        QByteArray value = parameter.mid(8).trimmed();
        // For a parameter charset="utf-8" the value is 7 characters long with its quotes, and the
        // middle 5 are kept. The length test keeps a lone quote from counting as a pair. If
        // charset is given twice, the last one stays.
        if (value.size() >= 2 && value.startsWith('"') && value.endsWith('"'))
            value = value.mid(1, value.size() - 2);
        response.textEncodingName = QString::fromLatin1(value);
    }
    return response;
}

int codeOf(QNetworkReply::NetworkError error)
{
    switch (error) {
    case QNetworkReply::ConnectionRefusedError:
        return URLError::cannotConnectToHost;
    case QNetworkReply::RemoteHostClosedError:
        return URLError::networkConnectionLost;
    case QNetworkReply::HostNotFoundError:
        return URLError::cannotFindHost;
    case QNetworkReply::TimeoutError:
        return URLError::timedOut;
    case QNetworkReply::OperationCanceledError:
        return URLError::cancelled;
    case QNetworkReply::TooManyRedirectsError:
        return URLError::httpTooManyRedirects;
    case QNetworkReply::InsecureRedirectError:
    case QNetworkReply::ProtocolUnknownError:
        return URLError::unsupportedURL;
    default:
        return URLError::unknown;
    }
}

bool isRedirect(const URLResponse& response, const QNetworkReply& reply)
{
    // The Location header is required because a status such as 304 without one leads nowhere and
    // is a final head.
    return response.statusCode >= 300 && response.statusCode < 400 && reply.hasRawHeader("Location");
}

// The state of one running transfer, shared by the reply's connections.
struct Run {
    QNetworkReply* reply = nullptr;
    HeadCheck headCheck;
    Completion completion;
    // Stays absent until the first bytes arrive, so an empty body is reported as no data, not as
    // empty data.
    std::optional<QByteArray> data;
    std::optional<URLResponse> response;
    std::optional<URLError> failure; // a reason of our own to stop, set before aborting
    bool headChecked = false;
    bool done = false;
    // The server answered with an error status: the rest is read and dropped.
    bool statusFailed = false;
    qint64 discarded = 0;
    // The idle timer starts again with each piece of body kept and each redirect allowed; the
    // deadline runs on from the start, whatever arrives.
    QTimer idle;
    QTimer deadline;

    void stop(URLError error)
    {
        // The first reason wins: a later stop, such as a time-out during an abort, must not hide
        // why the transfer ended.
        if (!failure)
            failure = std::move(error);
        // A reply that already failed finishes by itself; aborting it would report a second
        // error to a reply that allows one.
        if (reply->isFinished() || reply->error() != QNetworkReply::NoError)
            return;
        // The abort may emit finished before it returns, so finish() and the completion may
        // already have run when stop() comes back. Callers should do nothing more with the run
        // after it.
        reply->abort();
    }

    // Looks at the head once it is final (redirect heads pass by).
    void checkHead()
    {
        if (headChecked || done)
            return;
        URLResponse head = responseOf(*reply);
        // A reply with no status and an error has no head to judge; finish() works out its
        // response.
        if (isRedirect(head, *reply) || (head.statusCode == 0 && reply->error() != QNetworkReply::NoError))
            return;
        headChecked = true;
        // Kept before the check, so that a refused reply still reports its head.
        response = head;
        if (head.statusCode >= 400) {
            // The network layer ends such a reply with an error of its own once the body is in;
            // aborting it as well would report a second error. Its body is thrown away.
            failure =
                URLError::loading(URLError::badServerResponse, QStringLiteral("HTTP status %1").arg(head.statusCode));
            statusFailed = true;
        } else if (headCheck && !headCheck(head)) {
            stop(URLError::loading(URLError::cancelled, QStringLiteral("refused content type %1").arg(head.mimeType)));
        }
    }

    void collect()
    {
        // The head is judged before any byte is kept, even if the body signal arrives first.
        checkHead();
        if (statusFailed && !done) {
            discarded += reply->readAll().size();
            if (discarded > maximumBodySize)
                stop(*failure);
            return;
        }
        if (failure || done)
            return;
        const QByteArray chunk = reply->readAll();
        if (chunk.isEmpty())
            return;
        // Tested before appending, so the kept data never exceeds the cap. With a cap of 100 and
        // 90 bytes held, 10 more are taken, while 11 stop the transfer.
        if ((data ? data->size() : 0) + chunk.size() > maximumBodySize) {
            stop(URLError::loading(URLError::dataLengthExceedsMaximum, QStringLiteral("body larger than the cap")));
            return;
        }
        if (data)
            data->append(chunk);
        else
            data = chunk;
        idle.start();
    }

    void finish()
    {
        if (done)
            return;
        // Fetches what is still unread. It has to run before done is set, since collect() keeps
        // nothing after that.
        collect();
        done = true;
        idle.stop();
        deadline.stop();
        Result result;
        result.data = std::move(data);
        result.response = response ? response : std::optional<URLResponse>(responseOf(*reply));
        if (result.response && result.response->statusCode == 0 && result.response->mimeType.isEmpty() &&
            reply->error() != QNetworkReply::NoError)
            result.response.reset(); // nothing came back from the server
        // Our own reason goes first, because after an abort the reply itself would only say that
        // it was cancelled.
        if (failure)
            result.error = failure;
        else if (reply->error() != QNetworkReply::NoError)
            result.error = URLError::loading(codeOf(reply->error()), reply->errorString());
        // This runs inside a signal of the reply, so deletion must wait. When the reply goes, its
        // connections go with it and release the Run.
        reply->deleteLater();
        // Moved to a local, so that what the completion holds is let go when this call ends, not
        // when the reply is deleted.
        auto completionCopy = std::move(completion);
        completionCopy(std::move(result));
    }
};

} // namespace

void start(QNetworkAccessManager& manager, const URLRequest& request, const QByteArray& userAgent, HeadCheck headCheck,
           Completion completion)
{
    if (!isWebURL(request.url)) {
        // The failure is reported through the event loop, so the completion does not run inside
        // start(). The manager is the context: if it is destroyed first, the call is dropped.
        QTimer::singleShot(0, &manager, [completion = std::move(completion), url = request.url] {
            completion({std::nullopt, std::nullopt,
                        URLError::loading(URLError::unsupportedURL,
                                          QStringLiteral("not a web address: %1").arg(url.toString()))});
        });
        return;
    }
    QNetworkRequest networkRequest(request.url);
    networkRequest.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::UserVerifiedRedirectPolicy);
    networkRequest.setMaximumRedirectsAllowed(maximumRedirects);
    networkRequest.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
    networkRequest.setAttribute(QNetworkRequest::Http2AllowedAttribute, false);
    networkRequest.setRawHeader("User-Agent", userAgent);
    // Set after the User-Agent, so a request field of that name replaces the argument.
    for (const auto& field : request.headerFields)
        networkRequest.setRawHeader(field.first, field.second);

    auto run = std::make_shared<Run>();
    run->headCheck = std::move(headCheck);
    run->completion = std::move(completion);
    run->reply = manager.get(networkRequest);
    QNetworkReply* reply = run->reply;

    const int quiet = milliseconds(request.timeoutInterval);
    run->idle.setSingleShot(true);
    run->idle.setInterval(quiet);
    run->deadline.setSingleShot(true);
    // A timeout of 30 seconds gives 30 seconds of silence and 60 in total, so a server that sends
    // a little every 20 seconds is still cut off.
    run->deadline.setInterval(2 * quiet);
    // A weak pointer, because the timers belong to the Run and a shared one would make it hold
    // itself.
    auto timedOut = [weak = std::weak_ptr<Run>(run)] {
        if (auto r = weak.lock(); r && !r->done)
            r->stop(URLError::loading(URLError::timedOut, QStringLiteral("the request timed out")));
    };
    QObject::connect(&run->idle, &QTimer::timeout, reply, timedOut);
    QObject::connect(&run->deadline, &QTimer::timeout, reply, timedOut);
    run->idle.start();
    run->deadline.start();

    // The raw pointer will do in these handlers, since the finished connection below keeps the Run
    // for as long as the reply has its connections.
    QObject::connect(reply, &QNetworkReply::redirected, reply, [r = run.get()](const QUrl& target) {
        if (isWebURL(target)) {
            r->idle.start();
            // Under the policy set above, the network layer waits for this signal before it
            // follows a redirect.
            emit r->reply->redirectAllowed();
        } else {
            r->stop(URLError::loading(URLError::unsupportedURL, QStringLiteral("redirect to a non-web address")));
        }
    });
    // Lets an unwanted type be refused as soon as the head is in, before its body is downloaded.
    QObject::connect(reply, &QNetworkReply::metaDataChanged, reply, [r = run.get()] { r->checkHead(); });
    QObject::connect(reply, &QNetworkReply::readyRead, reply, [r = run.get()] { r->collect(); });
    // The run stays alive through this connection until the reply finishes.
    QObject::connect(reply, &QNetworkReply::finished, reply, [run] { run->finish(); });
}

} // namespace pantry::Transfer
