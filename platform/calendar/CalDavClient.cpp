/*
 * Turns each WebDAV or CalDAV call into one HTTP exchange that ends before the call returns, and
 * turns the multistatus XML of the answer into plain structs. The requests pass through send(),
 * which resolves the href, refuses another origin before the password is attached, waits in a
 * local event loop and maps failures to the error codes. A caller starts with calendarHome(),
 * passes the result to collections(), and then works with the hrefs found there. The parsing
 * helpers share one reader: each leaves it on the end tag of the element it was given, which the
 * loops around it depend on.
 */
#include "platform/calendar/CalDavClient.h"

#include <QBuffer>
#include <QEventLoop>
#include <QHostAddress>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QTimer>
#include <QXmlStreamReader>

namespace platform {

namespace {

// The namespaces serve as prefixes of the keys in DavResponse::text, with nothing in between: dav
// + "getetag" is looked up as "DAV:getetag".
const QString dav = QStringLiteral("DAV:");
const QString caldav = QStringLiteral("urn:ietf:params:xml:ns:caldav");
const QString calendarServer = QStringLiteral("http://calendarserver.org/ns/");
const QString apple = QStringLiteral("http://apple.com/ns/ical/");
// Counts from the start of a request to its end, however steadily data arrives, because the timer
// is started once and not renewed.
constexpr int requestTimeoutMs = 30000;
// A response larger than this is not a calendar of a recipe manager's user.
constexpr qint64 responseLimit = 256LL * 1024 * 1024;

// One <response> of a multistatus answer, with the properties its successful propstats hold.
struct DavResponse {
    // Percent-decoded by parseMultistatus(), so it has to be encoded again before it goes into a
    // request.
    QString href;
    // Stays 200 when the response carries only propstats; a status of its own, such as the 404 of
    // a removed member, replaces it.
    int status = 200;
    QHash<QString, QString> text;
    QStringList resourceTypes;
    QStringList components;
    QStringList privileges;
    // Tells an empty privilege set from a server that reports none: the first makes a collection
    // read-only, the second leaves it writable.
    bool hasPrivileges = false;
};

// Takes the second word: "HTTP/1.1 404 Not Found" gives 404. A line with fewer than two words or
// without a number there gives 0, which no caller counts as success.
int statusCode(const QString& line)
{
    const QStringList parts = line.split(u' ', Qt::SkipEmptyParts);
    return parts.size() >= 2 ? parts[1].toInt() : 0;
}

// Built from the namespace and not the prefix, so D:href and d:href give the same key when both
// prefixes stand for DAV:.
QString key(const QXmlStreamReader& xml)
{
    return xml.namespaceUri().toString() + xml.name().toString();
}

// The names of the child elements of the current element (or a child's attribute).
QStringList childNames(QXmlStreamReader& xml, const char* attribute = nullptr)
{
    // The reader stands on the start tag of the parent, which is depth 1. Only elements opened at
    // that depth are named; deeper ones just move the depth, and the loop ends on the parent's own
    // end tag.
    QStringList names;
    int depth = 1;
    while (depth > 0 && !xml.atEnd()) {
        xml.readNext();
        if (xml.isStartElement()) {
            if (depth == 1)
                names.append(attribute ? xml.attributes().value(QString::fromLatin1(attribute)).toString()
                                       : xml.name().toString());
            ++depth;
        } else if (xml.isEndElement()) {
            --depth;
        }
    }
    return names;
}

// The text of an element, or of the href inside it.
QString innerText(QXmlStreamReader& xml)
{
    // Text is gathered at every depth, so a plain value and one wrapped in an href read alike.
    // Trimming removes the line breaks and indentation around a nested href.
    QString text;
    int depth = 1;
    while (depth > 0 && !xml.atEnd()) {
        xml.readNext();
        if (xml.isStartElement())
            ++depth;
        else if (xml.isEndElement())
            --depth;
        else if (xml.isCharacters())
            text += xml.text();
    }
    return text.trimmed();
}

// Each branch has to consume its element up to the end tag; otherwise readNextStartElement() would
// go on inside it and take its children for properties.
void readProp(QXmlStreamReader& xml, DavResponse& into)
{
    while (xml.readNextStartElement()) {
        const QString name = key(xml);
        if (name == dav + QStringLiteral("resourcetype")) {
            into.resourceTypes = childNames(xml);
        } else if (name == caldav + QStringLiteral("supported-calendar-component-set")) {
            into.components = childNames(xml, "name");
        } else if (name == dav + QStringLiteral("current-user-privilege-set")) {
            into.hasPrivileges = true;
            // Every privilege element wraps its name in a child: <privilege><write/></privilege>
            // adds "write" to the list.
            while (xml.readNextStartElement()) {
                if (xml.name() == u"privilege")
                    into.privileges += childNames(xml);
                else
                    xml.skipCurrentElement();
            }
        } else if (name == caldav + QStringLiteral("calendar-data")) {
            // Kept untrimmed, unlike the other values, because this text is the calendar resource
            // itself and is later stored as the base for merging.
            into.text.insert(name, xml.readElementText(QXmlStreamReader::IncludeChildElements));
        } else {
            into.text.insert(name, innerText(xml));
        }
    }
}

// Looks for response elements at any depth and fills one entry for each. A body that is empty or
// not XML gives an empty list rather than an error, so callers must cope with missing entries.
QList<DavResponse> parseMultistatus(const QByteArray& body)
{
    QList<DavResponse> responses;
    QXmlStreamReader xml(body);
    while (!xml.atEnd()) {
        xml.readNext();
        if (!xml.isStartElement() || key(xml) != dav + QStringLiteral("response"))
            continue;
        DavResponse response;
        while (xml.readNextStartElement()) {
            const QString name = key(xml);
            if (name == dav + QStringLiteral("href")) {
                // "/cal/My%20Items/" becomes "/cal/My Items/". The decoded form is what the store
                // keeps as its key for collections and items.
                response.href = QUrl::fromPercentEncoding(xml.readElementText().trimmed().toUtf8());
            } else if (name == dav + QStringLiteral("status")) {
                response.status = statusCode(xml.readElementText());
            } else if (name == dav + QStringLiteral("propstat")) {
                // The properties are collected apart because their status can follow them. With
                // displayname under a 200 and getctag under a 404, only displayname reaches the
                // response, and a lookup of getctag gives an empty string.
                DavResponse found;
                int status = 200;
                while (xml.readNextStartElement()) {
                    if (key(xml) == dav + QStringLiteral("prop"))
                        readProp(xml, found);
                    else if (key(xml) == dav + QStringLiteral("status"))
                        status = statusCode(xml.readElementText());
                    else
                        xml.skipCurrentElement();
                }
                if (status / 100 == 2) {
                    response.text.insert(found.text);
                    response.resourceTypes += found.resourceTypes;
                    response.components += found.components;
                    response.privileges += found.privileges;
                    response.hasPrivileges = response.hasPrivileges || found.hasPrivileges;
                }
            } else {
                xml.skipCurrentElement();
            }
        }
        responses.append(std::move(response));
    }
    return responses;
}

// Replaces <, >, & and the double quote, so a title or token can stand as the text of an XML
// element.
QByteArray escaped(const QString& text)
{
    return text.toHtmlEscaped().toUtf8();
}

QByteArray multigetBody(const QStringList& hrefs)
{
    QByteArray body = "<?xml version=\"1.0\" encoding=\"utf-8\"?>"
                      "<C:calendar-multiget xmlns:D=\"DAV:\" xmlns:C=\"urn:ietf:params:xml:ns:caldav\">"
                      "<D:prop><D:getetag/><C:calendar-data/></D:prop>";
    // Encodes first and escapes second: the space in "/cal/My Items/a.ics" becomes %20, while an
    // ampersand, which a URL path may hold, still needs escaping for XML.
    for (const QString& href : hrefs)
        body += "<D:href>" + escaped(QString::fromUtf8(QUrl(href).toEncoded())) + "</D:href>";
    return body + "</C:calendar-multiget>";
}

} // namespace

CalDavClient::CalDavClient(QUrl server, QString user, QString password)
    : server_(std::move(server)), network_(std::make_unique<QNetworkAccessManager>())
{
    // Built once and sent with each request from the start, without waiting for the server to ask.
    // The text is UTF-8 before base64, so letters outside ASCII are kept.
    authorization_ = "Basic " + (user + u':' + password).toUtf8().toBase64();
}

CalDavClient::~CalDavClient() = default;

// An empty href stands for the account's own address. An absolute path replaces the path of that
// address, and a full URL replaces the host too, which is why send() checks the origin of the
// result.
QUrl CalDavClient::resolve(const QString& href) const
{
    return href.isEmpty() ? server_ : server_.resolved(QUrl(href));
}

bool CalDavClient::isLoopback(const QUrl& url)
{
    const QString host = url.host();
    return host == u"localhost" || QHostAddress(host).isLoopback();
}

// The account's password goes only where the user sent it: the scheme, host and port of the
// account's address. A server that names another host in an href would otherwise receive it.
bool CalDavClient::sameOrigin(const QUrl& url) const
{
    const int defaultPort = url.scheme() == u"https" ? 443 : 80;
    // The last condition also refuses the account's own origin when it uses plain http and is not
    // on this machine.
    return url.scheme() == server_.scheme() && url.host().compare(server_.host(), Qt::CaseInsensitive) == 0 &&
           url.port(defaultPort) == server_.port(server_.scheme() == u"https" ? 443 : 80) &&
           (url.scheme() == u"https" || isLoopback(url));
}

// Waits in an event loop of its own, so other Qt events of the thread are delivered meanwhile. The
// error code tells callers what they can recover from; a status without a special meaning gives an
// error with its message only.
Result<CalDavClient::Reply> CalDavClient::send(const QByteArray& verb, const QString& href, const QByteArray& body,
                                               const QList<QPair<QByteArray, QByteArray>>& headers)
{
    const QUrl target = resolve(href);
    if (!sameOrigin(target))
        return Error{QStringLiteral("The calendar server named an address elsewhere (%1); nothing was sent there.")
                         .arg(target.toString(QUrl::RemoveUserInfo | QUrl::RemovePath | QUrl::RemoveQuery)),
                     otherOrigin};
    QNetworkRequest request(target);
    request.setRawHeader("Authorization", authorization_);
    // Qt follows a redirect by itself only while scheme, host and port stay the same, and reports
    // InsecureRedirectError for others. The Authorization header therefore stays within the origin
    // checked above.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::SameOriginRedirectPolicy);
    // GET and DELETE have no body and get no content type. A body counts as calendar text only if
    // BEGIN:VCALENDAR are its very first characters.
    if (!body.isEmpty())
        request.setHeader(QNetworkRequest::ContentTypeHeader,
                          body.startsWith("BEGIN:VCALENDAR") ? QByteArrayLiteral("text/calendar; charset=utf-8")
                                                             : QByteArrayLiteral("application/xml; charset=utf-8"));
    for (const auto& [name, value] : headers)
        request.setRawHeader(name, value);
    // The request reads from this buffer while it runs, so the buffer has to stay open until the
    // reply has finished; the loop below waits for that.
    QBuffer payload;
    payload.setData(body);
    payload.open(QIODevice::ReadOnly);
    QNetworkReply* reply = network_->sendCustomRequest(request, verb, &payload);
    QEventLoop loop;
    QTimer timeout;
    timeout.setSingleShot(true);
    // abort() makes the reply emit finished, so the time limit and the size limit both end the
    // wait through the same connection to quit().
    QObject::connect(&timeout, &QTimer::timeout, reply, &QNetworkReply::abort);
    QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    QObject::connect(reply, &QNetworkReply::downloadProgress, reply, [reply](qint64 received, qint64) {
        if (received > responseLimit)
            reply->abort();
    });
    timeout.start(requestTimeoutMs);
    // A reply that has already finished emits no second signal, and the loop would then wait
    // forever.
    if (!reply->isFinished())
        loop.exec();
    // Deletes the reply on each way out below, through the event loop, as Qt asks for replies.
    std::unique_ptr<QNetworkReply, void (*)(QNetworkReply*)> owner(reply, [](QNetworkReply* r) { r->deleteLater(); });
    // Tested before the status, because the redirect answer may carry a 3xx of its own and would
    // end in the general error, losing the otherOrigin code.
    if (reply->error() == QNetworkReply::InsecureRedirectError)
        return Error{QStringLiteral("The calendar server sent the request elsewhere; it was not followed."),
                     otherOrigin};
    Reply answer;
    // Stays 0 when no HTTP answer arrived, for instance when the name lookup or the connection
    // failed or time ran out first.
    answer.status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    if (answer.status == 0)
        return Error{QStringLiteral("The calendar server cannot be reached: ") + reply->errorString(), unreachable};
    answer.body = reply->readAll();
    answer.etag = QString::fromUtf8(reply->rawHeader("ETag"));
    if (answer.status == 401 || answer.status == 403)
        return Error{QStringLiteral("The calendar server refused the user name or password."), unauthorized};
    if (answer.status == 412)
        return Error{QStringLiteral("The item changed on the server."), preconditionFailed};
    if (answer.status == 404 || answer.status == 410)
        return Error{QStringLiteral("The server does not have ") + href, notFound};
    if (answer.status / 100 != 2)
        return Error{QStringLiteral("The calendar server answered %1 to %2 %3")
                         .arg(answer.status)
                         .arg(QString::fromLatin1(verb), href)};
    return answer;
}

// Takes two steps: the account's address names the user's principal, and the principal names the
// calendar home. Depth 0 keeps each question to that one resource.
Result<QString> CalDavClient::calendarHome()
{
    static const QByteArray principalQuery =
        "<?xml version=\"1.0\" encoding=\"utf-8\"?>"
        "<D:propfind xmlns:D=\"DAV:\"><D:prop><D:current-user-principal/></D:prop></D:propfind>";
    auto principal = send("PROPFIND", {}, principalQuery, {{"Depth", "0"}});
    if (!principal)
        return principal.error();
    // value(0) on an empty list gives a default response, so an answer without the property ends
    // as an empty href and not as a failure.
    QString principalHref =
        parseMultistatus(principal->body).value(0).text.value(dav + QStringLiteral("current-user-principal"));
    // Without a named principal, the path of the account's address is asked for the home instead.
    if (principalHref.isEmpty())
        principalHref = server_.path();
    static const QByteArray homeQuery = "<?xml version=\"1.0\" encoding=\"utf-8\"?>"
                                        "<D:propfind xmlns:D=\"DAV:\" xmlns:C=\"urn:ietf:params:xml:ns:caldav\">"
                                        "<D:prop><C:calendar-home-set/></D:prop></D:propfind>";
    auto home = send("PROPFIND", principalHref, homeQuery, {{"Depth", "0"}});
    if (!home)
        return home.error();
    const QString href = parseMultistatus(home->body).value(0).text.value(caldav + QStringLiteral("calendar-home-set"));
    if (href.isEmpty())
        return Error{QStringLiteral("The server names no calendars for this user.")};
    // The slash matters because CalDavStore::creating() appends the name of a new calendar
    // directly: "/cal/ann" has to become "/cal/ann/".
    return href.endsWith(u'/') ? href : href + u'/';
}

Result<QList<CalDavClient::Collection>> CalDavClient::collections(const QString& home)
{
    static const QByteArray query =
        "<?xml version=\"1.0\" encoding=\"utf-8\"?>"
        "<D:propfind xmlns:D=\"DAV:\" xmlns:C=\"urn:ietf:params:xml:ns:caldav\" xmlns:CS=\"http://calendarserver.org/ns/\""
        " xmlns:A=\"http://apple.com/ns/ical/\"><D:prop><D:resourcetype/><D:displayname/><D:sync-token/><CS:getctag/>"
        "<C:supported-calendar-component-set/><D:current-user-privilege-set/><A:calendar-color/></D:prop></D:propfind>";
    auto answer = send("PROPFIND", home, query, {{"Depth", "1"}});
    if (!answer)
        return answer.error();
    QList<Collection> found;
    for (const DavResponse& response : parseMultistatus(answer->body)) {
        // Depth 1 also returns the home itself and other kinds of collection; only those typed as
        // calendars go on.
        if (!response.resourceTypes.contains(QStringLiteral("calendar")))
            continue;
        Collection collection;
        collection.href = response.href;
        collection.displayName = response.text.value(dav + QStringLiteral("displayname"));
        // Servers may send an alpha value at the end, as in "#FF2968FF". QColor would read eight
        // digits with alpha first, so only "#FF2968" is passed.
        collection.color = QColor(response.text.value(apple + QStringLiteral("calendar-color")).left(7));
        collection.syncToken = response.text.value(dav + QStringLiteral("sync-token"));
        collection.ctag = response.text.value(calendarServer + QStringLiteral("getctag"));
        // A server that does not state the component set leaves both flags at their default of
        // true.
        if (!response.components.isEmpty()) {
            collection.events = response.components.contains(QStringLiteral("VEVENT"));
            collection.todos = response.components.contains(QStringLiteral("VTODO"));
        }
        if (response.hasPrivileges) {
            const QStringList& p = response.privileges;
            collection.writable = p.contains(QStringLiteral("all")) || p.contains(QStringLiteral("write")) ||
                                  p.contains(QStringLiteral("write-content"));
        }
        found.append(std::move(collection));
    }
    return found;
}

Result<CalDavClient::Changes> CalDavClient::changesSince(const QString& collection, const QString& syncToken)
{
    // An empty token asks for the whole collection as if nothing were known yet. Level 1 covers
    // its direct members only.
    const QByteArray body =
        "<?xml version=\"1.0\" encoding=\"utf-8\"?>"
        "<D:sync-collection xmlns:D=\"DAV:\"><D:sync-token>" +
        escaped(syncToken) +
        "</D:sync-token><D:sync-level>1</D:sync-level><D:prop><D:getetag/></D:prop></D:sync-collection>";
    auto answer = send("REPORT", collection, body);
    if (!answer) {
        // A token the server no longer knows is refused with a precondition of its own.
        if (answer.error().code == 0 || answer.error().code == notFound)
            return Error{answer.error().message, invalidSyncToken};
        return answer.error();
    }
    Changes changes;
    // The new token is a child of the multistatus and not of a response, so it takes a pass of its
    // own. It stays empty when the server sends none, and the caller then keeps the token it had.
    QXmlStreamReader token(answer->body);
    while (!token.atEnd()) {
        token.readNext();
        if (token.isStartElement() && key(token) == dav + QStringLiteral("sync-token") && token.namespaceUri() == dav) {
            const QString value = token.readElementText().trimmed();
            if (!value.isEmpty())
                changes.syncToken = value;
        }
    }
    const QString self = resolve(collection).path();
    for (const DavResponse& response : parseMultistatus(answer->body)) {
        if (resolve(response.href).path() == self)
            continue;
        if (response.status == 404)
            changes.removed.append(response.href);
        else
            changes.changed.append(Member{response.href, response.text.value(dav + QStringLiteral("getetag"))});
    }
    return changes;
}

// Lists hrefs and ETags without the items themselves, for servers that offer no sync token. The
// collection itself and any nested collections are left out.
Result<QList<CalDavClient::Member>> CalDavClient::members(const QString& collection)
{
    static const QByteArray query =
        "<?xml version=\"1.0\" encoding=\"utf-8\"?>"
        "<D:propfind xmlns:D=\"DAV:\"><D:prop><D:getetag/><D:resourcetype/></D:prop></D:propfind>";
    auto answer = send("PROPFIND", collection, query, {{"Depth", "1"}});
    if (!answer)
        return answer.error();
    const QString self = resolve(collection).path();
    QList<Member> found;
    for (const DavResponse& response : parseMultistatus(answer->body))
        if (resolve(response.href).path() != self && !response.resourceTypes.contains(QStringLiteral("collection")))
            found.append(Member{response.href, response.text.value(dav + QStringLiteral("getetag"))});
    return found;
}

// Can return fewer resources than were asked for: an href that vanished meanwhile comes back with
// an error status or without calendar data and is passed over.
Result<QList<CalDavClient::Resource>> CalDavClient::resources(const QString& collection, const QStringList& hrefs)
{
    auto answer = send("REPORT", collection, multigetBody(hrefs), {{"Depth", "1"}});
    if (!answer)
        return answer.error();
    QList<Resource> found;
    for (const DavResponse& response : parseMultistatus(answer->body)) {
        if (response.status / 100 != 2 || !response.text.contains(caldav + QStringLiteral("calendar-data")))
            continue;
        found.append(Resource{response.href, response.text.value(dav + QStringLiteral("getetag")),
                              response.text.value(caldav + QStringLiteral("calendar-data")).toUtf8()});
    }
    return found;
}

// Reads one item with a plain GET, so the ETag comes from the header and not from XML. The store
// uses it after a failed precondition, to see what the server holds now.
Result<CalDavClient::Resource> CalDavClient::resource(const QString& href)
{
    auto answer = send("GET", href, {});
    if (!answer)
        return answer.error();
    return Resource{href, answer->etag, answer->body};
}

// If-None-Match with * makes the server refuse when anything exists at the href, and If-Match when
// the version differs. Both refusals arrive as preconditionFailed.
Result<QString> CalDavClient::put(const QString& href, const QByteArray& data, const QString& etag)
{
    QList<QPair<QByteArray, QByteArray>> headers;
    if (etag.isEmpty())
        headers.append(qMakePair(QByteArray("If-None-Match"), QByteArray("*")));
    else
        headers.append(qMakePair(QByteArray("If-Match"), etag.toUtf8()));
    auto answer = send("PUT", href, data, headers);
    if (!answer)
        return answer.error();
    return answer->etag;
}

// With an empty ETag no condition is sent, and whatever version the server holds is deleted.
Result<void> CalDavClient::remove(const QString& href, const QString& etag)
{
    QList<QPair<QByteArray, QByteArray>> headers;
    if (!etag.isEmpty())
        headers.append(qMakePair(QByteArray("If-Match"), etag.toUtf8()));
    auto answer = send("DELETE", href, {}, headers);
    if (!answer)
        return answer.error();
    return {};
}

// The new calendar takes either to-dos or events, not both. The address is chosen by the caller,
// and the colour goes out as six digits without alpha, such as "#FF2968".
Result<void> CalDavClient::makeCalendar(const QString& href, const QString& title, const QColor& color, bool todos)
{
    const QByteArray body =
        "<?xml version=\"1.0\" encoding=\"utf-8\"?>"
        "<C:mkcalendar xmlns:D=\"DAV:\" xmlns:C=\"urn:ietf:params:xml:ns:caldav\""
        " xmlns:A=\"http://apple.com/ns/ical/\"><D:set><D:prop><D:displayname>" +
        escaped(title) + "</D:displayname><A:calendar-color>" + color.name(QColor::HexRgb).toUpper().toUtf8() +
        "</A:calendar-color><C:supported-calendar-component-set><C:comp name=\"" + (todos ? "VTODO" : "VEVENT") +
        "\"/></C:supported-calendar-component-set></D:prop></D:set></C:mkcalendar>";
    auto answer = send("MKCALENDAR", href, body);
    if (!answer)
        return answer.error();
    return {};
}

} // namespace platform
