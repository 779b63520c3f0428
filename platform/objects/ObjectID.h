#pragma once

#include <QHashFunctions>
#include <QList>
#include <QMetaType>
#include <QString>
#include <QUrl>

namespace platform {

// Names one stored object: (store, entity, key). A new object has a temporary ID until its
// first save gives it a permanent one. The URI form of a permanent ID stays valid across
// contexts, restarts and processes, because the store's identifier lives in its file.
// IDs are plain values: safe to copy between threads.
class ObjectID {
public:
    ObjectID() = default;

    static ObjectID permanent(const QString& storeIdentifier, const QString& entity, qint64 key);
    static ObjectID temporary(const QString& entity);

    bool isNull() const { return entity_.isEmpty(); }
    bool isTemporaryID() const { return temporary_; }
    const QString& storeIdentifier() const { return store_; }
    const QString& entityName() const { return entity_; }
    qint64 key() const { return key_; }

    // objects://<store>/<entity>/p<key>; temporary IDs use the host "temporary" and "t<n>".
    QUrl uriRepresentation() const;
    // Parses the URI form without checking that the store or entity exists (the
    // coordinator does that); a null ID when the text is not one.
    static ObjectID fromUri(const QUrl& uri);

    friend bool operator==(const ObjectID& a, const ObjectID& b)
    {
        return a.key_ == b.key_ && a.temporary_ == b.temporary_ && a.entity_ == b.entity_ && a.store_ == b.store_;
    }
    friend bool operator!=(const ObjectID& a, const ObjectID& b) { return !(a == b); }
    // The store is left out: a process holds few stores, and hashing their long identifiers
    // cost more than the rare collision of one key in two stores.
    friend size_t qHash(const ObjectID& id, size_t seed = 0)
    {
        return qHashMulti(seed, id.entity_, id.key_, id.temporary_);
    }

private:
    QString store_;
    QString entity_;
    qint64 key_ = 0;
    bool temporary_ = false;
};

using ObjectIDList = QList<ObjectID>;

} // namespace platform

template<> struct std::hash<platform::ObjectID> {
    size_t operator()(const platform::ObjectID& id) const noexcept { return qHash(id); }
};

Q_DECLARE_METATYPE(platform::ObjectID)
Q_DECLARE_METATYPE(platform::ObjectIDList)
