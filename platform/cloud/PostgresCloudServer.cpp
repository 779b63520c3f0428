#include "platform/cloud/PostgresCloudServer.h"

#include "platform/cloud/MeteredLine.h"
#include "platform/cloud/ServerAddress.h"

#include "platform/json/Json.h"
#include "platform/log/Categories.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QElapsedTimer>
#include <QRegularExpression>
#include <chrono>
#include <cmath>
#include <cstring>
#include <limits>
#include <map>
#include <memory>
#include <numeric>
#include <libpq-fe.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

namespace platform {

namespace {

constexpr double kFirstReconnectSeconds = 0.5;
constexpr double kLongestReconnectSeconds = 30.0;
// Notifications that arrive together are told as one, and the client is woken at once as long
// as it was not woken more than kWakeBurst times lately, then at most kWakesPerSecond times a
// second: edits made one after another reach it without delay, while a flood of
// notifications costs a bounded number of fetches, however many there are.
constexpr double kWakeBurst = 50;
constexpr double kWakesPerSecond = 20;
// How much longer than a statement's bound its answer may take to come: a server ends a
// statement at its bound and tells so, and a small answer then takes a moment on the line.
constexpr double kAnswerShareOfBound = 1.5;
// Pictures go in pieces ahead of the save that uses them, each as large as the line carries in
// a share of a statement's bound (LinePace), at most what the server takes in one piece.
constexpr qsizetype kLargestPieceBytes = 1024 * 1024;
// How long a read waits before it looks again for bytes that TLS holds and no poll tells of.
constexpr int kReadPollMilliseconds = 100;
// A statement cut for time with some of it still to go, or some of its answer come, after
// nothing went to the server or came from it for this share of its bound met a line that stood
// still, not one too slow for its size: a slow line carries something every moment. (One whose
// every byte the other side took, and of whose answer nothing came, may have met a slow line
// beyond that side, which takes what fits in its buffers at once.)
constexpr double kStallShare = 1.0 / 3;
// A statement that sends records of this many bytes leaves its server session holding many
// times as much memory once it is done (some fifty times, past 128 MB from 3 MB on), which the
// server keeps for the session: the desktop opens a fresh one after it, as the watcher ends a
// session that keeps more than 128 MB.
constexpr qsizetype kFreshSessionBytes = 1024 * 1024;
// What an answer holds beside the rows' values: its description, the rows' frames, its end.
constexpr qint64 kAnswerFrameBytes = 64 * 1024;
constexpr qint64 kRowFrameBytes = 256;
// Over TLS the socket holds an answer as records, each with a header and a tag of its own, so
// that an answer takes more bytes there than libpq hands over. The server writes records of
// 8 KB, which take at most a thirty-second more on the line (as records of 2 KB would with
// 64 bytes each), and a few smaller ones where its writes end.
constexpr qint64 kTlsRecordShare = 32;
constexpr qint64 kTlsEndsBytes = 16 * 1024;
// A record's fields as the server writes them out, with a space after each colon and comma:
// at most half as long again as the JSON text a desktop sends, which is at most
// maxRecordBytes. A page of changes stops once it holds maxBatchBytes, so it holds at most that
// and the record that crossed it.
constexpr qint64 kRecordAnswerBytes = CloudServer::maxRecordBytes * 3 / 2 + kRowFrameBytes + 1024;
constexpr qint64 kPageBytes = CloudServer::maxBatchBytes + kRecordAnswerBytes + kAnswerFrameBytes;
// What a notification of a change takes on the line at most: its channel, and a payload the
// server keeps below 8,000 bytes, over TLS too.
constexpr qint64 kNotificationBytes = 64 * 1024;
// What a login may take on the line after its TLS handshake, the server's parameters
// included: a server that sends more before the connection is ready (a notice, a parameter's
// status or an error of any declared length) is cut off before libpq holds more of it.
constexpr qint64 kLoginBytes = 32 * 1024;
// What the TLS handshake may take on the line, bounded apart: an honest server's certificate
// chain and the authorities it names when it asks for a client's certificate grow with its
// administrator's files (a few hundred authorities take tens of KB). The TLS library takes
// each of the two messages up to 100 KB, and the rest of an honest handshake is a few KB, so
// no server it lets in sends more; one that makes it read on (a message in records of a byte
// each) is cut off here, with what libpq holds still small.
constexpr qint64 kHandshakeBytes = 256 * 1024;
// How long a login may take when the address sets no bound of its own (libpq's
// connect_timeout): a server that keeps the line open without letting the desktop in is cut
// off all the same.
constexpr int kLoginSeconds = 10;
// How much of a notice the log keeps: a server decides how long its notices are.
constexpr qsizetype kNoticeBytes = 256;
// Rows of numbers and flags (a status, a change number), and rows of a few names (an account,
// a zone, an invitation's token): the bytes of their values.
constexpr qint64 kNumbersRowBytes = 256;
constexpr qint64 kNamesRowBytes = 4096;
// The zones a user takes part in, and the participants of one zone, that the desktop reads.
constexpr int kMostZones = 1000;
constexpr int kMostParticipants = 1000;
// Times one picture starts again where the server has it (after a piece that took too long,
// or when the server holds less of it than was sent) before the save gives up on it.
constexpr int kPictureRestarts = 8;
// How many times its size a picture may cost the line before a server that keeps asking for
// it again is taken for one that lies.
constexpr qint64 kMostSentPerPicture = 3;

const QString dateKey = QStringLiteral("$date");
const QString dataKey = QStringLiteral("$data");
// Text holding U+0000, which jsonb cannot store: the pieces between those characters.
const QString piecesKey = QStringLiteral("$pieces");

// Records are read under the caps of every JSON document of the program: a record nested
// deeper than a recipe's fields ever are is refused, not read as an empty one.
const json::Limits recordLimits{};

QJsonValue toJson(const QString& text)
{
    if (!text.contains(QChar(0)))
        return text;
    return QJsonObject{{piecesKey, QJsonArray::fromStringList(text.split(QChar(0)))}};
}

QJsonValue toJson(const QVariant& value)
{
    switch (value.typeId()) {
    case QMetaType::UnknownType:
    case QMetaType::Nullptr:
        return QJsonValue::Null;
    case QMetaType::Bool:
        return value.toBool();
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::Short:
    case QMetaType::UShort:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
        return QJsonValue(value.toLongLong());
    case QMetaType::Double:
    case QMetaType::Float:
        return value.toDouble();
    case QMetaType::QDateTime:
        return QJsonObject{{dateKey, QJsonValue(value.toDateTime().toMSecsSinceEpoch())}};
    case QMetaType::QByteArray:
        return QJsonObject{{dataKey, QString::fromLatin1(value.toByteArray().toBase64())}};
    case QMetaType::QStringList: {
        QJsonArray list;
        for (const QString& item : value.toStringList())
            list.append(toJson(item));
        return list;
    }
    case QMetaType::QVariantMap: {
        QJsonObject object;
        const QVariantMap map = value.toMap();
        for (auto it = map.cbegin(); it != map.cend(); ++it)
            object.insert(it.key(), toJson(it.value()));
        return object;
    }
    default:
        return value.isNull() ? QJsonValue(QJsonValue::Null) : toJson(value.toString());
    }
}

// An object as the values it stands for: a date, bytes, text with U+0000, or a map.
QVariant fromObject(QVariantMap object)
{
    if (object.contains(dateKey))
        return QDateTime::fromMSecsSinceEpoch(object.value(dateKey).toLongLong(), Qt::UTC);
    if (object.contains(dataKey))
        return QByteArray::fromBase64(object.value(dataKey).toString().toLatin1());
    if (object.contains(piecesKey))
        return object.value(piecesKey).toStringList().join(QChar(0));
    return object;
}

QVariant fromJson(json::Value& value)
{
    switch (value.type()) {
    case json::Type::Boolean:
        return value.toBool().value_or(false);
    case json::Type::Number:
        if (const auto whole = value.toInteger())
            return *whole;
        return value.toDouble().value_or(0);
    case json::Type::String:
        return value.toString().value_or(QString());
    case json::Type::Array: {
        QStringList list;
        value.forEachElement([&](json::Value& item) { list << fromJson(item).toString(); });
        return list;
    }
    case json::Type::Object: {
        QVariantMap object;
        value.forEachMember([&](std::string_view name, json::Value& member) {
            object.insert(QString::fromUtf8(name.data(), qsizetype(name.size())), fromJson(member));
        });
        return fromObject(std::move(object));
    }
    case json::Type::Null:
        value.isNull();
        return QVariant();
    }
    return QVariant();
}

Error failure(CloudError::Code code, const QString& message)
{
    return Error{message, int(code)};
}

// Why a connection attempt failed, as the account state a user sees.
Error connectionFailure(PGconn* conn)
{
    const QString message = QString::fromUtf8(PQerrorMessage(conn)).trimmed();
    static const QRegularExpression refused(
        QStringLiteral("authentication failed|no password supplied|password is required|role \".*\" does not exist"));
    if (PQconnectionNeedsPassword(conn) || refused.match(message).hasMatch())
        return failure(CloudError::NotAuthenticated,
                       QStringLiteral("The sync server refused the account name or password"));
    // The account's connection limit, which its other desktops use up: it is tried again, and
    // the user is told why.
    if (message.contains(QStringLiteral("too many connections for role")))
        return failure(CloudError::RequestRateLimited,
                       QStringLiteral("The sync server allows the account no more connections: %1").arg(message));
    if (message.contains(QStringLiteral("pg_hba.conf")) || message.contains(QStringLiteral("database \"")))
        return failure(CloudError::ServiceUnavailable,
                       QStringLiteral("The sync server is not set up for this app: %1").arg(message));
    if (message.contains(QStringLiteral("SSL")) || message.contains(QStringLiteral("certificate")))
        return failure(CloudError::NetworkUnavailable,
                       QStringLiteral("The sync server did not prove that it is the server named: %1").arg(message));
    return failure(CloudError::NetworkUnavailable,
                   QStringLiteral("The sync server cannot be reached: %1").arg(message));
}

QString ownerOf(const CloudZoneID& zone, const QString& user)
{
    return CloudServer::resolve(zone, user).ownerName;
}

// The server's status for one record or picture, as the error of its item. The server says
// 27 for what is beyond the account's limits and for a record that its save would make larger
// than it takes; the client sends nothing too large itself, so this is mostly the former.
CloudError itemError(int status, const QString& user)
{
    switch (status) {
    case CloudError::PermissionFailure:
        return {CloudError::PermissionFailure, QStringLiteral("%1 may not change records of this zone").arg(user), {}};
    case CloudError::LimitExceeded:
        return {CloudError::QuotaExceeded,
                QStringLiteral("The sync server takes no more: the account holds as much as its limits allow, or the "
                               "record would grow larger than the server takes (%1 MB)")
                    .arg(CloudServer::maxRecordBytes >> 20),
                {}};
    case CloudError::NetworkFailure:
        return {CloudError::NetworkFailure,
                QStringLiteral("A picture could not get through to the sync server in time: the connection is too "
                               "slow for it"),
                {}};
    default:
        return {CloudError::Code(status), QStringLiteral("The record was deleted"), {}};
    }
}

// A record that the line could not carry within a statement's bound even alone.
CloudError tooSlowForTheLine()
{
    return {CloudError::NetworkFailure,
            QStringLiteral("The change is too large to get through to the sync server in time over this slow "
                           "connection"),
            {}};
}

// Records that a line standing still did not carry: no sign of their size, and the rest of the
// save waits for a later one rather than try the line again.
CloudError stalledOnTheLine()
{
    return {CloudError::NetworkFailure,
            QStringLiteral("The change did not get through to the sync server in time: the connection to it stood "
                           "still"),
            {}};
}

// A refusal of a whole statement of records that saving them one by one may get past (a value
// the server cannot store must not hold back the others).
bool refusedWhole(const Error& error)
{
    return error.code == CloudError::ServerRejectedRequest || error.code == CloudError::QuotaExceeded;
}

// Why the records that refer to a picture are not saved: none when the server holds it (or
// when the zone is one the user may not write, which the records' save tells).
std::optional<CloudError> pictureRefusal(int status, const QString& user)
{
    switch (status) {
    case CloudError::LimitExceeded:
    case CloudError::NetworkFailure:
        return itemError(status, user);
    case CloudError::UnknownItem:
        return CloudError{CloudError::NetworkFailure,
                          QStringLiteral("A picture did not arrive whole at the sync server: it is sent again later"),
                          {}};
    default:
        return std::nullopt;
    }
}

// A bound in bytes as the user reads it.
QString sizeText(qint64 bytes)
{
    return bytes < 10 * 1024 ? QStringLiteral("%1 bytes").arg(bytes) : QStringLiteral("%1 KB").arg(bytes >> 10);
}

// What the server notes (a notice, a warning) goes to the log as one line of bounded length,
// never whole to standard error.
void noted(void*, const PGresult* notice)
{
    const char* text = PQresultErrorField(notice, PG_DIAG_MESSAGE_PRIMARY);
    if (!text)
        return;
    const QString line = QString::fromUtf8(text, qsizetype(strnlen(text, kNoticeBytes))).simplified();
    qCInfo(lcCloud) << "The sync server notes:" << line;
}

// Whether libpq connected its socket and checked whose it is: from then on every byte comes
// from the server, and libpq reads nothing before it wrote what the server answers.
bool pastTheSocket(ConnStatusType status)
{
    return status != CONNECTION_NEEDED && status != CONNECTION_STARTED && status != CONNECTION_MADE &&
           status != CONNECTION_BAD && status != CONNECTION_OK;
}

// The address's bound on a login, in seconds, as libpq reads it (at least 2).
int loginSeconds(PGconn* conn)
{
    int seconds = 0;
    if (PQconninfoOption* options = PQconninfo(conn)) {
        for (const PQconninfoOption* option = options; option->keyword; ++option)
            if (option->val && qstrcmp(option->keyword, "connect_timeout") == 0)
                seconds = QByteArray(option->val).toInt();
        PQconninfoFree(options);
    }
    return seconds > 0 ? std::max(seconds, 2) : kLoginSeconds;
}

// What the server may send in one part of a login, and what the cut of one that sends more
// says it sent more than.
struct LoginPart {
    qint64 bytes;
    const char* holds;
};
constexpr LoginPart kHandshake{kHandshakeBytes, "a TLS handshake holds"};
constexpr LoginPart kAfterHandshake{kLoginBytes, "a login holds"};

const LoginPart* loginPart(PGconn* conn)
{
    return PQstatus(conn) == CONNECTION_SSL_STARTUP ? &kHandshake : &kAfterHandshake;
}

// Takes a login that PQconnectStartParams or PQresetStart began to its end (PQstatus tells
// how it ended), with the server's side metered as soon as the socket is connected: libpq
// reads no more than kHandshakeBytes of what the server sends in the TLS handshake, and
// kLoginBytes after it until the connection is ready, however long the messages it declares,
// and a server that does not let the desktop in within the address's bound is cut off too. An
// error tells such a cut; none, any other end.
std::optional<Error> finishLogin(PGconn* conn, PostgresPollingStatusType (*step)(PGconn*))
{
    PQsetNoticeReceiver(conn, noted, nullptr);
    if (PQstatus(conn) == CONNECTION_BAD)
        return std::nullopt;
    const auto bound = std::chrono::seconds(loginSeconds(conn));
    auto until = std::chrono::steady_clock::now() + bound;
    std::unique_ptr<MeteredLine> line;
    const LoginPart* part = &kAfterHandshake;
    qint64 come = 0;
    const auto cutOff = [&](const Error& why) -> std::optional<Error> {
        if (line)
            line->close(0);
        // Nothing more of it reaches libpq, and the server learns at once.
        ::shutdown(PQsocket(conn), SHUT_RDWR);
        qCWarning(lcCloud) << why.message;
        return why;
    };
    for (auto wants = PGRES_POLLING_WRITING;;) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
        if (left.count() <= 0)
            return cutOff(failure(CloudError::NetworkUnavailable,
                                  QStringLiteral("The sync server did not let the desktop in within %1 s")
                                      .arg(bound.count())));
        if (!line) {
            pollfd ready{PQsocket(conn), short(wants == PGRES_POLLING_READING ? POLLIN : POLLOUT), 0};
            ::poll(&ready, 1, int(left.count()));
        } else if (line->unread() == 0) {
            // Bytes that TLS holds already do not wake a poll: look again soon.
            come += std::max<qint64>(0, line->letThrough(part->bytes + 1 - come,
                                                         std::min<int>(kReadPollMilliseconds, int(left.count()))));
            if (come > part->bytes)
                return cutOff(failure(CloudError::InternalError,
                                      QStringLiteral("The sync server sent more than %1 (%2): the sync stops here")
                                          .arg(QLatin1String(part->holds), sizeText(part->bytes))));
        }
        wants = step(conn);
        if (line && !line->inPlace()) {
            line->abandon();
            line.reset();
        }
        // The handshake's bytes are counted apart from what the server says after it.
        if (line && part == &kHandshake && loginPart(conn) != part) {
            part = &kAfterHandshake;
            come = 0;
        }
        if (wants == PGRES_POLLING_OK) {
            // What came after the login (a notice, say) stays with the connection.
            while (line && line->unread() > 0 && PQconsumeInput(conn) && line->letThrough(0, 0) >= 0) {
            }
            return std::nullopt;
        }
        if (wants == PGRES_POLLING_FAILED)
            return std::nullopt;
        // Each address libpq tries has a socket and a bound of its own.
        if (!line && pastTheSocket(PQstatus(conn))) {
            line = std::make_unique<MeteredLine>(PQsocket(conn));
            if (!line->ok())
                return cutOff(failure(CloudError::InternalError,
                                      QStringLiteral("The login could not be read on its own line")));
            until = std::chrono::steady_clock::now() + bound;
            part = loginPart(conn);
            come = 0;
        }
    }
}

// Makes a connection again, metered as the first one: why the server was cut off, if it was.
std::optional<Error> reconnect(PGconn* conn)
{
    return PQresetStart(conn) ? finishLogin(conn, PQresetPoll) : std::nullopt;
}

// Texts as one array parameter, each quoted as PostgreSQL reads the elements of an array.
QString textArray(const QStringList& values)
{
    QStringList quoted;
    for (QString value : values)
        quoted << QLatin1Char('"') +
                      value.replace(QLatin1Char('\\'), QLatin1String("\\\\"))
                          .replace(QLatin1Char('"'), QLatin1String("\\\"")) +
                      QLatin1Char('"');
    return QLatin1Char('{') + quoted.join(QLatin1Char(',')) + QLatin1Char('}');
}

// A record as nimo.save_records takes it, with its fields as JSON.
QByteArray recordText(const CloudRecord& record, const QString& owner, const QJsonObject& fields)
{
    return QJsonDocument(QJsonObject{{QStringLiteral("owner"), owner},
                                     {QStringLiteral("zone"), record.recordID.zoneID.zoneName},
                                     {QStringLiteral("name"), record.recordID.recordName},
                                     {QStringLiteral("type"), record.recordType},
                                     {QStringLiteral("tag"), QJsonValue(record.changeTag)},
                                     {QStringLiteral("fields"), fields}})
        .toJson(QJsonDocument::Compact);
}

// Why the server would refuse a record as too large, found before anything is sent.
std::optional<CloudError> tooLarge(const CloudRecord& record, const QJsonObject& fields,
                                   const QHash<QString, QByteArray>& assets)
{
    if (QJsonDocument(fields).toJson(QJsonDocument::Compact).size() > CloudServer::maxRecordBytes)
        return CloudError{CloudError::LimitExceeded,
                          QStringLiteral("The record is larger than the %1 MB the sync server takes")
                              .arg(CloudServer::maxRecordBytes >> 20),
                          {}};
    for (const QVariant& value : record.fields)
        if (const auto hash = CloudAsset::referencedHash(value);
            hash && assets.value(*hash).size() > CloudServer::maxAssetBytes)
            return CloudError{CloudError::LimitExceeded,
                              QStringLiteral("A picture is larger than the %1 MB the sync server takes")
                                  .arg(CloudServer::maxAssetBytes >> 20),
                              {}};
    return std::nullopt;
}

} // namespace

