#pragma once

#include "platform/objects/ObjectID.h"

#include <QBitArray>
#include <QByteArray>
#include <QDateTime>
#include <QSet>
#include <QVariant>
#include <QVector>
#include <memory>
#include <optional>
#include <vector>

namespace platform {

class Context;
class Entity;
struct Relationship;
class PersistentStore;

// One object of an entity, living in the context that inserted or fetched it and used only
// on that context's queue. Subclasses (registered with Entity::managedClass) add behaviour
// over the typed accessors; they hold no stored state of their own.
//
// An object fetched or looked up may start as a fault: its values load on first use.
// Setting a relationship also sets its inverse on the other objects.
class ManagedObject : public std::enable_shared_from_this<ManagedObject> {
public:
    using Ptr = std::shared_ptr<ManagedObject>;

    ManagedObject() = default;
    virtual ~ManagedObject();
    ManagedObject(const ManagedObject&) = delete;
    ManagedObject& operator=(const ManagedObject&) = delete;

    const ObjectID& objectID() const { return id_; }
    const Entity& entity() const { return *entity_; }
    const QString& entityName() const;
    // Null once the object was deleted and saved, or its context was reset.
    Context* managedObjectContext() const { return context_; }

    bool isInserted() const { return inserted_; }
    bool isDeleted() const { return deleted_; }
    bool isUpdated() const { return !inserted_ && !deleted_ && hasChangedValues(); }
    bool isFault() const { return fault_; }
    bool hasChanges() const { return inserted_ || deleted_ || hasChangedValues(); }
    // Keys changed since the last save.
    QStringList changedKeys() const;

    // Attributes by name; an invalid QVariant is an absent optional value.
    QVariant value(const QString& key) const;
    void setValue(const QString& key, const QVariant& value);

    std::optional<QString> string(const QString& key) const;
    void setString(const QString& key, const std::optional<QString>& value);
    std::optional<QDateTime> date(const QString& key) const;
    void setDate(const QString& key, const std::optional<QDateTime>& value);
    std::optional<QByteArray> data(const QString& key) const;
    void setData(const QString& key, const std::optional<QByteArray>& value);
    bool boolean(const QString& key) const;
    void setBoolean(const QString& key, bool value);
    qint16 int16(const QString& key) const;
    void setInt16(const QString& key, qint16 value);
    double real(const QString& key) const;
    void setReal(const QString& key, double value);

    // Relationships. Objects come from this object's context.
    Ptr toOne(const QString& key) const;
    void setToOne(const QString& key, const Ptr& object);
    std::vector<Ptr> toMany(const QString& key) const;
    ObjectIDList toManyIDs(const QString& key) const;
    int countOf(const QString& key) const;
    void addTo(const QString& key, const Ptr& object);
    void removeFrom(const QString& key, const Ptr& object);
    void setToMany(const QString& key, const std::vector<Ptr>& objects);

    template<class T> std::shared_ptr<T> toOneAs(const QString& key) const
    {
        return std::dynamic_pointer_cast<T>(toOne(key));
    }

protected:
    // Runs once when the object is inserted into a context, after its defaults are set.
    virtual void awakeFromInsert() { }

private:
    friend class Context;

    struct ToMany {
        std::optional<QSet<ObjectID>> members; // unset until loaded
        QSet<ObjectID> added;                  // since the last save
        QSet<ObjectID> removed;
    };

    bool hasChangedValues() const { return !changedAttributes_.isEmpty() || !changedRelationships_.isEmpty(); }
    void fire() const;
    // A fault's value read by a fetch of some attributes; null when it holds none. A to-one
    // relationship's target key counts as an attribute after the entity's own.
    const QVariant* prefetched(int index) const;
    int attributeIndexFor(const QString& key) const;
    int relationshipIndexFor(const QString& key, bool toMany) const;
    QVariant attributeValue(int index) const;
    void setAttributeValue(int index, const QVariant& value);
    const QSet<ObjectID>& members(int relationship) const;
    // Changes one side of a relationship without touching the inverse.
    void linkToOne(int relationship, const ObjectID& target);
    void linkToMany(int relationship, const ObjectID& target, bool add);
    void markChanged(int relationship);
    // Clears the link from `target` back to this object along the inverse of `relationship`.
    void unlinkInverse(ManagedObject& target, const Relationship& relationship) const;
    void clearValues();

    const Entity* entity_ = nullptr;
    Context* context_ = nullptr;
    ObjectID id_;
    std::weak_ptr<PersistentStore> store_;
    bool inserted_ = false;
    bool deleted_ = false;
    mutable bool fault_ = true;
    bool missing_ = false;
    qint64 version_ = 0;
    mutable QVector<QVariant> values_;
    mutable QBitArray unloadedBinary_;
    // While a fault: the values a fetch of some attributes read, and those attributes' indexes
    // in the same order, shared by the objects of that fetch. Firing or refreshing drops them.
    struct Prefetched {
        std::shared_ptr<const std::vector<int>> attributes;
        QVector<QVariant> values;
    };
    mutable Prefetched prefetched_;
    mutable QVector<ObjectID> toOne_;
    mutable std::vector<ToMany> toMany_;
    QSet<int> changedAttributes_;
    QSet<int> changedRelationships_;
};

} // namespace platform
