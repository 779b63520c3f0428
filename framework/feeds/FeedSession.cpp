/*
 * Runs feed downloads through one network manager on a serial queue, with a callback form and a
 * blocking form. The blocking `fetch` wraps the other: it hands over a completion that fills a
 * local result, then waits on a semaphore. The manager and the queue are created on first use and
 * never deleted.
 */
#include "framework/feeds/FeedSession.h"

#include "framework/feeds/PageDownload.h"
#include "framework/feeds/Transfer.h"
#include "platform/dispatch/Queue.h"

#include <QNetworkAccessManager>
#include <QNetworkCookieJar>
#include <QSemaphore>

namespace pantry {

namespace {

// Takes no cookies, so that nothing is carried from one fetch to the next.
class ForgetfulCookieJar final : public QNetworkCookieJar {
public:
    // Returning false tells Qt that no cookie was stored.
    bool setCookiesFromUrl(const QList<QNetworkCookie>&, const QUrl&) override { return false; }
};

QNetworkAccessManager& session()
{
    static QNetworkAccessManager* manager = [] {
        QNetworkAccessManager* made = nullptr;
        // A QNetworkAccessManager belongs to the thread that creates it, so it is made on the
        // queue where its transfers are started.
        Read::queue().sync([&made] {
            made = new QNetworkAccessManager;
            made->setCookieJar(new ForgetfulCookieJar);
        });
        return made;
    }();
    return *manager;
}

} // namespace

platform::Queue& Read::queue()
{
    // Kept for the life of the process.
    static auto* shared = new std::shared_ptr<platform::Queue>(platform::Queue::serial(QStringLiteral("Read")));
    return **shared;
}

void Read::fetch(const std::optional<URLRequest>& request, const QHash<QByteArray, QByteArray>& headers,
                 Completion completion)
{
    if (!request) {
        completion({});
        return;
    }
    URLRequest prepared = *request;
    for (auto it = headers.begin(); it != headers.end(); ++it)
        prepared.setValue(it.key(), it.value());
    const QByteArray agent = NSURLSession::userAgent().toUtf8();
    QNetworkAccessManager& manager = session();
    queue().async([&manager, prepared, agent, completion = std::move(completion)]() mutable {
        Transfer::start(manager, prepared, agent, {}, [completion = std::move(completion)](Transfer::Result result) {
            completion({std::move(result.data), std::move(result.response), std::move(result.error)});
        });
    });
}

Read::Result Read::fetch(const std::optional<URLRequest>& request)
{
    if (!request)
        return {};
    // The completion runs on `queue()`, so waiting there would block the very work that ends the
    // wait.
    if (queue().isCurrent() || platform::Queue::main().isCurrent()) {
        return {std::nullopt, std::nullopt,
                URLError::loading(URLError::unknown, QStringLiteral("a blocking fetch must run on a worker queue"))};
    }
    Result result;
    QSemaphore done;
    // Capturing locals by reference works because `acquire` keeps this frame alive until the
    // completion has run. The result must be stored before `release`, or the waiting thread could
    // return it unfilled.
    fetch(request, {}, [&result, &done](Result fetched) {
        result = std::move(fetched);
        done.release();
    });
    done.acquire();
    return result;
}

} // namespace pantry