// A picture the records of one save refer to, and the server's status for it: from
// nimo.begin_picture, then from nimo.finish_picture once the transaction that stored it
// committed.
// A picture that takes a small share of what the line carries in a statement goes with the
// records that use it, in their statement (`bytes`); a larger one goes ahead in pieces.
struct PostgresCloudServer::Picture {
    QString owner;
    QString zone;
    QString hash;
    int status = 0;
    bool finished = false;
    QByteArray bytes;
};

// A record of a save that goes to the server: its place in the save, its text, the pictures
// it refers to, and what it takes on the line with the pictures that go with it.
struct PostgresCloudServer::Outgoing {
    size_t index = 0;
    QByteArray text;
    QStringList pictures;
    qsizetype bytes = 0;
};

// Records that go in one transaction whatever the line (PostgresCloudServer::together()), and
// their size as the line carries them.
struct PostgresCloudServer::Group {
    std::vector<const Outgoing*> records;
    qsizetype bytes = 0;
};

// Records that go in one statement, and its size as the line carries it: `full` when the line
// set the size (the next record would not have fit), not the end of the records.
struct PostgresCloudServer::Batch {
    std::vector<const Outgoing*> records;
    qsizetype bytes = 0;
    bool full = false;
};

// Connection keywords for libpq: defaults first, then the address as read and checked, then the
// account, so that an address can change the defaults but never the login.
struct PostgresCloudServer::Parameters {
    std::vector<QByteArray> keys;
    std::vector<QByteArray> values;

    void add(const QByteArray& key, const QByteArray& value)
    {
        keys.push_back(key);
        values.push_back(value);
    }

    // A connection, made as finishLogin() makes it: `cut` tells why a server was cut off.
    PGconn* open(std::optional<Error>& cut) const
    {
        std::vector<const char*> k, v;
        for (size_t i = 0; i < keys.size(); ++i) {
            k.push_back(keys[i].constData());
            v.push_back(values[i].constData());
        }
        k.push_back(nullptr);
        v.push_back(nullptr);
        // A database name is only a name: libpq does not read it as another address.
        PGconn* conn = PQconnectStartParams(k.data(), v.data(), 0);
        if (conn)
            cut = finishLogin(conn, PQconnectPoll);
        return conn;
    }

    static Result<Parameters> from(const QString& address, const QString& user, const QString& password)
    {
        const auto reached = ServerAddress::parse(address);
        if (!reached)
            return reached.error();
        Parameters p;
        p.add("connect_timeout", "5");
        p.add("application_name", "nimo");
        p.add("keepalives", "1");
        p.add("keepalives_idle", "10");
        p.add("keepalives_interval", "5");
        p.add("keepalives_count", "3");
        p.add("tcp_user_timeout", "20000");
        // The server bounds an account's statements the same way.
        p.add("options",
              QStringLiteral("-c statement_timeout=%1 -c lock_timeout=%1").arg(statementSeconds * 1000).toUtf8());
        for (const auto& [key, value] : reached->keywords)
            p.add(key, value);
        p.add("user", user.toUtf8());
        if (!password.isEmpty())
            p.add("password", password.toUtf8());
        return p;
    }
};

PostgresCloudServer::Connection::~Connection()
{
    end();
}

std::optional<Error> PostgresCloudServer::Connection::open(const Parameters& parameters)
{
    end();
    std::optional<Error> cut;
    conn_ = parameters.open(cut);
    return cut;
}

std::optional<Error> PostgresCloudServer::Connection::remake()
{
    // Whatever the line still holds is dropped with the connection.
    letGoOfLine(0);
    return reconnect(conn_);
}

MeteredLine& PostgresCloudServer::Connection::line()
{
    if (!line_ || !line_->ok())
        line_ = std::make_unique<MeteredLine>(PQsocket(conn_));
    return *line_;
}

void PostgresCloudServer::Connection::end()
{
    letGoOfLine(MeteredLine::closeMilliseconds);
    PQfinish(std::exchange(conn_, nullptr));
}

// libpq writes straight to the server again: its goodbye when it ends or makes the connection
// again reaches the server without a line to carry it.
void PostgresCloudServer::Connection::letGoOfLine(int milliseconds)
{
    if (line_)
        line_->close(milliseconds);
    line_.reset();
}

// One query with text parameters (bytes as binary ones).
class PostgresCloudServer::Statement {
public:
    // What an answer may hold in bytes as the server sends them, and one row of it, and how long
    // it may take to come.
    struct Bounds {
        qint64 answer;
        qint64 row;
        double seconds;
    };

