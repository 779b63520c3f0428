#include "platform/cloud/PostgresCloudServer.h"

#include "platform/cloud/ServerAddress.h"

#include "platform/json/Json.h"
#include "platform/log/Categories.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <chrono>
#include <cmath>
#include <libpq-fe.h>
#include <poll.h>
#include <sys/eventfd.h>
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

// What a refused save or deletion of one record tells the user.
QString itemFailure(int status, const QString& user)
{
    switch (status) {
    case CloudError::PermissionFailure:
        return QStringLiteral("%1 may not change records of this zone").arg(user);
    case CloudError::LimitExceeded:
        return QStringLiteral("The sync server takes no more: the record is larger than it takes (%1 MB), or the "
                              "account holds as much as its limits allow")
            .arg(CloudServer::maxRecordBytes >> 20);
    default:
        return QStringLiteral("The record was deleted");
    }
}

// Why the server would refuse a record as too large, found before anything is sent.
std::optional<CloudError> tooLarge(const CloudRecord& record, const QJsonObject& fields,
                                   const QHash<QString, QByteArray>& assets)
{
    if (QJsonDocument(fields).toJson(QJsonDocument::Compact).size() > CloudServer::maxRecordBytes)
        return CloudError{CloudError::LimitExceeded,
                          QStringLiteral("The record is larger than the sync server takes (%1 MB)")
                              .arg(CloudServer::maxRecordBytes >> 20),
                          {}};
    for (const QVariant& value : record.fields)
        if (const auto hash = CloudAsset::referencedHash(value);
            hash && assets.value(*hash).size() > CloudServer::maxAssetBytes)
            return CloudError{CloudError::LimitExceeded,
                              QStringLiteral("A picture is larger than the sync server takes (%1 MB)")
                                  .arg(CloudServer::maxAssetBytes >> 20),
                              {}};
    return std::nullopt;
}

} // namespace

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

    PGconn* open() const
    {
        std::vector<const char*> k, v;
        for (size_t i = 0; i < keys.size(); ++i) {
            k.push_back(keys[i].constData());
            v.push_back(values[i].constData());
        }
        k.push_back(nullptr);
        v.push_back(nullptr);
        // A database name is only a name: libpq does not read it as another address.
        return PQconnectdbParams(k.data(), v.data(), 0);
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
        // No request waits forever on a server that answers but is stuck; the server bounds
        // an account's statements the same way.
        p.add("options", "-c statement_timeout=60000 -c lock_timeout=60000");
        for (const auto& [key, value] : reached->keywords)
            p.add(key, value);
        p.add("user", user.toUtf8());
        if (!password.isEmpty())
            p.add("password", password.toUtf8());
        return p;
    }
};

// One query with text parameters (bytes as binary ones).
class PostgresCloudServer::Statement {
public:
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

    // Runs it; a lost connection and a refusal by the server are told apart.
    Result<std::shared_ptr<PGresult>> run(PGconn* conn, const char* sql, int resultFormat = 0) const
    {
        std::vector<const char*> values;
        std::vector<int> lengths;
        for (const auto& v : values_) {
            values.push_back(v.constData());
            lengths.push_back(int(v.size()));
        }
        std::shared_ptr<PGresult> result(PQexecParams(conn, sql, int(values.size()), nullptr, values.data(),
                                                      lengths.data(), formats_.data(), resultFormat),
                                         PQclear);
        const auto status = result ? PQresultStatus(result.get()) : PGRES_FATAL_ERROR;
        if (status == PGRES_TUPLES_OK || status == PGRES_COMMAND_OK)
            return result;
        if (PQstatus(conn) != CONNECTION_OK)
            return failure(CloudError::NetworkUnavailable,
                           QStringLiteral("The connection to the sync server was lost: %1")
                               .arg(QString::fromUtf8(PQerrorMessage(conn)).trimmed()));
        const QByteArray state = result ? QByteArray(PQresultErrorField(result.get(), PG_DIAG_SQLSTATE)) : QByteArray();
        const QString message =
            QString::fromUtf8(result ? PQresultErrorMessage(result.get()) : PQerrorMessage(conn)).trimmed();
        if (state == "42501")
            return failure(CloudError::PermissionFailure, message);
        if (state == "54000")
            return failure(CloudError::LimitExceeded, message);
        // A value the server cannot store, a constraint or a limit of its own: this request
        // fails, and the same one would fail again.
        if (state.startsWith("22") || state.startsWith("23") || state.startsWith("54") || state.startsWith("P0"))
            return failure(CloudError::ServerRejectedRequest, message);
        if (state == "42P01" || state == "42883" || state == "3F000")
            return failure(CloudError::ServiceUnavailable,
                           QStringLiteral("The sync server has no schema for this app: %1").arg(message));
        return failure(CloudError::InternalError, message);
    }

private:
    std::vector<QByteArray> values_;
    std::vector<int> formats_;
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
    server->conn_ = server->parameters_->open();
    if (PQstatus(server->conn_) != CONNECTION_OK)
        return connectionFailure(server->conn_);
    const auto who = Statement().run(server->conn_, "SELECT session_user::text, nimo.channel()");
    if (!who)
        return who.error();
    server->user_ = QString::fromUtf8(PQgetvalue(who->get(), 0, 0));
    server->channel_ = PQgetvalue(who->get(), 0, 1);
    server->changed_ = std::move(changed);
    server->connection_ = std::move(connection);
    server->wake_ = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    server->listener_ = std::thread([raw = server.get()] { raw->listen(); });
    return std::shared_ptr<CloudServer>(server);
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
    PQfinish(conn_);
}

