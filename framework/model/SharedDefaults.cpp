#include "framework/model/SharedDefaults.h"

#include "framework/model/JsonWriter.h"
#include "framework/text/StringHelpers.h"
#include "platform/appgroup/AppGroup.h"
#include "platform/log/Categories.h"
#include "platform/log/Log.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <cstdio>
#include <cstdlib>
#include <limits>

namespace pantry::NSUserDefaults {

namespace {

bool isNumber(const QVariant& value)
{
    switch (value.typeId()) {
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Double:
    case QMetaType::Float:
    case QMetaType::Long:
    case QMetaType::ULong:
    case QMetaType::Short:
    case QMetaType::UShort:
        return true;
    default:
        return false;
    }
}

// A text read as the platform reads a boolean from text: after blanks, a sign and zeros,
// "Y", "y", "T", "t" or a digit 1 to 9 means true.
bool textBool(const QString& text)
{
    qsizetype i = 0;
    while (i < text.size() && text.at(i).isSpace())
        ++i;
    if (i < text.size() && (text.at(i) == QLatin1Char('+') || text.at(i) == QLatin1Char('-')))
        ++i;
    while (i < text.size() && text.at(i) == QLatin1Char('0'))
        ++i;
    if (i == text.size())
        return false;
    const QChar c = text.at(i);
    return QStringView(u"YyTt123456789").contains(c);
}

qint64 clampedInteger(double number)
{
    if (number != number)
        return 0;
    if (number >= 9.2e18)
        return std::numeric_limits<qint64>::max();
    if (number <= -9.2e18)
        return std::numeric_limits<qint64>::min();
    return qint64(number);
}

void writeSave(JsonWriter& writer, const ExtensionSaves& save)
{
    writer.beginObject();
    writer.key(u"data");
    writer.beginObject();
    for (auto it = save.data.begin(); it != save.data.end(); ++it) {
        writer.key(it.key());
        writer.beginArray();
        for (const QUrl& url : it.value())
            writer.value(url.toString(QUrl::FullyEncoded));
        writer.endArray();
    }
    writer.endObject();
    writer.endObject();
}

std::optional<ExtensionSaves> decodeSave(const QJsonValue& record)
{
    const QJsonValue data = record.toObject().value(QLatin1StringView("data"));
    if (!record.isObject() || !data.isObject())
        return std::nullopt;
    SaveChanges changes;
    const QJsonObject kinds = data.toObject();
    for (auto it = kinds.begin(); it != kinds.end(); ++it) {
        if (!it.value().isArray())
            return std::nullopt;
        QList<QUrl> urls;
        for (const QJsonValue& entry : it.value().toArray()) {
            const QUrl url(entry.toString(), QUrl::StrictMode);
            if (!entry.isString() || !url.isValid() || url.isEmpty())
                return std::nullopt;
            urls << url;
        }
        changes.insert(it.key(), urls);
    }
    return ExtensionSaves{changes};
}

// The whole list in one value: the form earlier versions stored under the key.
std::optional<QList<ExtensionSaves>> decodeSaves(const QVariant& stored)
{
    if (stored.typeId() != QMetaType::QByteArray)
        return std::nullopt;
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(stored.toByteArray(), &error);
    if (error.error != QJsonParseError::NoError || !document.isArray())
        return std::nullopt;
    QList<ExtensionSaves> saves;
    for (const QJsonValue& record : document.array()) {
        const auto save = decodeSave(record);
        if (!save)
            return std::nullopt;
        saves << *save;
    }
    return saves;
}

} // namespace

platform::Defaults& nimo()
{
    static platform::Defaults* shared = [] {
        std::shared_ptr<platform::Defaults> suite = platform::Defaults::suite(appGroupIdentifier);
        if (!suite) {
            const QString message = QStringLiteral("NIMO-ERROR: the shared settings of %1 cannot be opened in %2")
                                        .arg(appGroupIdentifier, platform::Xdg::configHome());
            platform::Log::error(message);
            std::fflush(nullptr);
            std::exit(EXIT_FAILURE);
        }
        return new platform::Defaults(suite->path());
    }();
    return *shared;
}

bool boolForKey(const platform::Defaults& defaults, const QString& key, bool defaultValue)
{
    const QVariant value = defaults.value(key);
    return value.isValid() ? boolValue(value) : defaultValue;
}

bool boolValue(const QVariant& value)
{
    if (value.typeId() == QMetaType::Bool)
        return value.toBool();
    if (isNumber(value))
        return value.toDouble() != 0;
    if (value.typeId() == QMetaType::QString)
        return textBool(value.toString());
    return false;
}

qint64 integerValue(const QVariant& value)
{
    if (value.typeId() == QMetaType::Bool)
        return value.toBool() ? 1 : 0;
    if (isNumber(value))
        return value.typeId() == QMetaType::Double || value.typeId() == QMetaType::Float ? clampedInteger(value.toDouble())
                                                                                          : value.toLongLong();
    if (value.typeId() == QMetaType::QString)
        return String::leadingInteger(value.toString());
    return 0;
}

double doubleValue(const QVariant& value)
{
    if (value.typeId() == QMetaType::Bool)
        return value.toBool() ? 1 : 0;
    if (isNumber(value))
        return value.toDouble();
    if (value.typeId() == QMetaType::QString) {
        bool ok = false;
        const double number = value.toString().trimmed().toDouble(&ok);
        return ok ? number : 0;
    }
    return 0;
}

std::optional<QString> stringValue(const QVariant& value)
{
    if (value.typeId() == QMetaType::QString)
        return value.toString();
    if (value.typeId() == QMetaType::Bool)
        return value.toBool() ? QStringLiteral("1") : QStringLiteral("0");
    if (isNumber(value))
        return value.toString();
    return std::nullopt;
}

void extensionDidSave(platform::Defaults& defaults, const std::optional<QVariantMap>& userInfo,
                      const ObjectUri& objectUri)
{
    if (!userInfo)
        return;
    SaveChanges changes;
    for (auto it = userInfo->begin(); it != userInfo->end(); ++it) {
        if (it.value().typeId() != QMetaType::QVariantList)
            continue;
        QList<QUrl> urls;
        for (const QVariant& member : it.value().toList()) {
            if (const auto url = objectUri(member))
                urls << *url;
        }
        changes.insert(it.key(), urls);
    }
    // One record per line of the key's record file: appending costs the same however many
    // saves wait for the app.
    JsonWriter writer;
    writeSave(writer, ExtensionSaves{changes});
    if (const auto appended = defaults.appendRecord(externalSaveKey, writer.data()); !appended)
        qCWarning(lcModel) << "The share program's save could not be recorded:" << appended.error().message;
}

std::optional<QList<SaveChanges>> getExtensionSaves(platform::Defaults& defaults)
{
    const auto taken = defaults.takeWithRecords(externalSaveKey);
    auto saves = decodeSaves(taken.value);
    if (!saves && !taken.records)
        return std::nullopt;
    QList<SaveChanges> result;
    for (const ExtensionSaves& save : saves.value_or(QList<ExtensionSaves>()))
        result << save.data;
    for (const QByteArray& line : taken.records.value_or(QList<QByteArray>())) {
        QJsonParseError error;
        const QJsonDocument document = QJsonDocument::fromJson(line, &error);
        const auto save = error.error == QJsonParseError::NoError && document.isObject()
                              ? decodeSave(document.object())
                              : std::nullopt;
        if (!save) {
            qCWarning(lcModel) << "An unreadable record of the share program's saves was left out";
            continue;
        }
        result << save->data;
    }
    return result;
}

void clearExtensionSaves(platform::Defaults& defaults)
{
    defaults.remove(externalSaveKey);
}

} // namespace pantry::NSUserDefaults