    Statement& text(const QString& value)
    {
        values_.push_back(value.toUtf8());
        formats_.push_back(0);
        return *this;
    }
    Statement& bytes(const QByteArray& value)
    {
        values_.push_back(value);
        formats_.push_back(1);
        return *this;
    }

    // Runs it and gives its answer whole: at most `limit` rows of at most `rowBytes` bytes of
    // values each, within `seconds`, read as rows() reads them. A lost connection and a refusal
    // by the server are told apart.
    Result<std::shared_ptr<PGresult>> run(Connection& connection, const char* sql, int limit, qint64 rowBytes,
                                          double seconds) const
    {
        return run(connection, sql, limit, {limit * (rowBytes + kRowFrameBytes) + kAnswerFrameBytes, rowBytes, seconds});
    }
    Result<std::shared_ptr<PGresult>> run(Connection& connection, const char* sql, int limit,
                                          const Bounds& bounds) const
    {
        std::shared_ptr<PGresult> all;
        int count = 0;
        bool kept = true;
        const auto read = rows(connection, sql, limit, bounds, [&](const PGresult* row) {
            if (!all)
                all.reset(PQcopyResult(row, PG_COPYRES_ATTRS), PQclear);
            for (int field = 0; kept && field < PQnfields(row); ++field) {
                const bool null = PQgetisnull(row, 0, field);
                kept = all && PQsetvalue(all.get(), count, field, null ? nullptr : PQgetvalue(row, 0, field),
                                         null ? -1 : PQgetlength(row, 0, field));
            }
            ++count;
        });
        if (!read)
            return read.error();
        if (!kept)
            return failure(CloudError::InternalError, QStringLiteral("The sync server's answer could not be kept"));
        if (!all)
            all.reset(PQmakeEmptyPGresult(connection.get(), PGRES_TUPLES_OK), PQclear);
        return all;
    }

    // Runs it and hands its rows over one at a time as they come, at most `limit` of them, in
    // at most `bounds` bytes as the server sends them: a server that sends more is cut off (the
    // connection is made again, and cutOff() tells so), so that what it sends never takes more
    // memory than the rows asked for, however large it makes them.
    Result<void> rows(Connection& connection, const char* sql, int limit, const Bounds& bounds,
                      const std::function<void(const PGresult*)>& row, int resultFormat = 0) const
    {
        PGconn* conn = connection.get();
        const Arguments arguments(values_);
        // Only what the line lets through reaches libpq, which would otherwise read a row as
        // long as the server declares it, for as long as its bytes keep coming, and reads what
        // the server sends while it waits to send more. It sends without waiting, so that a
        // server that stops reading the statement costs no more than the bound of its answer.
        MeteredLine& line = connection.line();
        if (!line.ok() || PQsetnonblocking(conn, 1) != 0) {
            connection.remake();
            return failure(CloudError::InternalError, QStringLiteral("The statement could not be sent on its own line"));
        }
        QElapsedTimer clock;
        clock.start();
        if (!PQsendQueryParams(conn, sql, int(values_.size()), nullptr, arguments.values.data(),
                               arguments.lengths.data(), formats_.data(), resultFormat))
            return refusal(conn, nullptr);
        if (!PQsetSingleRowMode(conn)) {
            connection.remake();
            return failure(CloudError::InternalError, QStringLiteral("The rows could not be read one at a time"));
        }
        int count = 0;
        std::optional<Error> failed;
        // The connection is made again, on its own socket.
        const auto hangUp = [&](Cut kind) {
            cut_ = kind;
            connection.remake();
        };
        const auto cut = [&](const QString& why, Cut kind = Cut::TooMuch) {
            hangUp(kind);
            return failure(CloudError::InternalError, QStringLiteral("The sync server sent %1: the sync stops here").arg(why));
        };
        // What the socket may carry for the bounds: over TLS, the records' framing too.
        const auto onLine = [tls = PQsslInUse(conn) == 1](qint64 bytes) {
            return tls ? bytes + bytes / kTlsRecordShare + kTlsEndsBytes : bytes;
        };
        const qint64 rowOnLine = onLine(bounds.row);
        const qint64 answerOnLine = onLine(bounds.answer);
        // Bytes let through (the answer's frames too), and the rows' values as read.
        qint64 answer = 0;
        qint64 sinceRow = 0;
        qint64 values = 0;
        // What the server took of the statement, and when the line last moved either way.
        qint64 taken = line.taken();
        qint64 movedAt = 0;
        for (;;) {
            while (!PQisBusy(conn)) {
                PGresult* raw = PQgetResult(conn);
                if (!raw) {
                    // What came after the answer (a notice, say) is read with it, within its
                    // bounds.
                    while (line.unread() > 0 && PQconsumeInput(conn) && line.letThrough(0, 0) >= 0) {
                    }
                    return failed ? Result<void>(*failed) : Result<void>();
                }
                const std::shared_ptr<PGresult> result(raw, PQclear);
                const auto status = PQresultStatus(raw);
                sinceRow = 0;
                if (status == PGRES_SINGLE_TUPLE && ++count > limit)
                    return cut(QStringLiteral("more than the %1 rows asked for").arg(limit));
                if (status == PGRES_SINGLE_TUPLE && valueBytes(raw) > bounds.row)
                    return cut(QStringLiteral("a row larger than the %1 it may hold").arg(sizeText(bounds.row)));
                if (status == PGRES_SINGLE_TUPLE && (values += valueBytes(raw)) > bounds.answer)
                    return cut(QStringLiteral("more than the %1 its answer may hold").arg(sizeText(bounds.answer)));
                if (status == PGRES_SINGLE_TUPLE)
                    row(raw);
                else if (status != PGRES_TUPLES_OK && status != PGRES_COMMAND_OK && !failed)
                    failed = refusal(conn, raw);
            }
            // Once libpq read all it was given, a little more than the bounds leave room for is
            // let through: a server that sends more is cut off before libpq holds more.
            if (line.unread() == 0) {
                // Bytes that TLS holds already do not wake a poll: look again soon.
                const qint64 come = line.letThrough(
                    std::min(rowOnLine - sinceRow, answerOnLine - answer) + 1, kReadPollMilliseconds);
                answer += std::max<qint64>(0, come);
                sinceRow += std::max<qint64>(0, come);
                const qint64 took = line.taken();
                if (come > 0 || took > taken)
                    movedAt = clock.elapsed();
                taken = took;
            }
            if (sinceRow > rowOnLine)
                return cut(QStringLiteral("a row larger than the %1 it may hold").arg(sizeText(bounds.row)),
                           Cut::OnLine);
            if (answer > answerOnLine)
                return cut(QStringLiteral("more than the %1 its answer may hold").arg(sizeText(bounds.answer)),
                           Cut::OnLine);
            if (double(clock.elapsed()) / 1000 > bounds.seconds) {
                const bool stood = double(clock.elapsed() - movedAt) / 1000 > bounds.seconds * kStallShare &&
                                   (answer > 0 || line.holdsUnsent());
                hangUp(stood ? Cut::Stalled : Cut::TooLong);
                return failure(CloudError::NetworkFailure,
                               QStringLiteral("The sync server's answer did not come within %1 s").arg(bounds.seconds));
            }
            if (!PQconsumeInput(conn))
                return refusal(conn, nullptr);
        }
    }

    // Whether rows() cut the server off, and why.
    Cut cut() const { return cut_; }

private:
    // The bytes of a row's values.
    static qint64 valueBytes(const PGresult* row)
    {
        qint64 bytes = 0;
        for (int field = 0; field < PQnfields(row); ++field)
            bytes += PQgetlength(row, 0, field);
        return bytes;
    }

    // The parameters as libpq takes them.
    struct Arguments {
        std::vector<const char*> values;
        std::vector<int> lengths;
        explicit Arguments(const std::vector<QByteArray>& from)
        {
            for (const auto& v : from) {
                values.push_back(v.constData());
                lengths.push_back(int(v.size()));
            }
        }
    };

    // Why a statement failed: the connection was lost, or the server refused it.
    static Error refusal(PGconn* conn, const PGresult* result)
    {
        if (PQstatus(conn) != CONNECTION_OK)
            return failure(CloudError::NetworkUnavailable, QStringLiteral("The connection to the sync server was lost: %1")
                                                               .arg(QString::fromUtf8(PQerrorMessage(conn)).trimmed()));
        const QByteArray state = result ? QByteArray(PQresultErrorField(result, PG_DIAG_SQLSTATE)) : QByteArray();
        const QString message =
            QString::fromUtf8(result ? PQresultErrorMessage(result) : PQerrorMessage(conn)).trimmed();
        // The server ended the session (its administrator, its watcher, its shutdown), which
        // libpq may hand over before it sees the connection close.
        if (state.startsWith("57P") || state.startsWith("08"))
            return failure(CloudError::NetworkUnavailable,
                           QStringLiteral("The connection to the sync server was lost: %1").arg(message));
        if (state == "42501")
            return failure(CloudError::PermissionFailure, message);
        // A limit of the account's, which its administrator may raise.
        if (state == "54000")
            return failure(CloudError::QuotaExceeded, message);
        // A value the server cannot store, a constraint or a limit of its own: this request
        // fails, and the same one would fail again.
        if (state.startsWith("22") || state.startsWith("23") || state.startsWith("54") || state.startsWith("P0"))
            return failure(CloudError::ServerRejectedRequest, message);
        if (state == "42P01" || state == "42883" || state == "3F000")
            return failure(CloudError::ServiceUnavailable,
                           QStringLiteral("The sync server has no schema for this app: %1").arg(message));
        return failure(CloudError::InternalError, message);
    }

    std::vector<QByteArray> values_;
    std::vector<int> formats_;
    mutable Cut cut_ = Cut::None;
};

QByteArray PostgresCloudServer::encodeFields(const QVariantMap& fields)
{
    return QJsonDocument(toJson(fields).toObject()).toJson(QJsonDocument::Compact);
}

Result<QVariantMap> PostgresCloudServer::decodeFields(const QByteArray& text)
{
    QVariantMap fields;
    auto read = json::read(text, recordLimits, [&](json::Value& root) {
        if (root.type() != json::Type::Object)
            return root.refuse(QStringLiteral("The record's fields are not an object."));
        fields = fromJson(root).toMap();
    });
    if (!read)
        return read.error();
    return fields;
}

Result<std::shared_ptr<CloudServer>> PostgresCloudServer::connect(const QString& address, const QString& user,
                                                                  const QString& password,
                                                                  std::function<void()> changed,
                                                                  ConnectionHandler connection)
{
    auto parameters = Parameters::from(address, user, password);
    if (!parameters)
        return parameters.error();
    std::shared_ptr<PostgresCloudServer> server(new PostgresCloudServer);
    server->parameters_ = std::make_unique<Parameters>(std::move(*parameters));
    const auto cut = server->conn_.open(*server->parameters_);
    if (PQstatus(server->conn_.get()) != CONNECTION_OK)
        return cut ? *cut : connectionFailure(server->conn_.get());
    const auto who = Statement().run(
        server->conn_,
        "SELECT session_user::text, nimo.channel(), to_regprocedure('nimo.statement_seconds()') IS NOT NULL,"
        " to_regprocedure('nimo.fetch_picture_piece(text, text, text, bigint, int)') IS NOT NULL,"
        " to_regprocedure('nimo.last_change(text, text)') IS NOT NULL,"
        " to_regprocedure('nimo.put_assets(text[], text[], text[], bytea[])') IS NOT NULL,"
        " to_regprocedure('nimo.count_changes(text, text, bigint, bigint)') IS NOT NULL,"
        " to_regprocedure('nimo.sending_at_length()') IS NOT NULL",
        1, kNamesRowBytes, server->answerSeconds());
    if (!who)
        return who.error();
    server->user_ = QString::fromUtf8(PQgetvalue(who->get(), 0, 0));
    server->channel_ = PQgetvalue(who->get(), 0, 1);
    // A server whose administrator has not updated it yet sends pictures whole and does not
    // tell where a zone stands.
    server->piecesDown_ = QByteArray(PQgetvalue(who->get(), 0, 3)) == "t";
    server->tellsLastChange_ = QByteArray(PQgetvalue(who->get(), 0, 4)) == "t";
    server->countsChanges_ = QByteArray(PQgetvalue(who->get(), 0, 6)) == "t";
    // A server not updated yet takes the pictures of a save one call each.
    server->putsPicturesAtOnce_ = QByteArray(PQgetvalue(who->get(), 0, 5)) == "t";
    // A server not updated yet reads no mark ahead of a long statement.
    server->marksSending_ = QByteArray(PQgetvalue(who->get(), 0, 7)) == "t";
    // The account's bound on a statement, which what a save sends at length is sized to; a
    // server whose administrator has not updated it yet does not tell it, and serves all the same.
    if (QByteArray(PQgetvalue(who->get(), 0, 2)) == "t") {
        const auto bound = Statement().run(server->conn_, "SELECT nimo.statement_seconds()", 1, kNumbersRowBytes,
                                           server->answerSeconds());
        if (!bound)
            return bound.error();
        const qint64 seconds = QByteArray(PQgetvalue(bound->get(), 0, 0)).toLongLong();
        server->pace_.setServerBound(seconds);
        server->downPace_.setServerBound(seconds);
    }
    server->changed_ = std::move(changed);
    server->connection_ = std::move(connection);
    server->wake_ = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    server->listener_ = std::thread([raw = server.get()] { raw->listen(); });
    return std::shared_ptr<CloudServer>(server);
}

