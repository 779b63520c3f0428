#pragma once

#include "platform/result/Result.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QVariant>
#include <QVariantMap>
#include <functional>
#include <memory>
#include <optional>

namespace platform {

// A key-value store kept in one file under $XDG_CONFIG_HOME, shared by every process that
// opens the same suite. Values are booleans, integers, doubles, strings, data, dates, lists
// and maps; an invalid QVariant means "no value stored". Every write is a read-modify-write
// of the file under a file lock, so two processes never lose each other's keys.
class Defaults {
public:
    // The program's own defaults (suite named after the application).
    static Defaults& standard();
    // A shared suite such as the app group's; null when its file cannot be placed.
    static std::shared_ptr<Defaults> suite(const QString& name);

    explicit Defaults(QString filePath);
    ~Defaults();
    Defaults(const Defaults&) = delete;
    Defaults& operator=(const Defaults&) = delete;

    QVariant value(const QString& key) const;
    bool contains(const QString& key) const { return value(key).isValid(); }
    QVariantMap dictionaryRepresentation() const;

    // Each returns false when the file could not be written; nothing is changed then.
    bool set(const QString& key, const QVariant& value);
    // Sets several keys in one write, so that no reader sees some of them changed and others
    // not; an invalid value removes its key.
    bool set(const QVariantMap& values);
    // Removes the key's value and its records.
    bool remove(const QString& key);
    // Reads and removes a key in one step that no other process can split.
    QVariant take(const QString& key);
    // Replaces a key's value by what the function makes of it, atomically across processes;
    // an invalid result removes the key.
    bool update(const QString& key, const std::function<QVariant(const QVariant&)>& change);

    // A list of records kept under a key in a file of its own beside the defaults, for lists
    // that grow by one record at a time: an append writes only the new record, so its cost
    // does not grow with the list. A record is one line of text (no line breaks). Appends,
    // takes and removals of one key are serialised across processes with the other writes.
    platform::Result<void> appendRecord(const QString& key, const QByteArray& record);
    // The key's value and its records, oldest first, both removed in one step; no records
    // when none were appended since the last take. A record cut short by a crash is left out.
    struct Taken {
        QVariant value;
        std::optional<QList<QByteArray>> records;
    };
    Taken takeWithRecords(const QString& key);

    const QString& path() const { return path_; }

private:
    // Runs the work holding the suite's lock; false when the lock cannot be had.
    bool locked(const std::function<void()>& work);
    bool updateLocked(const QString& key, const std::function<QVariant(const QVariant&)>& change);
    bool changeLocked(const std::function<void(QVariantMap& map)>& change);
    QString recordsPath(const QString& key) const;

    struct State;
    std::unique_ptr<State> state_;
    QString path_;
};

} // namespace platform
