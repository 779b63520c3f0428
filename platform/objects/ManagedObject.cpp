/*
 * Gives access by key to one object's attributes and relationships, turning names into the
 * entity's indexes and loading stored values when they are first needed. The typed accessors go
 * through value and setValue to the index-based pair below them, where coercion and change
 * tracking happen. Relationship setters adjust the objects on the other side first and this
 * object's own side last, so both ends agree when they return. Edits collect in sets of changed
 * indexes, plus added and removed IDs for a to-many, and the context is told of them through
 * objectDidChange.
 */
#include "platform/objects/ManagedObject.h"

#include "platform/log/Categories.h"
#include "platform/objects/Context.h"
#include "platform/objects/Model.h"

#include <algorithm>

namespace platform {

namespace {

// Brings a value to the attribute's declared type before it is compared or stored. A null becomes
// an absent value for an optional attribute and the default for a required one, so a required
// attribute can't be emptied by setting null.
QVariant coerce(const Attribute& attribute, const QVariant& value)
{
    if (!value.isValid() || value.isNull())
        return attribute.isOptional() ? QVariant() : attribute.defaultValue;
    switch (attribute.type) {
    case AttributeType::String:
        return value.toString();
    case AttributeType::Date:
        return value.toDateTime();
    case AttributeType::Binary:
        return value.toByteArray();
    case AttributeType::Boolean:
        return value.toBool();
    case AttributeType::Integer16:
        // Clamping in 64 bits comes before the narrowing cast: 70000 is stored as 32767, where the
        // cast alone would wrap it to 4464.
        return QVariant::fromValue(qint16(std::clamp<qint64>(value.toLongLong(), -32768, 32767)));
    case AttributeType::Double:
        return value.toDouble();
    }
    return {};
}

} // namespace

ManagedObject::~ManagedObject() = default;

const QString& ManagedObject::entityName() const
{
    return entity_->name();
}

// Attribute names come before relationship names, but the order within each group is that of a
// QSet and must not be relied on.
QStringList ManagedObject::changedKeys() const
{
    QStringList keys;
    for (int i : changedAttributes_)
        keys << entity_->attributes()[size_t(i)].name;
    for (int i : changedRelationships_)
        keys << entity_->relationships()[size_t(i)].name;
    return keys;
}

void ManagedObject::fire() const
{
    // The flag is cleared after the load, so the object still counts as a fault while the context
    // fills it. Without a context nothing is loaded and the flag is simply dropped.
    if (fault_ && context_)
        context_->fulfill(*this);
    fault_ = false;
}

int ManagedObject::attributeIndexFor(const QString& key) const
{
    const int index = entity_->attributeIndex(key);
    if (index < 0)
        qCWarning(lcObjects, "%s has no attribute %s", qPrintable(entity_->name()), qPrintable(key));
    return index;
}

// A key of the wrong kind is treated like an unknown one: asking for a to-many relationship as a
// to-one logs a warning and gives -1.
int ManagedObject::relationshipIndexFor(const QString& key, bool toMany) const
{
    const int index = entity_->relationshipIndex(key);
    if (index < 0 || entity_->relationships()[size_t(index)].toMany != toMany) {
        qCWarning(lcObjects, "%s has no %s relationship %s", qPrintable(entity_->name()), toMany ? "to-many" : "to-one",
                  qPrintable(key));
        return -1;
    }
    return index;
}

const QVariant* ManagedObject::prefetched(int index) const
{
    if (!prefetched_.attributes)
        return nullptr;
    const auto& attributes = *prefetched_.attributes;
    // The position of the index in the list is also the position of its value. With attributes {4,
    // 1}, index 1 is found at position 1 and yields values[1]; index 2 yields null.
    const auto found = std::find(attributes.begin(), attributes.end(), index);
    return found == attributes.end() ? nullptr : &prefetched_.values[found - attributes.begin()];
}

QVariant ManagedObject::attributeValue(int index) const
{
    // A value the fetch already read is returned without firing, so the object stays a fault and
    // the rest of it isn't loaded.
    if (fault_)
        if (const QVariant* value = prefetched(index))
            return *value;
    fire();
    // The value array can still be empty after firing, as on an object with no context. The answer
    // is then what an unset attribute would hold: absent if optional, else the default.
    if (index >= values_.size())
        return entity_->attributes()[size_t(index)].isOptional() ? QVariant()
                                                                 : entity_->attributes()[size_t(index)].defaultValue;
    // Firing may leave a binary value unread and mark it in this bit array; it is loaded here,
    // when somebody asks for that attribute.
    if (unloadedBinary_.testBit(index) && context_)
        context_->loadBinary(*this, index);
    return values_[index];
}

void ManagedObject::setAttributeValue(int index, const QVariant& value)
{
    // Firing first brings in the stored value to compare with, and keeps a later load from
    // replacing the new one.
    fire();
    if (!context_ || deleted_ || index >= values_.size())
        return;
    const QVariant coerced = coerce(entity_->attributes()[size_t(index)], value);
    const bool unloaded = unloadedBinary_.testBit(index);
    // Setting an equal value leaves the object unchanged. Validity is compared as well, to keep an
    // absent value apart from a present one. An unread binary has no known old value, so setting
    // it always counts as a change.
    if (!unloaded && values_[index] == coerced && values_[index].isValid() == coerced.isValid())
        return;
    values_[index] = coerced;
    // Without this the next read would load the stored binary over the value just set.
    unloadedBinary_.clearBit(index);
    changedAttributes_.insert(index);
    context_->objectDidChange(*this);
}

QVariant ManagedObject::value(const QString& key) const
{
    const int index = attributeIndexFor(key);
    return index < 0 ? QVariant() : attributeValue(index);
}

void ManagedObject::setValue(const QString& key, const QVariant& value)
{
    const int index = attributeIndexFor(key);
    if (index >= 0)
        setAttributeValue(index, value);
}

// Absent and empty stay distinct: an invalid value gives nullopt, while an empty string comes back
// as a present, empty one.
std::optional<QString> ManagedObject::string(const QString& key) const
{
    const QVariant v = value(key);
    return v.isValid() ? std::optional<QString>(v.toString()) : std::nullopt;
}

void ManagedObject::setString(const QString& key, const std::optional<QString>& v)
{
    setValue(key, v ? QVariant(*v) : QVariant());
}

std::optional<QDateTime> ManagedObject::date(const QString& key) const
{
    const QVariant v = value(key);
    return v.isValid() ? std::optional<QDateTime>(v.toDateTime()) : std::nullopt;
}

void ManagedObject::setDate(const QString& key, const std::optional<QDateTime>& v)
{
    setValue(key, v ? QVariant(*v) : QVariant());
}

std::optional<QByteArray> ManagedObject::data(const QString& key) const
{
    const QVariant v = value(key);
    return v.isValid() ? std::optional<QByteArray>(v.toByteArray()) : std::nullopt;
}

void ManagedObject::setData(const QString& key, const std::optional<QByteArray>& v)
{
    setValue(key, v ? QVariant(*v) : QVariant());
}

// This and the numeric getters can't report absence: a missing value or unknown key reads as false
// or 0.
bool ManagedObject::boolean(const QString& key) const
{
    return value(key).toBool();
}
void ManagedObject::setBoolean(const QString& key, bool v)
{
    setValue(key, v);
}
qint16 ManagedObject::int16(const QString& key) const
{
    return qint16(value(key).toInt());
}
void ManagedObject::setInt16(const QString& key, qint16 v)
{
    setValue(key, QVariant::fromValue(v));
}
double ManagedObject::real(const QString& key) const
{
    return value(key).toDouble();
}
void ManagedObject::setReal(const QString& key, double v)
{
    setValue(key, v);
}

const QSet<ObjectID>& ManagedObject::members(int relationship) const
{
    fire();
    ToMany& slot = toMany_[size_t(relationship)];
    if (!slot.members) {
        // An inserted object has no stored members to ask for, so its set starts empty.
        QSet<ObjectID> loaded =
            (context_ && !inserted_) ? context_->loadMembers(*this, relationship) : QSet<ObjectID>();
        // Links changed before the set was loaded are merged in here. Stored {1, 2} with 3 added
        // and 1 removed gives {2, 3}.
        loaded.unite(slot.added);
        loaded.subtract(slot.removed);
        slot.members = std::move(loaded);
    }
    return *slot.members;
}

void ManagedObject::markChanged(int relationship)
{
    changedRelationships_.insert(relationship);
    if (context_)
        context_->objectDidChange(*this);
}

void ManagedObject::linkToOne(int relationship, const ObjectID& target)
{
    fire();
    if (toOne_[relationship] == target)
        return;
    toOne_[relationship] = target;
    markChanged(relationship);
}

// Records the change without loading the members; a set that is loaded already is updated
// alongside. Adding cancels a pending removal and the reverse, so removing 5 and adding it again
// leaves both pending sets empty, though the relationship still counts as changed.
void ManagedObject::linkToMany(int relationship, const ObjectID& target, bool add)
{
    fire();
    ToMany& slot = toMany_[size_t(relationship)];
    if (slot.members) {
        if (add)
            slot.members->insert(target);
        else
            slot.members->remove(target);
    }
    if (add) {
        if (!slot.removed.remove(target))
            slot.added.insert(target);
    } else if (!slot.added.remove(target)) {
        slot.removed.insert(target);
    }
    markChanged(relationship);
}

void ManagedObject::unlinkInverse(ManagedObject& target, const Relationship& relationship) const
{
    const int index = target.entity_->relationshipIndex(relationship.inverse);
    if (index < 0)
        return;
    if (target.entity_->relationships()[size_t(index)].toMany) {
        target.linkToMany(index, id_, false);
        return;
    }
    // A to-one link is cleared only if it still points here, so a target that has since been
    // linked elsewhere keeps its new link. Firing makes sure the link compared is the loaded one.
    target.fire();
    if (target.toOne_[index] == id_)
        target.linkToOne(index, ObjectID());
}

ManagedObject::Ptr ManagedObject::toOne(const QString& key) const
{
    const int r = relationshipIndexFor(key, false);
    if (r < 0)
        return nullptr;
    // To-one keys are numbered after the attributes: with 5 attributes, relationship 2 is looked
    // up as 7. The row key found there is turned into an ID in this object's own store, so the
    // fault needn't fire.
    if (fault_)
        if (const QVariant* held = prefetched(int(entity_->attributes().size()) + r)) {
            if (!held->isValid() || !context_)
                return nullptr;
            const Relationship& relationship = entity_->relationships()[size_t(r)];
            return context_->object(
                ObjectID::permanent(id_.storeIdentifier(), relationship.destination, held->toLongLong()));
        }
    fire();
    const ObjectID target = toOne_.value(r);
    return target.isNull() || !context_ ? nullptr : context_->object(target);
}

void ManagedObject::setToOne(const QString& key, const Ptr& object)
{
    const int r = relationshipIndexFor(key, false);
    if (r < 0 || !context_ || deleted_)
        return;
    if (object && object->context_ != context_) {
        qCWarning(lcObjects, "%s.%s set to an object of another context", qPrintable(entity_->name()), qPrintable(key));
        return;
    }
    fire();
    const Relationship& relationship = entity_->relationships()[size_t(r)];
    const ObjectID old = toOne_[r];
    const ObjectID target = object ? object->objectID() : ObjectID();
    if (old == target)
        return;
    // The old target must let go before the new one is linked, or it would go on naming this
    // object as its partner.
    if (!old.isNull())
        if (auto previous = context_->object(old))
            unlinkInverse(*previous, relationship);
    if (object) {
        const int inverse = object->entity_->relationshipIndex(relationship.inverse);
        if (object->entity_->relationships()[size_t(inverse)].toMany) {
            object->linkToMany(inverse, id_, true);
        } else {
            // In a one-to-one relationship the new target may already have a partner, which has to
            // lose it. With A-B and C-D linked, setting A to D clears B's link, then C's, and then
            // joins D and A.
            object->fire();
            const ObjectID partner = object->toOne_[inverse];
            if (!partner.isNull() && partner != id_)
                if (auto other = context_->object(partner))
                    other->linkToOne(r, ObjectID());
            object->linkToOne(inverse, id_);
        }
    }
    linkToOne(r, target);
}

// Order is unspecified because the members are a set. IDs for which the context returns no object
// are skipped, so the list can be shorter than countOf.
std::vector<ManagedObject::Ptr> ManagedObject::toMany(const QString& key) const
{
    std::vector<Ptr> objects;
    const int r = relationshipIndexFor(key, true);
    if (r < 0 || !context_)
        return objects;
    for (const ObjectID& id : members(r))
        if (auto object = context_->object(id))
            objects.push_back(std::move(object));
    return objects;
}

ObjectIDList ManagedObject::toManyIDs(const QString& key) const
{
    const int r = relationshipIndexFor(key, true);
    if (r < 0)
        return {};
    const auto& set = members(r);
    return ObjectIDList(set.cbegin(), set.cend());
}

int ManagedObject::countOf(const QString& key) const
{
    const int r = relationshipIndexFor(key, true);
    return r < 0 ? 0 : int(members(r).size());
}

void ManagedObject::addTo(const QString& key, const Ptr& object)
{
    const int r = relationshipIndexFor(key, true);
    if (r < 0 || !object || !context_ || deleted_)
        return;
    if (object->context_ != context_) {
        qCWarning(lcObjects, "%s.%s given an object of another context", qPrintable(entity_->name()), qPrintable(key));
        return;
    }
    // Stopping here for an existing member keeps a repeated add from marking either object as
    // changed.
    if (members(r).contains(object->objectID()))
        return;
    const Relationship& relationship = entity_->relationships()[size_t(r)];
    const int inverse = object->entity_->relationshipIndex(relationship.inverse);
    if (object->entity_->relationships()[size_t(inverse)].toMany) {
        object->linkToMany(inverse, id_, true);
    } else {
        // With a to-one inverse, adding is a move: an object owned by P and added to Q is first
        // taken out of P's members, then pointed at Q, and then entered in Q's.
        object->fire();
        const ObjectID owner = object->toOne_[inverse];
        if (!owner.isNull() && owner != id_)
            if (auto previous = context_->object(owner))
                previous->linkToMany(r, object->objectID(), false);
        object->linkToOne(inverse, id_);
    }
    linkToMany(r, object->objectID(), true);
}

void ManagedObject::removeFrom(const QString& key, const Ptr& object)
{
    const int r = relationshipIndexFor(key, true);
    if (r < 0 || !object || !context_ || deleted_ || !members(r).contains(object->objectID()))
        return;
    const Relationship& relationship = entity_->relationships()[size_t(r)];
    const int inverse = object->entity_->relationshipIndex(relationship.inverse);
    if (object->entity_->relationships()[size_t(inverse)].toMany) {
        object->linkToMany(inverse, id_, false);
    } else {
        object->fire();
        if (object->toOne_[inverse] == id_)
            object->linkToOne(inverse, ObjectID());
    }
    linkToMany(r, object->objectID(), false);
}

void ManagedObject::setToMany(const QString& key, const std::vector<Ptr>& objects)
{
    const int r = relationshipIndexFor(key, true);
    if (r < 0 || !context_)
        return;
    QSet<ObjectID> wanted;
    for (const auto& object : objects)
        if (object)
            wanted.insert(object->objectID());
    // toMany returns a separate list, so removeFrom can shrink the member set during the loop.
    // Going from {1, 2} to {2, 3} removes 1, leaves 2 untouched and adds 3; null entries are
    // ignored.
    for (const auto& current : toMany(key))
        if (!wanted.contains(current->objectID()))
            removeFrom(key, current);
    for (const auto& object : objects)
        addTo(key, object);
}

// Sizes the storage to the entity, one slot per attribute or relationship, which the indexed
// accesses above depend on. Unsaved edits and prefetched values are dropped; the fault, inserted
// and deleted flags are left as they were.
void ManagedObject::clearValues()
{
    const auto& attributes = entity_->attributes();
    values_ = QVector<QVariant>(qsizetype(attributes.size()));
    unloadedBinary_ = QBitArray(qsizetype(attributes.size()));
    prefetched_ = {};
    toOne_ = QVector<ObjectID>(qsizetype(entity_->relationships().size()));
    toMany_ = std::vector<ToMany>(entity_->relationships().size());
    changedAttributes_.clear();
    changedRelationships_.clear();
}

} // namespace platform