int PostgresCloudServer::statementSeconds = 60;

PostgresCloudServer::PostgresCloudServer()
    : pace_(statementSeconds, maxBatchBytes), downPace_(statementSeconds, kLargestPieceBytes)
{
}

PostgresCloudServer::~PostgresCloudServer()
{
    stopping_ = true;
    if (wake_ >= 0) {
        const quint64 one = 1;
        [[maybe_unused]] const auto written = ::write(wake_, &one, sizeof one);
    }
    if (listener_.joinable())
        listener_.join();
    if (wake_ >= 0)
        ::close(wake_);
}

double PostgresCloudServer::answerSeconds() const
{
    return pace_.boundSeconds() * kAnswerShareOfBound;
}

Result<void> PostgresCloudServer::ensureConnected()
{
    // A server the listening connection lost has most likely dropped this one as well.
    if (PQstatus(conn_.get()) == CONNECTION_OK && !stale_.exchange(false))
        return {};
    const auto cut = conn_.remake();
    if (PQstatus(conn_.get()) != CONNECTION_OK)
        return cut ? *cut : connectionFailure(conn_.get());
    return {};
}

void PostgresCloudServer::listen()
{
    double delay = kFirstReconnectSeconds;
    const auto wait = [&](int milliseconds) {
        pollfd wake{wake_, POLLIN, 0};
        ::poll(&wake, 1, milliseconds);
    };
    // What was told last: listening, the connection lost (the server out of reach), or
    // listening cut (the server answered what no server would, to the login or to LISTEN).
    enum class Told { Listening, Lost, Cut } told = Told::Listening;
    const auto tell = [&](const std::optional<Error>& error, Told now) {
        told = now;
        if (connection_)
            connection_(error);
    };
    while (!stopping_) {
        Connection link;
        std::optional<Error> cutOff = link.open(*parameters_);
        PGconn* conn = link.get();
        const QByteArray listen = "LISTEN \"" + channel_ + "\"";
        const bool opened = PQstatus(conn) == CONNECTION_OK;
        const auto listening = opened ? Statement().run(link, listen.constData(), 0, kNumbersRowBytes,
                                                        statementSeconds * kAnswerShareOfBound)
                                      : Result<std::shared_ptr<PGresult>>(Error{});
        // An answer cut off is told as the cut, not as a connection lost.
        if (opened && !listening)
            cutOff = listening.error();
        if (opened && listening) {
            delay = kFirstReconnectSeconds;
            if (told != Told::Listening) {
                stale_ = true;
                tell(std::nullopt, Told::Listening);
            }
            // Whatever changed before the server knew to tell this client is fetched now.
            changed_();
            double wakes = kWakeBurst;
            auto counted = std::chrono::steady_clock::now();
            bool pending = false;
            // Only a notification's worth of what the server sends reaches libpq at once: a
            // server that sends more between two is cut off, however long it makes them.
            MeteredLine& line = link.line();
            qint64 sinceNote = 0;
            while (!stopping_ && line.ok()) {
                const auto now = std::chrono::steady_clock::now();
                wakes = std::min(kWakeBurst,
                                 wakes + std::chrono::duration<double>(now - counted).count() * kWakesPerSecond);
                counted = now;
                if (pending && wakes >= 1) {
                    pending = false;
                    wakes -= 1;
                    changed_();
                    continue;
                }
                const int timeout = pending ? int(std::ceil((1 - wakes) * 1000 / kWakesPerSecond)) : -1;
                if (line.unread() == 0)
                    sinceNote +=
                        std::max<qint64>(0, line.letThrough(kNotificationBytes + 1 - sinceNote, timeout, wake_));
                if (sinceNote > kNotificationBytes) {
                    cutOff = failure(CloudError::NetworkUnavailable,
                                     QStringLiteral("The sync server sent more than a notification holds (%1): "
                                                    "listening again on a new connection")
                                         .arg(sizeText(kNotificationBytes)));
                    qCWarning(lcCloud) << cutOff->message;
                    break;
                }
                if (stopping_ || !PQconsumeInput(conn) || PQstatus(conn) != CONNECTION_OK)
                    break;
                while (PGnotify* note = PQnotifies(conn)) {
                    pending = true;
                    sinceNote = 0;
                    PQfreemem(note);
                }
            }
        }
        // The account is shown as out of reach now, not when a save next fails. A cut is told
        // once, also when it comes on a connection made again after the last one was lost.
        const Told now = cutOff && !CloudError::from(*cutOff).isTransient() ? Told::Cut : Told::Lost;
        if (!stopping_ && (told == Told::Listening || (told == Told::Lost && now == Told::Cut)))
            tell(cutOff ? *cutOff
                        : failure(CloudError::NetworkUnavailable,
                                  QStringLiteral("The connection to the sync server was lost: %1")
                                      .arg(QString::fromUtf8(PQerrorMessage(conn)).trimmed())),
                 now);
        link.end();
        if (stopping_)
            break;
        qCInfo(lcCloud) << "Listening to the sync server again in" << delay << "s";
        wait(int(delay * 1000));
        delay = std::min(delay * 2, kLongestReconnectSeconds);
    }
}

Result<void> PostgresCloudServer::check()
{
    std::lock_guard lock(mutex_);
    if (auto connected = ensureConnected(); !connected)
        return connected.error();
    if (auto answered = Statement().run(conn_, "SELECT 1", 1, kNumbersRowBytes, answerSeconds()); !answered) {
        // A connection found dead is made again at once: the server may be back already.
        if (auto again = ensureConnected(); !again)
            return again.error();
    }
    return {};
}

Result<std::vector<CloudZoneID>> PostgresCloudServer::zones(int scope)
{
    std::lock_guard lock(mutex_);
    if (auto connected = ensureConnected(); !connected)
        return connected.error();
    const auto rows =
        Statement()
            .text(QString::number(scope))
            .run(conn_, "SELECT * FROM nimo.my_zones($1::int)", kMostZones, kNamesRowBytes, answerSeconds());
    if (!rows)
        return rows.error();
    std::vector<CloudZoneID> list;
    for (int i = 0; i < PQntuples(rows->get()); ++i)
        list.push_back(
            {QString::fromUtf8(PQgetvalue(rows->get(), i, 1)), QString::fromUtf8(PQgetvalue(rows->get(), i, 0))});
    return list;
}

std::vector<CloudParticipant> PostgresCloudServer::participants(const CloudZoneID& zone)
{
    std::vector<CloudParticipant> list{
        {zone.ownerName, CloudParticipant::Role::Owner, CloudParticipant::Permission::ReadWrite, true}};
    const auto rows = Statement()
                          .text(zone.ownerName)
                          .text(zone.zoneName)
                          .run(conn_, "SELECT * FROM nimo.zone_participants($1, $2)", kMostParticipants, kNamesRowBytes,
                               answerSeconds());
    if (!rows)
        return list;
    for (int i = 0; i < PQntuples(rows->get()); ++i)
        list.push_back({QString::fromUtf8(PQgetvalue(rows->get(), i, 0)), CloudParticipant::Role::PrivateUser,
                        CloudParticipant::Permission(QByteArray(PQgetvalue(rows->get(), i, 1)).toInt()),
                        QByteArray(PQgetvalue(rows->get(), i, 2)) == "t"});
    return list;
}

Result<std::optional<CloudRecord>> PostgresCloudServer::fetch(const CloudRecordID& requested)
{
    std::lock_guard lock(mutex_);
    if (auto connected = ensureConnected(); !connected)
        return connected.error();
    const CloudRecordID id{requested.recordName, resolve(requested.zoneID, user_)};
    const auto rows =
        Statement()
            .text(id.zoneID.ownerName)
            .text(id.zoneID.zoneName)
            .text(id.recordName)
            .run(conn_, "SELECT * FROM nimo.fetch_record($1, $2, $3)", 1, kRecordAnswerBytes, answerSeconds());
    if (!rows)
        return rows.error();
    if (PQntuples(rows->get()) == 0)
        return std::optional<CloudRecord>();
    CloudRecord record;
    record.recordID = id;
    record.recordType = QString::fromUtf8(PQgetvalue(rows->get(), 0, 0));
    const auto fields = decodeFields(PQgetvalue(rows->get(), 0, 1));
    if (!fields)
        return failure(CloudError::ServerRejectedRequest,
                       QStringLiteral("The record %1 cannot be read: %2").arg(id.recordName, fields.error().message));
    record.fields = *fields;
    record.changeTag = QByteArray(PQgetvalue(rows->get(), 0, 2)).toLongLong();
    record.modificationDate =
        QDateTime::fromMSecsSinceEpoch(QByteArray(PQgetvalue(rows->get(), 0, 3)).toLongLong(), Qt::UTC);
    if (record.isShare())
        record.participants = participants(id.zoneID);
    return std::optional<CloudRecord>(record);
}

// Saves the records of a save in batches, each a transaction of its own with the pictures its
// records refer to, so that what went stays on the server when the line is lost on the way. A
// batch holds whole groups of records (together()) and what the line carries in a share of a
// statement's bound (pace_), at least one group and at most maxBatchRecords records; one that
// meets the bound all the same goes again with fewer groups, and one that the server refuses
// whole goes again a group at a time, and a group a record at a time. A group that the line
// cannot carry in time even alone fails with NetworkFailure, as do the save's groups at least
// as large, and so does a record whose picture the server did not take, without holding back
// the others.
Result<void> PostgresCloudServer::saveRecords(const QString& device, const std::vector<CloudRecord>& saves,
                                              const std::vector<Outgoing>& outgoing,
                                              std::map<QString, Picture>& pictures, std::vector<ItemResult>& results)
{
    std::vector<Group> groups = together(saves, outgoing);
    auto tooSlow = std::numeric_limits<qsizetype>::max();
    auto most = groups.size();
    size_t oneByOne = 0; // the groups before it go one at a time
    for (size_t first = 0; first < groups.size();) {
        Batch batch{{}, 1, false};
        const size_t largest = first < oneByOne ? 1 : most;
        size_t end = first;
        size_t taken = 0;
        size_t last = first; // the last group taken
        for (; end < groups.size() && taken < largest; ++end) {
            const Group group = sendable(groups[end], tooSlow, pictures, results);
            if (group.records.empty())
                continue;
            if (taken > 0 && (batch.bytes + group.bytes > pace_.bytes() ||
                              batch.records.size() + group.records.size() > size_t(maxBatchRecords))) {
                batch.full = true;
                break;
            }
            batch.records.insert(batch.records.end(), group.records.begin(), group.records.end());
            batch.bytes += group.bytes;
            last = end;
            ++taken;
        }
        batch.full = batch.full || batch.bytes >= pace_.bytes();
        const auto sent = saveInTransaction(device, saves, batch, pictures, results);
        if (!sent)
            return sent.error();
        if (*sent == Sent::Saved) {
            first = end;
            most = groups.size();
        } else if (*sent == Sent::RefusedWhole && taken > 1) {
            oneByOne = end;
        } else if (*sent == Sent::RefusedWhole) {
            // One group refused whole: its records go one at a time, so that the one the server
            // cannot store holds back none of the others.
            std::vector<Group> each;
            for (const Outgoing* record : batch.records)
                each.push_back({{record}, record->bytes});
            groups.erase(groups.begin() + qsizetype(last));
            groups.insert(groups.begin() + qsizetype(last), each.begin(), each.end());
            first = last;
            oneByOne = last + each.size();
        } else if (*sent == Sent::Stalled) {
            for (size_t rest = first; rest < groups.size(); ++rest)
                for (const Outgoing* record : groups[rest].records)
                    if (!results[record->index].error)
                        results[record->index].error = stalledOnTheLine();
            break;
        } else if (taken > 1) {
            pace_.slowedDown(batch.bytes);
            most = taken / 2;
        } else {
            for (const Outgoing* record : batch.records)
                results[record->index].error = tooSlowForTheLine();
            tooSlow = batch.bytes;
            first = end;
        }
    }
    return {};
}

