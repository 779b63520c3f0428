#pragma once

#include "framework/feeds/URLLoading.h"

#include <functional>
#include <optional>

class QNetworkAccessManager;

namespace pantry {

// The framework's page download: the system's User-Agent and one shared page session whose
// callbacks run on the main queue.
namespace NSURLSession {

// "Mozilla/5.0 AppleWebKit/" + WebKitVersion + " Nimo/" + NimoVersion, made once.
const QString& userAgent();
// The web engine's build version; "1.0" when it has none.
const QString& WebKitVersion();
// The application's version; "1.0" when it has none.
const QString& NimoVersion();
// The User-Agent text for given versions, each falling back to "1.0" when empty.
QString userAgentFor(const QString& webKitVersion, const QString& nimoVersion);

namespace PageDownload {

using Handler = std::function<void(std::optional<QString> text, std::optional<URLResponse> response,
                                   std::optional<URLError> error)>;

struct Page {
    QUrl url; // the address asked for, not the one redirects led to
    URLResponse response;
    QString text;
};

// The body decoded with the charset that the response names, else UTF-8; none when there is
// no body or it does not decode in that one encoding.
std::optional<QString> string(const std::optional<QByteArray>& data, const std::optional<URLResponse>& response);

// Whether a page download takes a reply of this type: "text/", "application/xhtml" and
// "application/xml" types only.
bool acceptsHead(const URLResponse& response);

// Downloads one web page on the main queue. The handler is called exactly once: at once,
// inside this call, when the page is the one downloaded last; otherwise later on the main
// queue. Only http and https addresses are fetched; an HTTP error status, a body that is not
// text, one over the size cap and a time-out are failures with an error and no text.
// Called on the main queue.
void html(const QUrl& url, Handler handler);

// The one-page cache: the last page that downloaded and decoded cleanly.
std::optional<Page> lastPage();

// The page session (lives on the main thread).
QNetworkAccessManager& pageSession();

} // namespace PageDownload

} // namespace NSURLSession

} // namespace pantry
