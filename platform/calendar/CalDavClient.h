#pragma once

#include "platform/result/Result.h"

#include <QByteArray>
#include <QColor>
#include <QHash>
#include <QList>
#include <QString>
#include <QUrl>
#include <memory>

class QNetworkAccessManager;

namespace platform {

// The WebDAV and CalDAV requests of a calendar account (RFC 4791, RFC 6578), answered in
// full before each call returns. Use it on one thread that runs Qt events (a serial queue).
class CalDavClient {
public:
    // Error codes.
    static constexpr int unreachable = 1;
    static constexpr int unauthorized = 2;
    static constexpr int preconditionFailed = 3;
    static constexpr int invalidSyncToken = 4;
    static constexpr int notFound = 5;
    // The server named, or redirected to, an address of another origin (or plain http away
    // from this machine): nothing was sent there.
    static constexpr int otherOrigin = 6;

    // Whether a server is on this machine, the only place plain http may carry a password.
    static bool isLoopback(const QUrl& url);

    struct Collection {
        QString href;
        QString displayName;
        QColor color;
        bool events = true;
        bool todos = true;
        bool writable = true;
        QString syncToken; // empty when the server keeps none
        QString ctag;
    };
    struct Member {
        QString href;
        QString etag;
    };
    struct Changes {
        QList<Member> changed;
        QStringList removed;
        QString syncToken;
    };
    struct Resource {
        QString href;
        QString etag;
        QByteArray data;
    };

    CalDavClient(QUrl server, QString user, QString password);
    ~CalDavClient();
    CalDavClient(const CalDavClient&) = delete;
    CalDavClient& operator=(const CalDavClient&) = delete;

    // The collection that holds the user's calendars.
    Result<QString> calendarHome();
    Result<QList<Collection>> collections(const QString& home);
    Result<Changes> changesSince(const QString& collection, const QString& syncToken);
    Result<QList<Member>> members(const QString& collection);
    Result<QList<Resource>> resources(const QString& collection, const QStringList& hrefs);
    Result<Resource> resource(const QString& href);
    // The new ETag (empty when the server sends none). With an ETag the server must still hold
    // that version; without one the resource must not exist yet.
    Result<QString> put(const QString& href, const QByteArray& data, const QString& etag);
    Result<void> remove(const QString& href, const QString& etag);
    Result<void> makeCalendar(const QString& href, const QString& title, const QColor& color, bool todos);

private:
    struct Reply {
        int status = 0;
        QByteArray body;
        QString etag;
    };
    Result<Reply> send(const QByteArray& verb, const QString& href, const QByteArray& body,
                       const QList<QPair<QByteArray, QByteArray>>& headers = {});
    QUrl resolve(const QString& href) const;
    bool sameOrigin(const QUrl& url) const;

    QUrl server_;
    QByteArray authorization_;
    std::unique_ptr<QNetworkAccessManager> network_;
};

} // namespace platform