// The records of a save as groups that go to the server in one transaction: a record with
// those that refer to it by name (a recipe's pictures name their recipe), so that the server,
// and the desktops that sync from it, never hold one of them without the others whatever
// becomes of this client on the way. In the order of the save, each group where its first
// record is; a group larger than one statement takes goes in parts.
std::vector<PostgresCloudServer::Group> PostgresCloudServer::together(const std::vector<CloudRecord>& saves,
                                                                      const std::vector<Outgoing>& outgoing)
{
    QHash<QString, size_t> byName;
    for (size_t i = 0; i < outgoing.size(); ++i)
        byName.insert(saves[outgoing[i].index].recordID.recordName, i);
    std::vector<size_t> root(outgoing.size());
    std::iota(root.begin(), root.end(), size_t(0));
    const auto find = [&](size_t i) {
        while (root[i] != i)
            i = root[i] = root[root[i]];
        return i;
    };
    for (size_t i = 0; i < outgoing.size(); ++i)
        for (const QVariant& value : saves[outgoing[i].index].fields) {
            if (value.typeId() != QMetaType::QString)
                continue;
            if (const auto named = byName.constFind(value.toString()); named != byName.cend()) {
                const size_t a = find(i);
                const size_t b = find(*named);
                root[std::max(a, b)] = std::min(a, b);
            }
        }
    std::vector<Group> groups;
    std::vector<size_t> groupOf(outgoing.size(), std::numeric_limits<size_t>::max());
    for (size_t i = 0; i < outgoing.size(); ++i) {
        const size_t r = find(i);
        const qsizetype bytes = outgoing[i].bytes;
        if (groupOf[r] == std::numeric_limits<size_t>::max() ||
            groups[groupOf[r]].records.size() >= size_t(maxBatchRecords) ||
            groups[groupOf[r]].bytes + bytes >= maxBatchBytes) {
            groupOf[r] = groups.size();
            groups.emplace_back();
        }
        groups[groupOf[r]].records.push_back(&outgoing[i]);
        groups[groupOf[r]].bytes += bytes;
    }
    return groups;
}

// What of a group goes: not the records whose picture the server did not take, nor any when the
// line could not carry as large a group in time; those are answered here.
PostgresCloudServer::Group PostgresCloudServer::sendable(const Group& group, qsizetype tooSlow,
                                                         const std::map<QString, Picture>& pictures,
                                                         std::vector<ItemResult>& results) const
{
    Group going;
    for (const Outgoing* record : group.records) {
        if (auto refusal = group.bytes >= tooSlow ? tooSlowForTheLine() : refusalOf(*record, pictures)) {
            results[record->index].error = refusal;
            continue;
        }
        going.records.push_back(record);
        going.bytes += record->bytes;
    }
    return going;
}

// Why a record is not sent: a picture of it that the server did not take.
std::optional<CloudError> PostgresCloudServer::refusalOf(const Outgoing& record,
                                                         const std::map<QString, Picture>& pictures) const
{
    for (const QString& key : record.pictures)
        if (auto refusal = pictureRefusal(pictures.at(key).status, user_))
            return refusal;
    return std::nullopt;
}

// Saves one batch in a transaction of its own. Its records go in the first statement, the one that
// takes what the transaction locks (their zones in one order, then the account), with the small
// pictures they refer to: the line carries them before anything is held, and nothing the
// transaction does after waits for a lock, so that two saves never hold what the other waits for.
// The pictures sent ahead that the saved records refer to are stored next; all commit with the
// records, and no reclaiming of unused pictures comes between. A picture the server does not take
// undoes the transaction, and the batch goes again without the records that refer to it. The
// answers, and what became of the pictures, count once the transaction committed.
Result<PostgresCloudServer::Sent> PostgresCloudServer::saveInTransaction(const QString& device,
                                                                         const std::vector<CloudRecord>& saves,
                                                                         Batch batch,
                                                                         std::map<QString, Picture>& pictures,
                                                                         std::vector<ItemResult>& results)
{
    const auto undo = [&] {
        if (PQstatus(conn_.get()) == CONNECTION_OK)
            (void)Statement().run(conn_, "ROLLBACK", 0, kNumbersRowBytes, answerSeconds());
    };
    while (!batch.records.empty()) {
        qsizetype bytes = 1;
        qsizetype text = 0;
        for (const Outgoing* record : batch.records) {
            bytes += record->bytes;
            text += record->text.size();
        }
        if (auto begun = Statement().run(conn_, "BEGIN", 0, kNumbersRowBytes, answerSeconds()); !begun)
            return begun.error();
        if (takesAWhile(bytes))
            if (auto marked = markSending(); !marked) {
                undo();
                return marked.error();
            }
        QElapsedTimer clock;
        clock.start();
        std::map<QString, int> carried;
        Cut cut = Cut::None;
        auto saved = saveBatch(device, batch, pictures, carried, cut);
        const double seconds = double(clock.nsecsElapsed()) / 1e9;
        if (!saved) {
            undo();
            if (refusedWhole(saved.error())) {
                if (batch.records.size() > 1)
                    return Sent::RefusedWhole;
                const size_t index = batch.records.front()->index;
                answer(saves[index], Saved{0, 0, std::nullopt, saved.error()}, results[index]);
                return Sent::Saved;
            }
            if (cut != Cut::Stalled && !metBound(pace_, cut, seconds, saved.error()))
                return saved.error();
            if (auto connected = ensureConnected(); !connected)
                return connected.error();
            return cut == Cut::Stalled ? Sent::Stalled : Sent::TooSlow;
        }
        if (saved->size() < batch.records.size()) {
            undo();
            return failure(CloudError::InternalError,
                           QStringLiteral("The sync server did not answer for every record it was sent"));
        }
        pace_.went(bytes, seconds, batch.full);
        auto stored = finishPictures(batch, *saved, pictures);
        if (!stored) {
            undo();
            return stored.error();
        }
        stored->insert(carried.begin(), carried.end());
        if (std::ranges::any_of(*stored, [](const auto& picture) { return picture.second != 0; })) {
            undo();
            if (auto dropped = dropRefusedPictures(*stored, pictures); !dropped)
                return dropped.error();
            std::erase_if(batch.records, [&](const Outgoing* record) {
                return bool(results[record->index].error = refusalOf(*record, pictures));
            });
            continue;
        }
        for (size_t i = 0; i < batch.records.size(); ++i)
            if (const CloudRecord& record = saves[batch.records[i]->index]; record.isShare() && (*saved)[i].status == 0)
                if (auto set = setParticipants(record); !set) {
                    undo();
                    return set.error();
                }
        Statement commit;
        if (auto committed = commit.run(conn_, "COMMIT", 0, kNumbersRowBytes, answerSeconds()); !committed) {
            undo();
            // An answer cut or lost on its way back leaves unknown whether the server committed.
            if (commit.cut() == Cut::None && committed.error().code != CloudError::NetworkUnavailable)
                return committed.error();
            return failure(CloudError::ServerResponseLost,
                           QStringLiteral("The sync server's answer to the save was lost on its way (%1): whether it "
                                          "holds the save is not known")
                               .arg(committed.error().message));
        }
        if (text >= kFreshSessionBytes)
            startFreshSession();
        for (const auto& picture : *stored)
            pictures[picture.first].finished = true;
        for (size_t i = 0; i < batch.records.size(); ++i)
            answer(saves[batch.records[i]->index], (*saved)[i], results[batch.records[i]->index]);
        return Sent::Saved;
    }
    return Sent::Saved;
}

// Stores the pictures that the records saved in the transaction refer to, each once, from the
// pieces sent before: each one's status.
Result<std::map<QString, int>> PostgresCloudServer::finishPictures(const Batch& batch, const std::vector<Saved>& saved,
                                                                   const std::map<QString, Picture>& pictures)
{
    QStringList keys;
    for (size_t i = 0; i < batch.records.size(); ++i) {
        if (saved[i].status != 0)
            continue;
        for (const QString& key : batch.records[i]->pictures) {
            const Picture& picture = pictures.at(key);
            if (picture.status == 0 && !picture.finished && picture.bytes.isEmpty() && !keys.contains(key))
                keys << key;
        }
    }
    return finishPictures(keys, pictures);
}

// Stores pictures sent in pieces, in one statement (nimo.finish_picture): each one's status.
Result<std::map<QString, int>> PostgresCloudServer::finishPictures(const QStringList& keys,
                                                                   const std::map<QString, Picture>& pictures)
{
    std::map<QString, int> stored;
    if (keys.isEmpty())
        return stored;
    QStringList owners, zones, hashes;
    for (const QString& key : keys) {
        const Picture& picture = pictures.at(key);
        owners << picture.owner;
        zones << picture.zone;
        hashes << picture.hash;
    }
    const auto finished =
        Statement()
            .text(textArray(owners))
            .text(textArray(zones))
            .text(textArray(hashes))
            .run(conn_,
                 "SELECT nimo.finish_picture(p.owner, p.zone, p.hash) "
                 "FROM unnest($1::text[], $2::text[], $3::text[]) WITH ORDINALITY AS p(owner, zone, hash, n) "
                 "ORDER BY p.n",
                 int(keys.size()), kNumbersRowBytes, answerSeconds());
    if (!finished)
        return finished.error();
    if (PQntuples(finished->get()) != int(keys.size()))
        return failure(CloudError::InternalError,
                       QStringLiteral("The sync server did not answer for every picture it was sent"));
    for (int i = 0; i < int(keys.size()); ++i)
        stored[keys[i]] = QByteArray(PQgetvalue(finished->get(), i, 0)).toInt();
    return stored;
}

// Pictures the server did not take in an undone transaction are finished again on their own,
// so that their pieces go as they would have gone with the transaction and the picture is
// sent again whole; what the server says then holds for them. Those that went with their
// records go in pieces first.
Result<void> PostgresCloudServer::dropRefusedPictures(const std::map<QString, int>& stored,
                                                      std::map<QString, Picture>& pictures)
{
    QStringList refused;
    for (const auto& [key, status] : stored) {
        if (status == 0)
            continue;
        Picture& picture = pictures[key];
        if (!picture.bytes.isEmpty()) {
            const auto sent = sendPicture(picture.owner, picture.zone, picture.hash, picture.bytes);
            if (!sent)
                return sent.error();
            picture.bytes.clear();
            picture.status = *sent;
        }
        if (picture.status == 0)
            refused << key;
    }
    const auto again = finishPictures(refused, pictures);
    if (!again)
        return again.error();
    for (const auto& [key, status] : *again) {
        pictures[key].status = status;
        pictures[key].finished = status == 0;
    }
    return {};
}

// A record's answer from the server as the item of its save.
void PostgresCloudServer::answer(const CloudRecord& request, const Saved& saved, ItemResult& item) const
{
    if (saved.refused) {
        qCWarning(lcCloud) << "The sync server refused record" << request.recordID.recordName << ":"
                           << saved.refused->message;
        item.error = CloudError::from(*saved.refused);
        return;
    }
    if (saved.status != 0) {
        item.error = itemError(saved.status, user_);
        return;
    }
    item.changeTag = saved.tag;
    if (!saved.merged)
        return;
    if (auto fields = decodeFields(*saved.merged)) {
        CloudRecord merged = request;
        merged.recordID = item.recordID;
        merged.fields = *fields;
        merged.changeTag = item.changeTag;
        item.merged = merged;
    } else {
        qCWarning(lcCloud) << "The record" << request.recordID.recordName
                           << "as merged on the sync server cannot be read:" << fields.error().message;
    }
}

