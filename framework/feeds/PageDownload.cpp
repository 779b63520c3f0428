/*
 * Fetches a web page through Transfer, decodes its body strictly and keeps the last good result in
 * a single slot. html() first moves to the main queue, answers from that slot when the address
 * matches, and otherwise starts a transfer on the shared session with acceptsHead() as its filter.
 * The completion decodes the body with string(), fills the slot if nothing failed, and then calls
 * the handler. The session and the version texts are made on first use and kept.
 */
#include "framework/feeds/PageDownload.h"

#include "framework/feeds/Transfer.h"
#include "platform/dispatch/Queue.h"

#include <QCoreApplication>
#include <QNetworkAccessManager>
#include <QStringDecoder>
#include <QtWebEngineCore/qtwebenginecoreglobal.h>
#include <unicode/ucnv.h>

namespace pantry::NSURLSession {

namespace {

QString orDefaultVersion(const QString& version)
{
    return version.isEmpty() ? QStringLiteral("1.0") : version;
}

// Strict decoding with ICU: a byte sequence that is not valid in the encoding is a failure.
std::optional<QString> decodeWithICU(const QByteArray& data, const QString& charset)
{
    UErrorCode status = U_ZERO_ERROR;
    UConverter* converter = ucnv_open(charset.toLatin1().constData(), &status);
    if (U_FAILURE(status) || !converter)
        return std::nullopt;
    ucnv_setToUCallBack(converter, UCNV_TO_U_CALLBACK_STOP, nullptr, nullptr, nullptr, &status);
    // Room for two UTF-16 units per input byte and a few more: 10 bytes get 36 units. If that were
    // still too small, ICU would report an overflow, which counts as a failure below.
    QString text(data.size() * 2 + 16, Qt::Uninitialized);
    auto* target = reinterpret_cast<UChar*>(text.data());
    const char* source = data.constData();
    // The flush argument is true because this is the whole input, so a character cut off at the
    // end is an error too. ICU calls do nothing once status holds a failure, so one check after
    // closing covers both steps.
    ucnv_toUnicode(converter, &target, target + text.size(), &source, source + data.size(), nullptr, true, &status);
    ucnv_close(converter);
    if (U_FAILURE(status))
        return std::nullopt;
    text.truncate(target - reinterpret_cast<UChar*>(text.data()));
    return text;
}

std::optional<QString> decodeStrictly(const QByteArray& data, QStringConverter::Encoding encoding)
{
    QStringDecoder decoder(encoding, QStringConverter::Flag::Stateless);
    // decode() returns a lazy object, and the conversion to QString does the work. With auto here,
    // hasError() would be asked before anything was decoded.
    QString text = decoder.decode(data);
    if (decoder.hasError())
        return std::nullopt;
    return text;
}

std::optional<PageDownload::Page>& cache()
{
    static std::optional<PageDownload::Page> page;
    return page;
}

} // namespace

QString userAgentFor(const QString& webKitVersion, const QString& nimoVersion)
{
    return QStringLiteral("Mozilla/5.0 AppleWebKit/") + orDefaultVersion(webKitVersion) + QStringLiteral(" Nimo/") +
           orDefaultVersion(nimoVersion);
}

const QString& WebKitVersion()
{
    static const QString version = orDefaultVersion(QString::fromLatin1(qWebEngineChromiumVersion()));
    return version;
}

const QString& NimoVersion()
{
    // Read once, at the first call: an application version set after that does not reach the
    // User-Agent.
    static const QString version = orDefaultVersion(QCoreApplication::applicationVersion());
    return version;
}

const QString& userAgent()
{
    static const QString text = userAgentFor(WebKitVersion(), NimoVersion());
    return text;
}

namespace PageDownload {

std::optional<QString> string(const std::optional<QByteArray>& data, const std::optional<URLResponse>& response)
{
    if (!data)
        return std::nullopt;
    const QString charset = response ? response->textEncodingName.trimmed() : QString();
    if (charset.isEmpty())
        return decodeStrictly(*data, QStringConverter::Utf8);
    const QString name = charset.toLower();
    if (name == u"utf-8" || name == u"utf8")
        return decodeStrictly(*data, QStringConverter::Utf8);
    // Each Latin-1 byte maps to one character, so this branch cannot fail on content, unlike the
    // UTF-8 and ICU ones.
    if (name == u"iso-8859-1" || name == u"latin1" || name == u"iso_8859-1")
        return decodeStrictly(*data, QStringConverter::Latin1);
    return decodeWithICU(*data, charset);
}

bool acceptsHead(const URLResponse& response)
{
    const QString& type = response.mimeType;
    return type.startsWith(u"text/") || type.startsWith(u"application/xhtml") || type.startsWith(u"application/xml");
}

QNetworkAccessManager& pageSession()
{
    // Made on the main thread, so that every callback of a page download runs there.
    static QNetworkAccessManager* session = [] {
        auto* manager = new QNetworkAccessManager;
        // An object can be moved only from the thread it lives in, which is the calling one, as it
        // was made just above.
        if (auto* app = QCoreApplication::instance(); app && manager->thread() != app->thread())
            manager->moveToThread(app->thread());
        return manager;
    }();
    return *session;
}

std::optional<Page> lastPage()
{
    return cache();
}

void html(const QUrl& url, Handler handler)
{
    if (!platform::Queue::main().isCurrent()) {
        platform::Queue::main().async([url, handler = std::move(handler)]() mutable { html(url, std::move(handler)); });
        return;
    }
    if (const auto& page = cache(); page && page->url == url) {
        handler(page->text, page->response, std::nullopt);
        return;
    }
    Transfer::start(pageSession(), URLRequest(url), userAgent().toUtf8(), acceptsHead,
                    [url, handler = std::move(handler)](Transfer::Result result) {
                        std::optional<QString> text;
                        if (!result.error || result.error->code != URLError::badServerResponse)
                            text = string(result.data, result.response);
                        // Stored before the handler runs, so lastPage() already gives this page
                        // inside it. The text is copied here because the next line moves it away.
                        if (text && result.response && !result.error)
                            cache() = Page{url, *result.response, *text};
                        handler(std::move(text), std::move(result.response), std::move(result.error));
                    });
}

} // namespace PageDownload

} // namespace pantry::NSURLSession
