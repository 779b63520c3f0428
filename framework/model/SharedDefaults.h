#pragma once

#include "platform/defaults/Defaults.h"

#include <QList>
#include <QMap>
#include <QString>
#include <QUrl>
#include <QVariant>
#include <functional>
#include <optional>

namespace pantry {

// The app group that the app and both extensions share.
inline const QString appGroupIdentifier = QStringLiteral("group.app.nimo");

// The app group's shared defaults and the hand-off of the share extension's saves to the app.
namespace NSUserDefaults {

// The key under which the share extension's save records live.
inline const QString externalSaveKey = QStringLiteral("ext.save");

// The shared defaults of the app group, opened once per process. A suite that cannot be
// opened is a broken installation: the program ends with a message naming the folder.
platform::Defaults& nimo();

// The stored value read as the platform reads a boolean; the default only when nothing is
// stored (a stored false stays false).
bool boolForKey(const platform::Defaults& defaults, const QString& key, bool defaultValue);

// The platform's readings of a stored value of any kind.
bool boolValue(const QVariant& value);
qint64 integerValue(const QVariant& value);
double doubleValue(const QVariant& value);
// Texts, and numbers as text; none for anything else.
std::optional<QString> stringValue(const QVariant& value);

// For each change kind of one save (inserted, updated, deleted ...), the URIs of the saved
// objects.
using SaveChanges = QMap<QString, QList<QUrl>>;

// One save made by the share extension, as stored under "ext.save".
struct ExtensionSaves {
    SaveChanges data;
};

// The URI of a saved object, or none for a value that is not one.
using ObjectUri = std::function<std::optional<QUrl>(const QVariant&)>;

// Appends a record of one save of the extension's store. Every user-info entry whose value
// is a list (the set of objects of one change kind) becomes a member; its objects are turned
// into URIs by objectUri, anything else in the list is skipped. No user info, no record.
// The append cannot interleave with another process's append or read, and its cost does not
// grow with the number of records waiting. A record that cannot be written is logged.
void extensionDidSave(platform::Defaults& defaults, const std::optional<QVariantMap>& userInfo,
                      const ObjectUri& objectUri);
// The recorded saves, oldest first, removed in the same step; none when nothing readable is
// stored (the key is removed all the same).
std::optional<QList<SaveChanges>> getExtensionSaves(platform::Defaults& defaults);
void clearExtensionSaves(platform::Defaults& defaults);

} // namespace NSUserDefaults

} // namespace pantry