Result<void> PostgresCloudServer::setParticipants(const CloudRecord& share)
{
    QJsonArray members;
    for (const auto& p : share.participants)
        if (p.userName != user_)
            members.append(QJsonObject{{QStringLiteral("member"), p.userName},
                                       {QStringLiteral("permission"), int(p.permission)}});
    const auto set = Statement()
                         .text(share.recordID.zoneID.zoneName)
                         .text(QString::fromUtf8(QJsonDocument(members).toJson(QJsonDocument::Compact)))
                         .run(conn_, "SELECT nimo.set_participants($1, $2)", 1, kNumbersRowBytes, answerSeconds());
    if (!set)
        return set.error();
    return {};
}

// Deletes records in one statement; their answers follow those of the saves.
Result<void> PostgresCloudServer::deleteRecords(const QString& device, const std::vector<CloudRecordID>& deletions,
                                                std::vector<ItemResult>& results)
{
    if (deletions.empty())
        return {};
    QJsonArray ids;
    for (const auto& id : deletions)
        ids.append(QJsonObject{{QStringLiteral("owner"), ownerOf(id.zoneID, user_)},
                               {QStringLiteral("zone"), id.zoneID.zoneName},
                               {QStringLiteral("name"), id.recordName}});
    const auto deleted = Statement()
                             .text(device)
                             .text(QString::fromUtf8(QJsonDocument(ids).toJson(QJsonDocument::Compact)))
                             .run(conn_, "SELECT o_status FROM nimo.delete_records($1, $2) ORDER BY o_idx",
                                  int(deletions.size()), kNumbersRowBytes, answerSeconds());
    if (!deleted)
        return deleted.error();
    for (int i = 0; i < PQntuples(deleted->get()) && i < int(deletions.size()); ++i) {
        const CloudRecordID id{deletions[size_t(i)].recordName, resolve(deletions[size_t(i)].zoneID, user_)};
        const int status = QByteArray(PQgetvalue(deleted->get(), i, 0)).toInt();
        std::optional<CloudError> error;
        if (status != 0)
            error = CloudError{CloudError::Code(status),
                               status == CloudError::PermissionFailure
                                   ? QStringLiteral("%1 may not delete records of this zone").arg(user_)
                                   : QStringLiteral("Record not found"),
                               {}};
        results.push_back({id, error, 0, {}});
    }
    return {};
}

// Saves records in one statement with the pictures that go with them: the server's answer for
// each record, and in `carried` the status of each of those pictures that it stored with a
// saved record. The line carries the pictures with the records, before the statement takes
// any lock.
Result<std::vector<PostgresCloudServer::Saved>>
PostgresCloudServer::saveBatch(const QString& device, const Batch& batch, const std::map<QString, Picture>& pictures,
                               std::map<QString, int>& carried, Cut& cut)
{
    QByteArray list = "[";
    for (const Outgoing* record : batch.records)
        list += record->text + ',';
    list.back() = ']';
    Statement statement;
    statement.text(device).text(QString::fromUtf8(list));
    // Each picture that goes, with the records (by their place in the batch) that use it.
    QStringList keys;
    std::vector<QStringList> users;
    for (size_t i = 0; i < batch.records.size(); ++i)
        for (const QString& key : batch.records[i]->pictures) {
            const Picture& picture = pictures.at(key);
            if (picture.bytes.isEmpty() || picture.status != 0 || picture.finished)
                continue;
            if (!keys.contains(key)) {
                keys << key;
                users.emplace_back();
            }
            users[size_t(keys.indexOf(key))] << QString::number(i);
        }
    QByteArray sql = "WITH saved AS MATERIALIZED (SELECT * FROM nimo.save_records($1, $2)) "
                     "SELECT 0, o_idx, o_status, o_tag, o_merged::text FROM saved";
    if (!keys.isEmpty()) {
        sql += putsPicturesAtOnce_
                   ? " UNION ALL SELECT 1, p.n[a.o_idx], a.o_status, NULL, NULL FROM (SELECT array_agg(p.n ORDER BY p.n) n,"
                     " array_agg(p.o ORDER BY p.n) o, array_agg(p.z ORDER BY p.n) z, array_agg(p.h ORDER BY p.n) h,"
                     " array_agg(p.d ORDER BY p.n) d FROM (VALUES "
                   : " UNION ALL SELECT 1, p.n, nimo.put_asset(p.o, p.z, p.h, p.d), NULL, NULL FROM (VALUES ";
        for (int k = 0; k < keys.size(); ++k) {
            const Picture& picture = pictures.at(keys[k]);
            statement.text(picture.owner)
                .text(picture.zone)
                .text(picture.hash)
                .bytes(picture.bytes)
                .text(QLatin1Char('{') + users[size_t(k)].join(QLatin1Char(',')) + QLatin1Char('}'));
            const int at = 3 + 5 * k;
            sql += QStringLiteral("%1($%2::text, $%3::text, $%4::text, $%5::bytea, $%6::int[], %7)")
                       .arg(k > 0 ? QStringLiteral(", ") : QString())
                       .arg(at)
                       .arg(at + 1)
                       .arg(at + 2)
                       .arg(at + 3)
                       .arg(at + 4)
                       .arg(k)
                       .toLatin1();
        }
        sql += ") AS p(o, z, h, d, used, n) "
               "WHERE EXISTS (SELECT 1 FROM saved s WHERE s.o_idx = ANY(p.used) AND s.o_status = 0)";
        if (putsPicturesAtOnce_)
            sql += ") p CROSS JOIN LATERAL nimo.put_assets(p.o, p.z, p.h, p.d) a";
    }
    sql += " ORDER BY 1, 2";
    // A record's answer holds the record as merged at most, and all of them what a page does.
    const int answers = int(batch.records.size() + size_t(keys.size()));
    const auto rows = statement.run(conn_, sql.constData(), answers,
                                    {kPageBytes + answers * kRowFrameBytes, kRecordAnswerBytes, answerSeconds()});
    cut = statement.cut();
    if (!rows)
        return rows.error();
    std::vector<Saved> saved;
    for (int i = 0; i < PQntuples(rows->get()); ++i) {
        const int n = QByteArray(PQgetvalue(rows->get(), i, 1)).toInt();
        const int status = QByteArray(PQgetvalue(rows->get(), i, 2)).toInt();
        if (QByteArray(PQgetvalue(rows->get(), i, 0)) == "1") {
            if (!PQgetisnull(rows->get(), i, 1) && n >= 0 && n < keys.size())
                carried[keys[n]] = status;
            continue;
        }
        saved.push_back({status, QByteArray(PQgetvalue(rows->get(), i, 3)).toLongLong(),
                         PQgetisnull(rows->get(), i, 4) ? std::nullopt
                                                        : std::optional<QByteArray>(PQgetvalue(rows->get(), i, 4)),
                         std::nullopt});
    }
    // A picture of a saved record that the server said nothing of would count as stored.
    for (qsizetype k = 0; k < keys.size(); ++k)
        if (!carried.count(keys[k]) && std::ranges::any_of(users[size_t(k)], [&](const QString& user) {
                const size_t at = user.toULongLong();
                return at < saved.size() && saved[at].status == 0;
            }))
            return failure(CloudError::InternalError,
                           QStringLiteral("The sync server did not answer for every picture it was sent"));
    return saved;
}

// Sends the pictures of a save, each at most once: as many whole ones as the line carries in
// one statement go together (offerPictures), and a picture larger than that, or one the
// server holds part of already, goes in pieces (sendPicture). Once a picture could not get
// through in time, the others of the save wait for a later one rather than try the line again.
// Each one's status goes to `pictures`.
Result<void> PostgresCloudServer::sendPictures(const std::vector<Unsent>& unsent, std::map<QString, Picture>& pictures)
{
    bool slowLine = false;
    for (size_t first = 0; first < unsent.size();) {
        size_t end = first;
        qsizetype bytes = 0;
        while (!slowLine && end < unsent.size() && end - first < size_t(maxBatchRecords) &&
               bytes + unsent[end].bytes.size() <= pace_.bytes())
            bytes += unsent[end++].bytes.size();
        std::vector<qint64> held;
        if (end - first > 1) {
            const auto offered = offerPictures(unsent, first, end, pictures, end < unsent.size());
            if (!offered)
                return offered.error();
            held = *offered;
        } else {
            end = first + 1;
        }
        for (size_t i = first; i < end; ++i) {
            Picture& picture = pictures[unsent[i].key];
            if (picture.status != 0 || (i - first < held.size() && held[i - first] == unsent[i].bytes.size()))
                continue;
            const auto sent = slowLine ? Result<int>(int(CloudError::NetworkFailure))
                                       : sendPicture(picture.owner, picture.zone, picture.hash, unsent[i].bytes);
            if (!sent)
                return sent.error();
            picture.status = *sent;
            slowLine = slowLine || *sent == CloudError::NetworkFailure;
        }
        first = end;
    }
    return {};
}

// Offers whole pictures (unsent[first, end)) in one statement: each is begun and, when the
// server holds none of it, put whole as one piece. The bytes the server holds of each after
// it, its status in `pictures`; nothing when the statement did not go through, as when it met
// its bound (the next ones are sized down) or the server refused one of them: they go one at a
// time then, which tells which.
Result<std::vector<qint64>> PostgresCloudServer::offerPictures(const std::vector<Unsent>& unsent, size_t first,
                                                               size_t end, std::map<QString, Picture>& pictures,
                                                               bool full)
{
    Statement statement;
    QByteArray sql = "SELECT b.o_status, CASE WHEN b.o_status = 0 AND b.o_received = 0 AND octet_length(v.d) > 0 "
                     "THEN nimo.put_picture_piece(v.o, v.z, v.h, 0, v.d) ELSE b.o_received END, b.o_seconds "
                     "FROM (VALUES ";
    qsizetype bytes = 0;
    for (size_t i = first; i < end; ++i) {
        const Picture& picture = pictures.at(unsent[i].key);
        statement.text(picture.owner).text(picture.zone).text(picture.hash).bytes(unsent[i].bytes);
        sql += QStringLiteral("%1($%2::text, $%3::text, $%4::text, $%5::bytea, %6)")
                   .arg(i > first ? QStringLiteral(", ") : QString())
                   .arg(4 * (i - first) + 1)
                   .arg(4 * (i - first) + 2)
                   .arg(4 * (i - first) + 3)
                   .arg(4 * (i - first) + 4)
                   .arg(i - first)
                   .toLatin1();
        bytes += unsent[i].bytes.size();
    }
    sql += ") AS v(o, z, h, d, n) CROSS JOIN LATERAL nimo.begin_picture(v.o, v.z, v.h, octet_length(v.d)::bigint) AS b "
           "ORDER BY v.n";
    QElapsedTimer clock;
    clock.start();
    const auto rows = runAtLength(statement, sql.constData(), int(end - first), kNumbersRowBytes, bytes);
    const double seconds = double(clock.nsecsElapsed()) / 1e9;
    if (!rows || PQntuples(rows->get()) != int(end - first)) {
        if (metBound(pace_, statement.cut(), seconds, rows ? Error{} : rows.error()))
            pace_.slowedDown(bytes);
        if (auto connected = ensureConnected(); !connected)
            return connected.error();
        return std::vector<qint64>();
    }
    pace_.went(bytes, seconds, full);
    pace_.setServerBound(QByteArray(PQgetvalue(rows->get(), 0, 2)).toLongLong());
    std::vector<qint64> received;
    for (size_t i = first; i < end; ++i) {
        const int row = int(i - first);
        pictures[unsent[i].key].status = QByteArray(PQgetvalue(rows->get(), row, 0)).toInt();
        received.push_back(QByteArray(PQgetvalue(rows->get(), row, 1)).toLongLong());
    }
    return received;
}

