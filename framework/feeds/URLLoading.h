#pragma once

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>
#include <QUrl>
#include <optional>

namespace pantry {

using HeaderFields = QList<QPair<QByteArray, QByteArray>>;

// One request of the two download sessions.
struct URLRequest {
    QUrl url;
    // Longest quiet spell of a transfer; the whole transfer may take twice as long.
    double timeoutInterval = 60;
    HeaderFields headerFields;

    URLRequest() = default;
    explicit URLRequest(QUrl address, double timeout = 60) : url(std::move(address)), timeoutInterval(timeout) { }

    // Adds a value; a name given twice keeps both values, joined by a comma.
    void addValue(const QByteArray& name, const QByteArray& value);
    // Replaces every value of the name (compared without regard to case).
    void setValue(const QByteArray& name, const QByteArray& value);
    std::optional<QByteArray> value(const QByteArray& name) const;
};

// The head of a reply.
struct URLResponse {
    QUrl url;                 // the final address, after redirects
    int statusCode = 0;       // 0 for a reply that is not HTTP
    QString mimeType;         // lower case, without parameters
    QString textEncodingName; // the charset parameter of the content type, as sent
    HeaderFields headerFields;

    bool isHTTP() const { return statusCode > 0; }
    std::optional<QByteArray> value(const QByteArray& name) const;
};

// A failure of a download or of the reading of what it brought.
struct URLError {
    static inline const QString loadingDomain = QStringLiteral("URLLoading");
    static inline const QString xmlDomain = QStringLiteral("XMLParser");
    static inline const QString jsonDomain = QStringLiteral("JSONDecoding");

    // Codes of the loading domain.
    enum Code : int {
        unknown = -1,
        cancelled = -999,
        badURL = -1000,
        timedOut = -1001,
        unsupportedURL = -1002,
        cannotFindHost = -1003,
        cannotConnectToHost = -1004,
        networkConnectionLost = -1005,
        httpTooManyRedirects = -1007,
        badServerResponse = -1011,
        dataLengthExceedsMaximum = -1103,
    };

    QString domain = loadingDomain;
    int code = unknown;
    QString message;

    bool isLoadingError() const { return domain == loadingDomain; }
    static URLError loading(int code, QString message) { return {loadingDomain, code, std::move(message)}; }
};

// The sessions fetch only web addresses.
bool isWebURL(const QUrl& url);

} // namespace pantry