Result<void> PostgresCloudServer::ensureConnected()
{
    // A server the listening connection lost has most likely dropped this one as well.
    if (PQstatus(conn_) == CONNECTION_OK && !stale_.exchange(false))
        return {};
    PQreset(conn_);
    if (PQstatus(conn_) != CONNECTION_OK)
        return connectionFailure(conn_);
    return {};
}

void PostgresCloudServer::listen()
{
    double delay = kFirstReconnectSeconds;
    const auto wait = [&](int milliseconds) {
        pollfd wake{wake_, POLLIN, 0};
        ::poll(&wake, 1, milliseconds);
    };
    bool lost = false;
    const auto tell = [&](const std::optional<Error>& error) {
        lost = bool(error);
        if (connection_)
            connection_(error);
    };
    while (!stopping_) {
        PGconn* conn = parameters_->open();
        const QByteArray listen = "LISTEN \"" + channel_ + "\"";
        std::shared_ptr<PGresult> listening(
            PQstatus(conn) == CONNECTION_OK ? PQexec(conn, listen.constData()) : nullptr, PQclear);
        if (listening && PQresultStatus(listening.get()) == PGRES_COMMAND_OK) {
            delay = kFirstReconnectSeconds;
            if (lost) {
                stale_ = true;
                tell(std::nullopt);
            }
            // Whatever changed before the server knew to tell this client is fetched now.
            changed_();
            double wakes = kWakeBurst;
            auto counted = std::chrono::steady_clock::now();
            bool pending = false;
            while (!stopping_) {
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
                pollfd fds[2] = {{PQsocket(conn), POLLIN, 0}, {wake_, POLLIN, 0}};
                if (::poll(fds, 2, timeout) < 0 && errno != EINTR)
                    break;
                if (stopping_ || !PQconsumeInput(conn) || PQstatus(conn) != CONNECTION_OK)
                    break;
                while (PGnotify* note = PQnotifies(conn)) {
                    pending = true;
                    PQfreemem(note);
                }
            }
        }
        // The account is shown as out of reach now, not when a save next fails.
        if (!stopping_ && !lost)
            tell(
                failure(CloudError::NetworkUnavailable, QStringLiteral("The connection to the sync server was lost: %1")
                                                            .arg(QString::fromUtf8(PQerrorMessage(conn)).trimmed())));
        PQfinish(conn);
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
    if (auto answered = Statement().run(conn_, "SELECT 1"); !answered) {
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
    const auto rows = Statement().text(QString::number(scope)).run(conn_, "SELECT * FROM nimo.my_zones($1::int)");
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
    const auto rows =
        Statement().text(zone.ownerName).text(zone.zoneName).run(conn_, "SELECT * FROM nimo.zone_participants($1, $2)");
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
    const auto rows = Statement()
                          .text(id.zoneID.ownerName)
                          .text(id.zoneID.zoneName)
                          .text(id.recordName)
                          .run(conn_, "SELECT * FROM nimo.fetch_record($1, $2, $3)");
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

// Saves records (each one's JSON text) in calls the server takes: at most maxBatchRecords of
// them in maxBatchBytes.
Result<std::vector<PostgresCloudServer::Saved>> PostgresCloudServer::saveRecords(const QString& device,
                                                                                 const std::vector<QByteArray>& records)
{
    std::vector<Saved> saved;
    for (size_t first = 0; first < records.size();) {
        size_t end = first;
        qsizetype bytes = 2;
        while (end < records.size() && end - first < size_t(maxBatchRecords) &&
               (end == first || bytes + records[end].size() + 1 <= maxBatchBytes))
            bytes += records[end++].size() + 1;
        auto part = saveBatch(device, {records.begin() + qsizetype(first), records.begin() + qsizetype(end)});
        if (!part)
            return part.error();
        saved.insert(saved.end(), part->begin(), part->end());
        first = end;
    }
    return saved;
}

// Saves records in one statement. A record the server cannot store (a value it refuses) must
// not hold back the others: then each is saved again on its own, behind a savepoint.
Result<std::vector<PostgresCloudServer::Saved>> PostgresCloudServer::saveBatch(const QString& device,
                                                                               const std::vector<QByteArray>& records)
{
    const auto save = [&](const std::vector<QByteArray>& batch) -> Result<std::vector<Saved>> {
        QByteArray list = "[";
        for (const QByteArray& record : batch)
            list += record + ',';
        list.back() = ']';
        const auto rows =
            Statement()
                .text(device)
                .text(QString::fromUtf8(list))
                .run(conn_, "SELECT o_status, o_tag, o_merged::text FROM nimo.save_records($1, $2) ORDER BY o_idx");
        if (!rows)
            return rows.error();
        std::vector<Saved> saved;
        for (int i = 0; i < PQntuples(rows->get()); ++i)
            saved.push_back({QByteArray(PQgetvalue(rows->get(), i, 0)).toInt(),
                             QByteArray(PQgetvalue(rows->get(), i, 1)).toLongLong(),
                             PQgetisnull(rows->get(), i, 2) ? std::nullopt
                                                            : std::optional<QByteArray>(PQgetvalue(rows->get(), i, 2)),
                             std::nullopt});
        return saved;
    };
    // Refusals of the whole statement that saving the records one by one may get past.
    const auto onItsOwn = [](const Error& error) {
        return error.code == CloudError::ServerRejectedRequest || error.code == CloudError::LimitExceeded;
    };
    const auto step = [&](const char* sql) { return Statement().run(conn_, sql); };
    if (auto kept = step("SAVEPOINT batch"); !kept)
        return kept.error();
    auto all = save(records);
    if (all || !onItsOwn(all.error()))
        return all;
    if (auto back = step("ROLLBACK TO SAVEPOINT batch"); !back)
        return back.error();
    std::vector<Saved> saved;
    for (const QByteArray& record : records) {
        if (auto kept = step("SAVEPOINT one"); !kept)
            return kept.error();
        auto one = save({record});
        if (one && !one->empty()) {
            saved.push_back(one->front());
            if (auto released = step("RELEASE SAVEPOINT one"); !released)
                return released.error();
            continue;
        }
        if (!one && !onItsOwn(one.error()))
            return one.error();
        saved.push_back({0, 0, std::nullopt,
                         one ? Error{QStringLiteral("The sync server did not answer for the record")} : one.error()});
        if (auto back = step("ROLLBACK TO SAVEPOINT one"); !back)
            return back.error();
    }
    return saved;
}

Result<std::vector<CloudServer::ItemResult>> PostgresCloudServer::modify(const std::vector<CloudRecord>& saves,
                                                                         const std::vector<CloudRecordID>& deletions,
                                                                         const QHash<QString, QByteArray>& assets,
                                                                         const QString& device)
{
    std::lock_guard lock(mutex_);
    if (auto connected = ensureConnected(); !connected)
        return connected.error();
    if (auto begun = Statement().run(conn_, "BEGIN"); !begun)
        return begun.error();
    const auto fail = [&](const Error& error) -> Result<std::vector<ItemResult>> {
        if (PQstatus(conn_) == CONNECTION_OK)
            PQclear(PQexec(conn_, "ROLLBACK"));
        return error;
    };

    // Pictures first, each once per zone; a zone the user may not write takes none. Records
    // too large for the server are refused here and not sent, and so are records whose
    // pictures the server did not take for the account's limits.
    QSet<QString> sent, beyondLimits;
    std::vector<QByteArray> records;
    std::vector<std::optional<CloudError>> refusedHere;
    for (const auto& record : saves) {
        const QJsonObject fields = toJson(record.fields).toObject();
        refusedHere.push_back(tooLarge(record, fields, assets));
        if (refusedHere.back())
            continue;
        const QString owner = ownerOf(record.recordID.zoneID, user_);
        for (auto it = record.fields.cbegin(); it != record.fields.cend(); ++it) {
            const auto hash = CloudAsset::referencedHash(it.value());
            const QString key = owner + QLatin1Char('/') + record.recordID.zoneID.zoneName + QLatin1Char('/') +
                                hash.value_or(QString());
            if (!hash || !assets.contains(*hash))
                continue;
            if (!sent.contains(key)) {
                sent.insert(key);
                const auto put = Statement()
                                     .text(owner)
                                     .text(record.recordID.zoneID.zoneName)
                                     .text(*hash)
                                     .bytes(assets.value(*hash))
                                     .run(conn_, "SELECT nimo.put_asset($1, $2, $3, $4)");
                if (!put)
                    return fail(put.error());
                if (QByteArray(PQgetvalue(put->get(), 0, 0)).toInt() == CloudError::LimitExceeded)
                    beyondLimits.insert(key);
            }
            if (beyondLimits.contains(key))
                refusedHere.back() =
                    CloudError{CloudError::LimitExceeded, itemFailure(CloudError::LimitExceeded, user_), {}};
        }
        if (refusedHere.back())
            continue;
        records.push_back(QJsonDocument(QJsonObject{{QStringLiteral("owner"), owner},
                                                    {QStringLiteral("zone"), record.recordID.zoneID.zoneName},
                                                    {QStringLiteral("name"), record.recordID.recordName},
                                                    {QStringLiteral("type"), record.recordType},
                                                    {QStringLiteral("tag"), QJsonValue(record.changeTag)},
                                                    {QStringLiteral("fields"), fields}})
                              .toJson(QJsonDocument::Compact));
    }

    std::vector<ItemResult> results;
    std::vector<Saved> saved;
    if (!records.empty()) {
        auto answer = saveRecords(device, records);
        if (!answer)
            return fail(answer.error());
        saved = std::move(*answer);
    }
    for (size_t index = 0, row = 0; index < saves.size(); ++index) {
        const CloudRecord& request = saves[index];
        ItemResult item{{request.recordID.recordName, resolve(request.recordID.zoneID, user_)}, std::nullopt, 0, {}};
        if (refusedHere[index]) {
            item.error = refusedHere[index];
            results.push_back(std::move(item));
            continue;
        }
        if (row >= saved.size())
            break;
        const Saved& answer = saved[row++];
        if (answer.refused) {
            qCWarning(lcCloud) << "The sync server refused record" << request.recordID.recordName << ":"
                               << answer.refused->message;
            item.error = CloudError::from(*answer.refused);
            results.push_back(std::move(item));
            continue;
        }
        if (answer.status != 0) {
            item.error = CloudError{CloudError::Code(answer.status), itemFailure(answer.status, user_), {}};
            results.push_back(std::move(item));
            continue;
        }
        item.changeTag = answer.tag;
        if (answer.merged) {
            if (auto fields = decodeFields(*answer.merged)) {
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
        if (request.isShare()) {
            QJsonArray members;
            for (const auto& p : request.participants)
                if (p.userName != user_)
                    members.append(QJsonObject{{QStringLiteral("member"), p.userName},
                                               {QStringLiteral("permission"), int(p.permission)}});
            const auto set = Statement()
                                 .text(request.recordID.zoneID.zoneName)
                                 .text(QString::fromUtf8(QJsonDocument(members).toJson(QJsonDocument::Compact)))
                                 .run(conn_, "SELECT nimo.set_participants($1, $2)");
            if (!set)
                return fail(set.error());
        }
        results.push_back(std::move(item));
    }
    if (!deletions.empty()) {
        QJsonArray ids;
        for (const auto& id : deletions)
            ids.append(QJsonObject{{QStringLiteral("owner"), ownerOf(id.zoneID, user_)},
                                   {QStringLiteral("zone"), id.zoneID.zoneName},
                                   {QStringLiteral("name"), id.recordName}});
        const auto deleted = Statement()
                                 .text(device)
                                 .text(QString::fromUtf8(QJsonDocument(ids).toJson(QJsonDocument::Compact)))
                                 .run(conn_, "SELECT o_status FROM nimo.delete_records($1, $2) ORDER BY o_idx");
        if (!deleted)
            return fail(deleted.error());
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
    }
    if (auto committed = Statement().run(conn_, "COMMIT"); !committed)
        return fail(committed.error());
    return results;
}

Result<std::vector<CloudServer::Change>> PostgresCloudServer::changes(const CloudZoneID& requested, qint64 after,
                                                                      int limit)
{
    std::lock_guard lock(mutex_);
    if (auto connected = ensureConnected(); !connected)
        return connected.error();
    const CloudZoneID zone = resolve(requested, user_);
    const auto rows = Statement()
                          .text(zone.ownerName)
                          .text(zone.zoneName)
                          .text(QString::number(after))
                          .text(QString::number(limit))
                          .run(conn_, "SELECT * FROM nimo.changes_since($1, $2, $3::bigint, $4::int)");
    if (!rows)
        return rows.error();
    std::vector<Change> list;
    for (int i = 0; i < PQntuples(rows->get()); ++i) {
        Change change;
        change.sequence = QByteArray(PQgetvalue(rows->get(), i, 0)).toLongLong();
        change.recordID = {QString::fromUtf8(PQgetvalue(rows->get(), i, 1)), zone};
        change.device = QString::fromUtf8(PQgetvalue(rows->get(), i, 2));
        if (!PQgetisnull(rows->get(), i, 3)) {
            const auto fields = decodeFields(PQgetvalue(rows->get(), i, 4));
            if (!fields) {
                change.unreadable = fields.error().message;
                list.push_back(std::move(change));
                continue;
            }
            CloudRecord record;
            record.recordID = change.recordID;
            record.recordType = QString::fromUtf8(PQgetvalue(rows->get(), i, 3));
            record.fields = *fields;
            record.changeTag = QByteArray(PQgetvalue(rows->get(), i, 5)).toLongLong();
            if (record.isShare())
                record.participants = participants(zone);
            change.record = record;
        }
        list.push_back(std::move(change));
    }
    return list;
}

Result<QHash<QString, QByteArray>> PostgresCloudServer::assets(const CloudZoneID& requested, const QStringList& hashes)
{
    std::lock_guard lock(mutex_);
    if (auto connected = ensureConnected(); !connected)
        return connected.error();
    const CloudZoneID zone = resolve(requested, user_);
    const QString list = QLatin1Char('{') + hashes.join(QLatin1Char(',')) + QLatin1Char('}');
    const auto rows = Statement()
                          .text(zone.ownerName)
                          .text(zone.zoneName)
                          .text(list)
                          .run(conn_, "SELECT * FROM nimo.fetch_assets($1, $2, $3::text[])", 1);
    if (!rows)
        return rows.error();
    QHash<QString, QByteArray> found;
    for (int i = 0; i < PQntuples(rows->get()); ++i)
        found.insert(QString::fromUtf8(PQgetvalue(rows->get(), i, 0), PQgetlength(rows->get(), i, 0)),
                     QByteArray(PQgetvalue(rows->get(), i, 1), PQgetlength(rows->get(), i, 1)));
    return found;
}

Result<void> PostgresCloudServer::accept(const CloudRecordID& share)
{
    std::lock_guard lock(mutex_);
    if (auto connected = ensureConnected(); !connected)
        return connected.error();
    const auto accepted = Statement()
                              .text(share.zoneID.ownerName)
                              .text(share.zoneID.zoneName)
                              .run(conn_, "SELECT nimo.accept_share($1, $2)");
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
                          .run(conn_, "SELECT nimo.create_invitation($1, $2::smallint, $3::boolean)");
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
    const auto accepted = Statement().text(token).run(conn_, "SELECT owner, zone FROM nimo.accept_invitation($1)");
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
    const auto revoked = Statement().text(token).run(conn_, "SELECT nimo.revoke_invitation($1)");
    if (!revoked)
        return revoked.error();
    if (QByteArray(PQgetvalue(revoked->get(), 0, 0)) != "t")
        return failure(CloudError::UnknownItem, QStringLiteral("No such invitation"));
    return {};
}

} // namespace platform