// Sends a picture in pieces, each a statement of its own outside any transaction and sized to
// what the line carries well inside the bounds of a statement (pace_); a picture cut short
// goes on where the server has it. The server's status for it (nimo.begin_picture), or
// NetworkFailure when even the smallest piece could not get through in time. A server that
// answers what no server would (a piece taken as more or fewer bytes than it holds, a place
// beyond the picture), or that keeps asking for what it was sent, ends the save with an error.
Result<int> PostgresCloudServer::sendPicture(const QString& owner, const QString& zone, const QString& hash,
                                            const QByteArray& bytes)
{
    const auto wrong = [&](const QString& what) {
        return failure(CloudError::InternalError,
                       QStringLiteral("The sync server answered for picture %1 %2: the sync stops here").arg(hash, what));
    };
    qint64 sent = 0;
    for (int restart = 0; restart < kPictureRestarts; ++restart) {
        const auto began = Statement()
                               .text(owner)
                               .text(zone)
                               .text(hash)
                               .text(QString::number(bytes.size()))
                               .run(conn_, "SELECT * FROM nimo.begin_picture($1, $2, $3, $4::bigint)", 1,
                                    kNumbersRowBytes, answerSeconds());
        if (!began)
            return began.error();
        const int status = QByteArray(PQgetvalue(began->get(), 0, 0)).toInt();
        qint64 received = QByteArray(PQgetvalue(began->get(), 0, 1)).toLongLong();
        const qint64 serverSeconds = QByteArray(PQgetvalue(began->get(), 0, 2)).toLongLong();
        if (status != 0)
            return status;
        if (received < 0 || received > bytes.size())
            return wrong(QStringLiteral("as holding %1 of its %2 bytes").arg(received).arg(bytes.size()));
        pace_.setServerBound(serverSeconds);
        while (received < bytes.size()) {
            // However the server answers, a picture costs the line a few times its size at most.
            if (sent >= kMostSentPerPicture * bytes.size() + kLargestPieceBytes)
                return wrong(QStringLiteral("by asking for it again and again: %1 KB were sent for its %2 KB")
                                 .arg(sent >> 10)
                                 .arg(bytes.size() >> 10));
            const qsizetype allowed = std::min(pace_.bytes(), kLargestPieceBytes);
            const qsizetype size = std::min<qint64>(allowed, bytes.size() - received);
            QElapsedTimer clock;
            clock.start();
            Statement piece;
            piece.text(owner).text(zone).text(hash).text(QString::number(received)).bytes(bytes.mid(received, size));
            const auto put = runAtLength(piece, "SELECT nimo.put_picture_piece($1, $2, $3, $4::bigint, $5)", 1,
                                         kNumbersRowBytes, size);
            const double seconds = double(clock.nsecsElapsed()) / 1e9;
            sent += size;
            if (!put) {
                // A piece that met the bound of its statement: smaller ones may get through.
                if (!metBound(pace_, piece.cut(), seconds, put.error()))
                    return put.error();
                if (auto connected = ensureConnected(); !connected)
                    return connected.error();
                if (size <= LinePace::smallestBytes)
                    return int(CloudError::NetworkFailure);
                pace_.slowedDown(size);
                break;
            }
            const qint64 next = QByteArray(PQgetvalue(put->get(), 0, 0)).toLongLong();
            // The server holds less than was sent (its pieces grew old): ask again where it
            // stands. It takes a piece whole or not at all, so any other answer is not its.
            if (next < received)
                break;
            if (next != received + size)
                return wrong(QStringLiteral("with %1 after a piece of %2 bytes at %3").arg(next).arg(size).arg(received));
            pace_.went(size, seconds, size == allowed);
            received = next;
            // Over TLS the server sees a statement only once it came whole, so that it cannot
            // end one the line carries too slowly: the smallest piece taking the whole bound
            // tells so instead. The server keeps what came, and a later save goes on from there.
            if (size <= LinePace::smallestBytes && seconds >= pace_.boundSeconds() && received < bytes.size())
                return int(CloudError::NetworkFailure);
        }
        if (received == bytes.size())
            return 0;
    }
    return failure(CloudError::InternalError,
                   QStringLiteral("The sync server does not keep the pieces of a picture (%1)").arg(hash));
}

Result<std::vector<CloudServer::ItemResult>> PostgresCloudServer::modify(const std::vector<CloudRecord>& saves,
                                                                         const std::vector<CloudRecordID>& deletions,
                                                                         const QHash<QString, QByteArray>& assets,
                                                                         const QString& device)
{
    std::lock_guard lock(mutex_);
    if (auto connected = ensureConnected(); !connected)
        return connected.error();

    // Records too large for the server are refused here and not sent. The pictures of the
    // others go each once per zone: a small one with its records, a larger one first, outside
    // any transaction (sendPictures); a zone the user may not write takes none.
    std::vector<ItemResult> results;
    std::vector<Outgoing> outgoing;
    std::map<QString, Picture> pictures;
    std::vector<Unsent> unsent;
    for (size_t index = 0; index < saves.size(); ++index) {
        const CloudRecord& record = saves[index];
        results.push_back({{record.recordID.recordName, resolve(record.recordID.zoneID, user_)}, std::nullopt, 0, {}});
        const QJsonObject fields = toJson(record.fields).toObject();
        if ((results.back().error = tooLarge(record, fields, assets)))
            continue;
        const QString owner = ownerOf(record.recordID.zoneID, user_);
        const QString& zone = record.recordID.zoneID.zoneName;
        Outgoing& out = outgoing.emplace_back(Outgoing{index, recordText(record, owner, fields), {}, 0});
        out.bytes = out.text.size() + 1;
        for (const QVariant& value : record.fields) {
            const auto hash = CloudAsset::referencedHash(value);
            if (!hash || !assets.contains(*hash))
                continue;
            const QString key = owner + QLatin1Char('/') + zone + QLatin1Char('/') + *hash;
            out.pictures << key;
            const QByteArray& bytes = assets.value(*hash);
            if (pictures.count(key)) {
                out.bytes += pictures[key].bytes.size();
                continue;
            }
            // What takes a small share of a statement goes with its records.
            const bool withRecords =
                !bytes.isEmpty() && bytes.size() <= std::min(pace_.bytes() / 4, kLargestPieceBytes);
            pictures[key] = Picture{owner, zone, *hash, 0, false, withRecords ? bytes : QByteArray()};
            if (withRecords)
                out.bytes += bytes.size();
            else
                unsent.push_back({key, bytes});
        }
    }
    if (auto sent = sendPictures(unsent, pictures); !sent)
        return sent.error();
    if (auto saved = saveRecords(device, saves, outgoing, pictures, results); !saved)
        return saved.error();
    if (auto deleted = deleteRecords(device, deletions, results); !deleted)
        return deleted.error();
    return results;
}

namespace {

// One row of nimo.changes_since, a share without its participants.
CloudServer::Change changeOf(const CloudZoneID& zone, const PGresult* row)
{
    CloudServer::Change change;
    change.sequence = QByteArray(PQgetvalue(row, 0, 0)).toLongLong();
    change.recordID = {QString::fromUtf8(PQgetvalue(row, 0, 1)), zone};
    change.device = QString::fromUtf8(PQgetvalue(row, 0, 2));
    if (PQgetisnull(row, 0, 3))
        return change;
    const auto fields = PostgresCloudServer::decodeFields(PQgetvalue(row, 0, 4));
    if (!fields) {
        change.unreadable = fields.error().message;
        return change;
    }
    CloudRecord record;
    record.recordID = change.recordID;
    record.recordType = QString::fromUtf8(PQgetvalue(row, 0, 3));
    record.fields = *fields;
    record.changeTag = QByteArray(PQgetvalue(row, 0, 5)).toLongLong();
    change.record = record;
    return change;
}

} // namespace

Result<std::vector<CloudServer::Change>> PostgresCloudServer::changes(const CloudZoneID& requested, qint64 after,
                                                                      int limit)
{
    std::lock_guard lock(mutex_);
    if (auto connected = ensureConnected(); !connected)
        return connected.error();
    const CloudZoneID zone = resolve(requested, user_);
    std::vector<Change> list;
    for (;;) {
        const int asked = std::clamp(pageRecords_, 1, std::max(limit, 1));
        Statement statement;
        QElapsedTimer clock;
        clock.start();
        const auto read = statement.text(zone.ownerName)
                              .text(zone.zoneName)
                              .text(QString::number(after))
                              .text(QString::number(asked))
                              .rows(conn_, "SELECT * FROM nimo.changes_since($1, $2, $3::bigint, $4::int)", asked,
                                    {kPageBytes + asked * kRowFrameBytes, kRecordAnswerBytes, answerSeconds()},
                                    [&](const PGresult* row) { list.push_back(changeOf(zone, row)); });
        if (read) {
            // A page that came well inside its bound: the next may hold more again.
            if (double(clock.elapsed()) / 1000 < answerSeconds() / 6)
                pageRecords_ = std::min(maxBatchRecords, 2 * pageRecords_);
            break;
        }
        // A page that did not come in time comes again with fewer changes, as a piece of a
        // picture does; one change that does not is too large for the line. One not a change of
        // which came is no sign of its size: any page starts with the same change.
        if (statement.cut() != Cut::TooLong || list.empty() || asked == 1)
            return read.error();
        list.clear();
        pageRecords_ = std::max(1, asked / 4);
        if (auto connected = ensureConnected(); !connected)
            return connected.error();
    }
    // Asked once the rows are read: the connection runs one statement at a time.
    for (Change& change : list)
        if (change.record && change.record->isShare())
            change.record->participants = participants(zone);
    return list;
}

Result<QHash<QString, QByteArray>> PostgresCloudServer::assets(const CloudZoneID& requested, const QStringList& hashes)
{
    std::lock_guard lock(mutex_);
    if (auto connected = ensureConnected(); !connected)
        return connected.error();
    // Each picture at most what the server takes, and all of them at most what one call sends
    // and the picture that crossed it.
    constexpr qint64 pictureBytes = maxAssetBytes + kRowFrameBytes + 1024;
    Cut cut = Cut::None;
    return readAssets(resolve(requested, user_), hashes, maxBatchBytes + pictureBytes + kAnswerFrameBytes, pictureBytes,
                      answerSeconds(), cut);
}

Result<QHash<QString, QByteArray>> PostgresCloudServer::fetchAssets(const CloudZoneID& requested,
                                                                    const QStringList& hashes, qint64 bytes)
{
    std::lock_guard lock(mutex_);
    if (auto connected = ensureConnected(); !connected)
        return connected.error();
    bytes = std::clamp<qint64>(bytes, 0, maxBatchBytes);
    QElapsedTimer clock;
    clock.start();
    Cut cut = Cut::None;
    // Small rows come several in one read, so that a row is bounded as the whole answer is.
    const qint64 answerBytes = bytes + hashes.size() * kRowFrameBytes + kAnswerFrameBytes;
    auto found =
        readAssets(resolve(requested, user_), hashes, answerBytes, answerBytes, downPace_.boundSeconds(), cut);
    const double seconds = double(clock.nsecsElapsed()) / 1e9;
    if (!found && (metBound(downPace_, cut, seconds, found.error()) || cut == Cut::OnLine)) {
        // None came, in time or in as much of the line as asked: they come one at a time, in
        // pieces sized to what the line was seen to carry, each asked for smaller as it needs.
        downPace_.slowedDown(qsizetype(bytes));
        if (auto connected = ensureConnected(); !connected)
            return connected.error();
        return QHash<QString, QByteArray>();
    }
    if (!found)
        return found;
    downPace_.went(qsizetype(bytes), seconds, 2 * bytes >= downPace_.bytes());
    return found;
}

qsizetype PostgresCloudServer::fetchAssetsBytes()
{
    std::lock_guard lock(mutex_);
    return downPace_.bytes();
}

// Whether a statement sized by `pace` that failed after `seconds` with `error` met its bound (it
// was cut off for time while the line still moved, or took far longer than it was sized for),
// rather than being refused, sending more than asked, meeting a line that stood still, or losing
// its session before the server's bound could end it: a server ends a session for other reasons
// too (its watcher, its administrator), which say nothing of the statement's size.
bool PostgresCloudServer::metBound(const LinePace& pace, Cut cut, double seconds, const Error& error)
{
    if (cut != Cut::None)
        return cut == Cut::TooLong;
    return pace.metBound(seconds) && (error.code != CloudError::NetworkUnavailable || seconds >= pace.boundSeconds());
}

bool PostgresCloudServer::takesAWhile(qsizetype bytes) const
{
    return marksSending_ && bytes > pace_.bytes() / 4;
}

