/*
 * Gives access to the app group's shared defaults, reads their loosely typed values as booleans,
 * numbers or text, and passes saves made in an extension on to the app. The readers accept several
 * stored types for one setting, since a number may have been kept as text; what they cannot read
 * becomes false or 0, or none for text. For the hand-over, extensionDidSave appends one JSON
 * record per save under externalSaveKey, and getExtensionSaves fetches these records together with
 * a list in the older form and returns both as one sequence.
 */
#include "framework/model/SharedDefaults.h"

#include "framework/model/JsonWriter.h"
#include "framework/text/StringHelpers.h"
#include "platform/appgroup/AppGroup.h"
#include "platform/json/Json.h"
#include "platform/log/Categories.h"
#include "platform/log/Log.h"

#include <cstdio>
#include <cstdlib>
#include <limits>

namespace pantry::NSUserDefaults {

namespace {

// Bool is left out on purpose of the callers' branches: each reader handles it separately, as its
// text and number forms differ.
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
    // For example " -007" skips the blank, the sign and the zeros and stops at 7, which is true.
    // "0.5" stops at the point and is false, and "000" runs out of characters and is false.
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

// Cuts off the fraction, so 2.9 gives 2 and -2.9 gives -2. The limits are tested before the cast
// because converting a double outside the range of qint64 is undefined in C++; NaN, the one value
// unequal to itself, would pass both limit tests and is caught first.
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

// Writes the shape that decodeSave reads, so the two must change together. Addresses are fully
// encoded because they are parsed strictly on the way back.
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

const QString notSaves = QStringLiteral("The extension's saves are not a list of changes.");

// One record, {"data": {kind: [object URI, ...]}}; none when the value is anything else.
std::optional<ExtensionSaves> decodeSave(platform::json::Value& record)
{
    using platform::json::Value;
    const auto urls = [&](Value& list) {
        QList<QUrl> found;
        if (!list.forEachElement([&](Value& entry) {
                const auto text = entry.toString();
                const QUrl url(text.value_or(QString()), QUrl::StrictMode);
                // An entry that is not text, is empty or fails strict parsing is refused rather
                // than skipped, so that a record is not taken over with objects silently absent.
                if (!text || !url.isValid() || url.isEmpty())
                    return entry.refuse(notSaves);
                found << url;
            }))
            list.refuse(notSaves);
        return found;
    };
    std::optional<SaveChanges> changes;
    const bool isObject = record.forEachMember([&](std::string_view name, Value& data) {
        // Members with other names are ignored, not refused.
        if (name != "data")
            return;
        // Set before the kinds are read, so an empty "data" object counts as a valid record
        // without changes, while an object lacking "data" is refused below.
        changes.emplace();
        if (!data.forEachMember([&](std::string_view kind, Value& list) {
                changes->insert(QString::fromUtf8(kind.data(), qsizetype(kind.size())), urls(list));
            }))
            data.refuse(notSaves);
    });
    if (!isObject || !changes || record.refused()) {
        record.refuse(notSaves);
        return std::nullopt;
    }
    return ExtensionSaves{*changes};
}

// One appended record.
std::optional<ExtensionSaves> decodeRecord(const QByteArray& line)
{
    std::optional<ExtensionSaves> save;
    const auto result = platform::json::read(line, {}, [&](platform::json::Value& root) { save = decodeSave(root); });
    // The reader's result decides, since save may already be filled when reading the line ends in
    // an error.
    return result ? save : std::nullopt;
}

// The whole list in one value: the form earlier versions stored under the key.
std::optional<QList<ExtensionSaves>> decodeSaves(const QVariant& stored)
{
    using platform::json::Value;
    if (stored.typeId() != QMetaType::QByteArray)
        return std::nullopt;
    QList<ExtensionSaves> saves;
    const auto result = platform::json::read(stored.toByteArray(), {}, [&](Value& root) {
        const bool isList = root.forEachElement([&](Value& record) {
            if (auto save = decodeSave(record))
                saves << *save;
        });
        if (!isList)
            root.refuse(notSaves);
    });
    // A failed read discards the saves decoded so far, so the caller gets a complete list or none.
    if (!result)
        return std::nullopt;
    return saves;
}

} // namespace

platform::Defaults& nimo()
{
    // Opened once, on the first call, and not deleted, so code that runs while static objects are
    // destroyed at exit can still use it.
    static platform::Defaults* shared = [] {
        std::shared_ptr<platform::Defaults> suite = platform::Defaults::suite(appGroupIdentifier);
        // Without the shared store the process ends here with a failure status, which is why
        // callers get a reference and have no error to handle.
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
    // The default stands in only for a missing value. A stored value of an unreadable type, such
    // as a list, gives false even when the default is true.
    return value.isValid() ? boolValue(value) : defaultValue;
}

bool boolValue(const QVariant& value)
{
    if (value.typeId() == QMetaType::Bool)
        return value.toBool();
    // Numbers and texts follow different rules: the number 0.5 is true, the text "0.5" is false.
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
    // Only floating-point values take the way through double. Whole numbers skip it, as a double
    // cannot hold all of them exactly above 2^53.
    if (isNumber(value))
        return value.typeId() == QMetaType::Double || value.typeId() == QMetaType::Float
                   ? clampedInteger(value.toDouble())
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
        // The whole text has to be a number: " 12.5 " gives 12.5, but "12pt" gives 0, not 12.
        const double number = value.toString().trimmed().toDouble(&ok);
        return ok ? number : 0;
    }
    return 0;
}

std::optional<QString> stringValue(const QVariant& value)
{
    if (value.typeId() == QMetaType::QString)
        return value.toString();
    // Handled before the general conversion, which would give "true" or "false" instead of the
    // digits.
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
        // Entries of the map that are not lists are passed over. Within a list, members without an
        // object URI are left out, and a kind that loses all its members is still recorded with an
        // empty list.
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
    // None means neither a readable older list nor any record file content was there. An empty
    // result is different: something was found, but it held no usable save.
    if (!saves && !taken.records)
        return std::nullopt;
    QList<SaveChanges> result;
    for (const ExtensionSaves& save : saves.value_or(QList<ExtensionSaves>()))
        result << save.data;
    // The older list comes first, then the records in the order they are given: a list of A and B
    // with records C and D yields A, B, C, D. Each line is decoded by itself, so a damaged one
    // costs only its own save.
    for (const QByteArray& line : taken.records.value_or(QList<QByteArray>())) {
        const auto save = decodeRecord(line);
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
