/*
 * Stores pending and delivered notifications as one JSON object holding two arrays, and reads them
 * back. Requests pass through encodeRequest and decodeRequest, their userInfo through the
 * recursive encodeValue and decodeValue; these pairs mirror each other, so a key changed on one
 * side must change on the other. A file that cannot be used as a whole is an error, while a single
 * unusable entry is dropped and the rest kept. There is no lock here, so callers must put writes
 * to one path in order.
 */
#include "platform/usernotifications/PendingNotificationsFile.h"

#include "platform/dispatch/Clock.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSaveFile>
#include <cmath>
#include <limits>

namespace platform::PendingNotificationsFile {

namespace {

// Far more than any number of timers a cook keeps; a larger file is not ours.
constexpr qint64 largestFile = 8 * 1024 * 1024;
const QString dateKey = QStringLiteral("$date");

// JSON has no date type, so a date becomes an object with the one key "$date" and its seconds,
// which decodeValue can tell from a plain number. Maps and lists recurse, so dates nested in them
// are kept too.
QJsonValue encodeValue(const QVariant& value)
{
    switch (value.typeId()) {
    case QMetaType::QDateTime:
        return QJsonObject{{dateKey, Clock::secondsFromDate(value.toDateTime())}};
    case QMetaType::QVariantMap: {
        QJsonObject object;
        const QVariantMap map = value.toMap();
        for (auto it = map.begin(); it != map.end(); ++it)
            object.insert(it.key(), encodeValue(it.value()));
        return object;
    }
    case QMetaType::QVariantList: {
        QJsonArray array;
        for (const QVariant& item : value.toList())
            array.append(encodeValue(item));
        return array;
    }
    default:
        // The exact type may change on the way round: a QStringList is written as an array and
        // comes back as a QVariantList.
        return QJsonValue::fromVariant(value);
    }
}

QVariant decodeValue(const QJsonValue& value)
{
    if (value.isObject()) {
        const QJsonObject object = value.toObject();
        // Both tests are needed: a map with "$date" beside other keys, or with text under it,
        // stays a map. userInfo must not itself hold a map of exactly this shape, as it would come
        // back as a date.
        if (object.size() == 1 && object.value(dateKey).isDouble())
            return Clock::dateFromSeconds(object.value(dateKey).toDouble());
        QVariantMap map;
        for (auto it = object.begin(); it != object.end(); ++it)
            map.insert(it.key(), decodeValue(it.value()));
        return map;
    }
    if (value.isArray()) {
        QVariantList list;
        for (const QJsonValue& item : value.toArray())
            list.append(decodeValue(item));
        return list;
    }
    return value.toVariant();
}

QJsonObject encodeRequest(const NotificationRequest& request)
{
    const NotificationContent& content = request.content;
    QJsonObject object{
        {QStringLiteral("identifier"), request.identifier},
        {QStringLiteral("title"), content.title},
        {QStringLiteral("subtitle"), content.subtitle},
        {QStringLiteral("body"), content.body},
        {QStringLiteral("sound"), content.sound},
        {QStringLiteral("userInfo"), encodeValue(content.userInfo)},
        {QStringLiteral("timeSensitive"), content.interruptionLevel == InterruptionLevel::timeSensitive},
    };
    // Left out without a trigger, so that reading can tell "at once" from an interval.
    if (request.trigger)
        object.insert(QStringLiteral("timeInterval"), request.trigger->timeInterval);
    return object;
}

// Only the identifier is required, since requests are replaced and removed by it. Other fields
// that are missing or of the wrong type fall back to empty text, false or no trigger.
std::optional<NotificationRequest> decodeRequest(const QJsonObject& object)
{
    NotificationRequest request;
    request.identifier = object.value(QStringLiteral("identifier")).toString();
    if (request.identifier.isEmpty())
        return std::nullopt;
    NotificationContent& content = request.content;
    content.title = object.value(QStringLiteral("title")).toString();
    content.subtitle = object.value(QStringLiteral("subtitle")).toString();
    content.body = object.value(QStringLiteral("body")).toString();
    content.sound = object.value(QStringLiteral("sound")).toString();
    content.userInfo = decodeValue(object.value(QStringLiteral("userInfo")).toObject()).toMap();
    if (object.value(QStringLiteral("timeSensitive")).toBool())
        content.interruptionLevel = InterruptionLevel::timeSensitive;
    const QJsonValue interval = object.value(QStringLiteral("timeInterval"));
    if (interval.isDouble())
        request.trigger = TimeIntervalNotificationTrigger{interval.toDouble()};
    return request;
}

Error damaged(const QString& path, const QString& why)
{
    return Error{QStringLiteral("The pending notifications in %1 cannot be read: %2").arg(path, why)};
}

} // namespace

Result<PendingNotifications> read(const QString& path)
{
    QFile file(path);
    if (!file.exists())
        return PendingNotifications{};
    // Checked before readAll, so an oversized file is never loaded into memory.
    if (file.size() > largestFile)
        return damaged(path, QStringLiteral("the file is too large"));
    if (!file.open(QIODevice::ReadOnly))
        return damaged(path, file.errorString());
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(file.readAll(), &error);
    // Covers both failures: broken JSON gives a null document, and a well-formed array is no
    // object either. The parse error decides which text is reported.
    if (!document.isObject())
        return damaged(path, error.error == QJsonParseError::NoError ? QStringLiteral("not a JSON object")
                                                                     : error.errorString());
    PendingNotifications contents;
    const QJsonObject root = document.object();
    for (const QJsonValue& value : root.value(QStringLiteral("pending")).toArray()) {
        const QJsonObject object = value.toObject();
        const QJsonValue due = object.value(QStringLiteral("due"));
        auto request = decodeRequest(object.value(QStringLiteral("request")).toObject());
        if (request && due.isDouble() && std::isfinite(due.toDouble()))
            contents.pending.append({std::move(*request), due.toDouble()});
    }
    for (const QJsonValue& value : root.value(QStringLiteral("delivered")).toArray()) {
        const QJsonObject object = value.toObject();
        // A missing or non-integer id becomes -1 and is dropped below. The upper bound keeps the
        // cast from wrapping: 4294967296 would turn into 0.
        const qint64 id = object.value(QStringLiteral("desktopId")).toInteger(-1);
        auto request = decodeRequest(object.value(QStringLiteral("request")).toObject());
        if (request && id > 0 && id <= std::numeric_limits<uint>::max())
            contents.delivered.append({std::move(*request), uint(id)});
    }
    return contents;
}

Result<void> write(const QString& path, const PendingNotifications& contents)
{
    QJsonArray pending;
    for (const auto& item : contents.pending)
        pending.append(
            QJsonObject{{QStringLiteral("request"), encodeRequest(item.request)}, {QStringLiteral("due"), item.due}});
    QJsonArray delivered;
    // Widened to qint64 so that an id above 2147483647 keeps its value.
    for (const auto& item : contents.delivered)
        delivered.append(QJsonObject{{QStringLiteral("request"), encodeRequest(item.request)},
                                     {QStringLiteral("desktopId"), qint64(item.desktopId)}});
    const QJsonObject root{{QStringLiteral("pending"), pending}, {QStringLiteral("delivered"), delivered}};

    if (!QDir().mkpath(QFileInfo(path).absolutePath()))
        return Error{QStringLiteral("The folder for %1 cannot be made.").arg(path)};
    // QSaveFile writes to a temporary file and puts it in place on commit; returning before that
    // leaves the old file as it was.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return Error{QStringLiteral("%1 cannot be written: %2").arg(path, file.errorString())};
    // The result needs no check here: QSaveFile remembers a failed write and commit then returns
    // false.
    file.write(QJsonDocument(root).toJson(QJsonDocument::Compact));
    if (!file.commit())
        return Error{QStringLiteral("%1 cannot be written: %2").arg(path, file.errorString())};
    return {};
}

} // namespace platform::PendingNotificationsFile