// While a statement's parameters arrive, none of the schema's functions runs for it, and its
// session is neither idle nor seen calling them: the server's watcher would take it for one
// that keeps the notification queue from being emptied, and end it once the queue fills. The
// mark of the transaction stays until it ends.
Result<void> PostgresCloudServer::markSending()
{
    if (auto marked = Statement().run(conn_, "SELECT nimo.sending_at_length()", 1, kNumbersRowBytes, answerSeconds());
        !marked)
        return marked.error();
    return {};
}

Result<std::shared_ptr<PGresult>> PostgresCloudServer::runAtLength(const Statement& statement, const char* sql,
                                                                   int limit, qint64 rowBytes, qsizetype bytes)
{
    if (!takesAWhile(bytes))
        return statement.run(conn_, sql, limit, rowBytes, answerSeconds());
    const auto undone = [&](const Error& error) -> Result<std::shared_ptr<PGresult>> {
        if (PQstatus(conn_.get()) == CONNECTION_OK)
            (void)Statement().run(conn_, "ROLLBACK", 0, kNumbersRowBytes, answerSeconds());
        return error;
    };
    if (auto begun = Statement().run(conn_, "BEGIN", 0, kNumbersRowBytes, answerSeconds()); !begun)
        return begun.error();
    if (auto marked = markSending(); !marked)
        return undone(marked.error());
    auto rows = statement.run(conn_, sql, limit, rowBytes, answerSeconds());
    if (!rows)
        return undone(rows.error());
    if (auto committed = Statement().run(conn_, "COMMIT", 0, kNumbersRowBytes, answerSeconds()); !committed)
        return committed.error();
    return rows;
}

void PostgresCloudServer::startFreshSession()
{
    stale_ = true;
    if (auto connected = ensureConnected(); !connected)
        qCWarning(lcCloud) << "No fresh session with the sync server:" << connected.error().message;
}

// The pictures of `hashes` that a zone holds, in an answer of at most `answerBytes` with rows
// of at most `rowBytes`, that comes within `seconds`.
Result<QHash<QString, QByteArray>> PostgresCloudServer::readAssets(const CloudZoneID& zone, const QStringList& hashes,
                                                                   qint64 answerBytes, qint64 rowBytes, double seconds,
                                                                   Cut& cut)
{
    const QString list = QLatin1Char('{') + hashes.join(QLatin1Char(',')) + QLatin1Char('}');
    QHash<QString, QByteArray> found;
    Statement statement;
    const auto rows = statement.text(zone.ownerName)
                          .text(zone.zoneName)
                          .text(list)
                          .rows(
                              conn_, "SELECT * FROM nimo.fetch_assets($1, $2, $3::text[])", int(hashes.size()),
                              {answerBytes, rowBytes, seconds},
                              [&](const PGresult* row) {
                                  found.insert(QString::fromUtf8(PQgetvalue(row, 0, 0), PQgetlength(row, 0, 0)),
                                               QByteArray(PQgetvalue(row, 0, 1), PQgetlength(row, 0, 1)));
                              },
                              1);
    cut = statement.cut();
    if (!rows)
        return rows.error();
    return found;
}

// One piece of a picture, as the server answers for it within a statement's bound; `cut`
// tells that the answer was larger than the piece asked for or did not come in time.
Result<std::optional<PostgresCloudServer::Piece>> PostgresCloudServer::fetchPiece(const CloudZoneID& zone,
                                                                                 const QString& hash, qint64 at,
                                                                                 qsizetype size, Cut& cut)
{
    std::optional<Piece> piece;
    Statement statement;
    statement.text(zone.ownerName).text(zone.zoneName).text(hash).text(QString::number(at)).text(QString::number(size));
    const auto read = statement.rows(
        conn_, "SELECT o_size::text, o_data FROM nimo.fetch_picture_piece($1, $2, $3, $4::bigint, $5::int)", 1,
        {size + kRowFrameBytes + kAnswerFrameBytes, size + kRowFrameBytes + 1024, downPace_.boundSeconds()},
        [&](const PGresult* row) {
            piece = Piece{QByteArray(PQgetvalue(row, 0, 0), PQgetlength(row, 0, 0)).toLongLong(),
                          QByteArray(PQgetvalue(row, 0, 1), PQgetlength(row, 0, 1))};
        },
        1);
    cut = statement.cut();
    if (!read)
        return read.error();
    return piece;
}

// Fetches a picture in pieces, each a statement of its own sized to what the line carries
// down well inside the bounds of a statement (downPace_), appended to what came before. A
// piece that met the bound is asked for again smaller; an answer that is not the piece asked
// for (another size of the picture, more or fewer bytes) ends the download with an error.
Result<CloudServer::Fetched> PostgresCloudServer::fetchAsset(const CloudZoneID& requested, const QString& hash,
                                                             qint64 size, QFile& into)
{
    if (!piecesDown_)
        return CloudServer::fetchAsset(requested, hash, size, into);
    std::lock_guard lock(mutex_);
    if (auto connected = ensureConnected(); !connected)
        return connected.error();
    const CloudZoneID zone = resolve(requested, user_);
    const auto wrong = [&](const QString& what) {
        return failure(CloudError::InternalError,
                       QStringLiteral("The sync server answered for picture %1 %2: the sync stops here").arg(hash, what));
    };
    if (size < 0 || size > maxAssetBytes)
        return wrong(QStringLiteral("with a size of %1 bytes, which no picture has").arg(size));
    qint64 at = into.size();
    if (at > size && !into.resize(at = 0))
        return failure(CloudError::InternalError, into.errorString());
    if (!into.seek(at))
        return failure(CloudError::InternalError, into.errorString());
    for (;;) {
        const qsizetype allowed = downPace_.bytes();
        const qsizetype wanted = qsizetype(std::clamp<qint64>(size - at, 1, allowed));
        QElapsedTimer clock;
        clock.start();
        Cut cut = Cut::None;
        const auto piece = fetchPiece(zone, hash, at, wanted, cut);
        const double seconds = double(clock.nsecsElapsed()) / 1e9;
        if (!piece) {
            // A piece that met the bound of its statement, or that took more of the line than
            // asked for before libpq could tell its bytes: smaller ones may get through, and
            // the next syncs ask for as small ones. One not even the smallest piece gets
            // through for is too large on the line as the server sends it.
            if (!metBound(downPace_, cut, seconds, piece.error()) &&
                !(cut == Cut::OnLine && wanted > LinePace::smallestBytes))
                return piece.error();
            if (auto connected = ensureConnected(); !connected)
                return connected.error();
            if (wanted <= LinePace::smallestBytes)
                return Fetched::TooSlow;
            downPace_.slowedDown(wanted);
            continue;
        }
        if (!*piece)
            return Fetched::Missing;
        const qint64 expected = std::min<qint64>(wanted, size - at);
        if ((*piece)->size != size)
            return wrong(QStringLiteral("as %1 bytes where its record says %2").arg((*piece)->size).arg(size));
        if ((*piece)->bytes.size() != expected)
            return wrong(QStringLiteral("with %1 bytes from byte %2 where %3 were asked for")
                             .arg((*piece)->bytes.size())
                             .arg(at)
                             .arg(expected));
        if (into.write((*piece)->bytes) != expected || !into.flush())
            return failure(CloudError::InternalError, into.errorString());
        downPace_.went(expected, seconds, expected == allowed);
        if ((at += expected) == size)
            return Fetched::Whole;
    }
}

Result<std::optional<qint64>> PostgresCloudServer::lastChange(const CloudZoneID& requested)
{
    if (!tellsLastChange_)
        return CloudServer::lastChange(requested);
    std::lock_guard lock(mutex_);
    if (auto connected = ensureConnected(); !connected)
        return connected.error();
    const CloudZoneID zone = resolve(requested, user_);
    const auto last = Statement()
                          .text(zone.ownerName)
                          .text(zone.zoneName)
                          .run(conn_, "SELECT nimo.last_change($1, $2)", 1, kNumbersRowBytes, answerSeconds());
    if (!last)
        return last.error();
    if (PQntuples(last->get()) != 1 || PQgetisnull(last->get(), 0, 0))
        return failure(CloudError::InternalError,
                       QStringLiteral("The sync server did not tell where the zone %1 stands").arg(zone.zoneName));
    return std::optional<qint64>(QByteArray(PQgetvalue(last->get(), 0, 0)).toLongLong());
}

Result<std::optional<qint64>> PostgresCloudServer::changesBetween(const CloudZoneID& requested, qint64 after,
                                                                  qint64 upTo)
{
    if (!countsChanges_)
        return CloudServer::changesBetween(requested, after, upTo);
    std::lock_guard lock(mutex_);
    if (auto connected = ensureConnected(); !connected)
        return connected.error();
    const CloudZoneID zone = resolve(requested, user_);
    const auto counted = Statement()
                             .text(zone.ownerName)
                             .text(zone.zoneName)
                             .text(QString::number(after))
                             .text(QString::number(upTo))
                             .run(conn_, "SELECT nimo.count_changes($1, $2, $3::bigint, $4::bigint)", 1,
                                  kNumbersRowBytes, answerSeconds());
    if (!counted)
        return counted.error();
    if (PQntuples(counted->get()) != 1 || PQgetisnull(counted->get(), 0, 0))
        return failure(CloudError::InternalError,
                       QStringLiteral("The sync server did not tell how many changes the zone %1 holds")
                           .arg(zone.zoneName));
    return std::optional<qint64>(QByteArray(PQgetvalue(counted->get(), 0, 0)).toLongLong());
}

Result<void> PostgresCloudServer::accept(const CloudRecordID& share)
{
    std::lock_guard lock(mutex_);
    if (auto connected = ensureConnected(); !connected)
        return connected.error();
    const auto accepted = Statement()
                              .text(share.zoneID.ownerName)
                              .text(share.zoneID.zoneName)
                              .run(conn_, "SELECT nimo.accept_share($1, $2)", 1, kNumbersRowBytes, answerSeconds());
    if (!accepted)
        return accepted.error();
    if (QByteArray(PQgetvalue(accepted->get(), 0, 0)) != "t")
        return failure(CloudError::UnknownItem, QStringLiteral("No invitation for %1").arg(user_));
    return {};
}

Result<QString> PostgresCloudServer::createInvitation(const QString& zoneName, CloudParticipant::Permission permission,
                                                      bool singleUse)
{
    std::lock_guard lock(mutex_);
    if (auto connected = ensureConnected(); !connected)
        return connected.error();
    const auto made = Statement()
                          .text(zoneName)
                          .text(QString::number(int(permission)))
                          .text(singleUse ? QStringLiteral("t") : QStringLiteral("f"))
                          .run(conn_, "SELECT nimo.create_invitation($1, $2::smallint, $3::boolean)", 1, kNamesRowBytes,
                               answerSeconds());
    if (!made)
        return made.error();
    if (PQgetisnull(made->get(), 0, 0))
        return failure(CloudError::UnknownItem, QStringLiteral("The zone %1 is not shared").arg(zoneName));
    return QString::fromUtf8(PQgetvalue(made->get(), 0, 0));
}

Result<CloudRecordID> PostgresCloudServer::acceptInvitation(const QString& token)
{
    std::lock_guard lock(mutex_);
    if (auto connected = ensureConnected(); !connected)
        return connected.error();
    const auto accepted = Statement().text(token).run(conn_, "SELECT owner, zone FROM nimo.accept_invitation($1)", 1,
                                                      kNamesRowBytes, answerSeconds());
    if (!accepted)
        return accepted.error();
    if (PQntuples(accepted->get()) == 0 || PQgetisnull(accepted->get(), 0, 0))
        return failure(CloudError::UnknownItem, QStringLiteral("The invitation is not valid"));
    return CloudRecordID{
        CloudRecord::zoneWideShareName,
        {QString::fromUtf8(PQgetvalue(accepted->get(), 0, 1)), QString::fromUtf8(PQgetvalue(accepted->get(), 0, 0))}};
}

Result<void> PostgresCloudServer::revokeInvitation(const QString& token)
{
    std::lock_guard lock(mutex_);
    if (auto connected = ensureConnected(); !connected)
        return connected.error();
    const auto revoked =
        Statement().text(token).run(conn_, "SELECT nimo.revoke_invitation($1)", 1, kNumbersRowBytes, answerSeconds());
    if (!revoked)
        return revoked.error();
    if (QByteArray(PQgetvalue(revoked->get(), 0, 0)) != "t")
        return failure(CloudError::UnknownItem, QStringLiteral("No such invitation"));
    return {};
}

} // namespace platform
