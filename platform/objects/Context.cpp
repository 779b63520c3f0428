/*
 * Keeps a set of objects in memory, tracks their changes and moves them to and from the stores.
 * registered_ holds one object per id; inserted_ lists the new ones and dirty_ the ids of stored
 * ones that were changed or deleted. Objects start as faults and are filled by a fetch or on
 * demand, while save() writes both lists and then gives new objects their permanent ids. Reads go
 * through the pinned generation if there is one, and saves and merges move it on. Work on a
 * context belongs on its queue, which perform() and performAndWait() reach.
 */
#include "platform/objects/Context.h"

#include "platform/dispatch/Queue.h"
#include "platform/log/Categories.h"
#include "platform/notifications/NotificationCenter.h"
#include "platform/objects/Model.h"
#include "platform/objects/PersistentStore.h"
#include "platform/objects/PersistentStoreCoordinator.h"
#include "platform/objects/QueryGeneration.h"
#include "platform/objects/SortOrder.h"
#include "platform/objects/SqliteStore.h"
#include "platform/objects/TextCompare.h"

#include <algorithm>
#include <map>

namespace platform {

const QString Context::didSaveObjectsNotification = QStringLiteral("ObjectContext.didSaveObjects");
const QString Context::objectsDidChangeNotification = QStringLiteral("ObjectContext.objectsDidChange");

namespace {

// An absent value equals only another absent one: absent != 5 is true, but absent < 5 is false.
// Otherwise the type of the left value picks the comparison. Text is folded by the options first,
// dates compare by milliseconds, object ids know only equal and not equal, and types not named
// here compare as doubles.
bool compareValues(const QVariant& left, Predicate::Op op, const QVariant& right, int options)
{
    using Op = Predicate::Op;
    const bool leftAbsent = !left.isValid() || left.isNull();
    const bool rightAbsent = !right.isValid() || right.isNull();
    if (rightAbsent)
        return op == Op::Equal ? leftAbsent : op == Op::NotEqual ? !leftAbsent : false;
    if (leftAbsent)
        return op == Op::NotEqual;
    int order = 0;
    if (left.typeId() == QMetaType::QString) {
        const QString l = TextCompare::fold(left.toString(), options);
        const QString r = TextCompare::fold(right.toString(), options);
        if (op == Op::Contains)
            return l.contains(r);
        if (op == Op::BeginsWith)
            return l.startsWith(r);
        order = l.compare(r);
    } else if (left.typeId() == QMetaType::QDateTime) {
        const qint64 l = left.toDateTime().toMSecsSinceEpoch(), r = right.toDateTime().toMSecsSinceEpoch();
        order = l < r ? -1 : l > r ? 1 : 0;
    } else if (left.typeId() == QMetaType::QByteArray) {
        order = left.toByteArray().compare(right.toByteArray());
    } else if (left.canConvert<ObjectID>() && left.typeId() == qMetaTypeId<ObjectID>()) {
        const bool same = left.value<ObjectID>() == right.value<ObjectID>();
        return op == Op::Equal ? same : op == Op::NotEqual ? !same : false;
    } else {
        const double l = left.toDouble(), r = right.toDouble();
        order = l < r ? -1 : l > r ? 1 : 0;
    }
    switch (op) {
    case Op::Equal:
        return order == 0;
    case Op::NotEqual:
        return order != 0;
    case Op::Less:
        return order < 0;
    case Op::LessOrEqual:
        return order <= 0;
    case Op::Greater:
        return order > 0;
    case Op::GreaterOrEqual:
        return order >= 0;
    // Contains and BeginsWith were answered in the text branch; on other types they match nothing.
    default:
        return false;
    }
}

// Tests a predicate against an object in memory, pending changes included, which fetch() needs
// where the stored row is out of date. An And without children is true and an Or without children
// is false.
bool evaluate(const Predicate::Node& node, const ManagedObject& object)
{
    using Kind = Predicate::Node::Kind;
    switch (node.kind) {
    case Kind::True:
        return true;
    case Kind::False:
        return false;
    case Kind::And:
        return std::all_of(node.children.begin(), node.children.end(),
                           [&](const auto& c) { return evaluate(*c, object); });
    case Kind::Or:
        return std::any_of(node.children.begin(), node.children.end(),
                           [&](const auto& c) { return evaluate(*c, object); });
    case Kind::Not:
        return !evaluate(*node.children.front(), object);
    case Kind::Member:
        return object.toManyIDs(node.key).contains(node.member);
    case Kind::Count:
        return compareValues(object.countOf(node.key), node.op, node.value, 0);
    case Kind::OneOf:
        return node.objects.contains(object.objectID());
    case Kind::Compare:
        break;
    }
    if (object.entity().attribute(node.key))
        return compareValues(object.value(node.key), node.op, node.value, node.options);
    // A key that is no attribute is taken as a to-one relationship and compared by object id.
    // Without a target the value is absent, so comparing with null asks whether the relationship
    // is empty.
    const auto target = object.toOne(node.key);
    return compareValues(target ? QVariant::fromValue(target->objectID()) : QVariant(), node.op, node.value, 0);
}

QVariantMap changeInfo(const SavedChanges& changes)
{
    return {{QStringLiteral("inserted"), QVariant::fromValue(changes.inserted)},
            {QStringLiteral("updated"), QVariant::fromValue(changes.updated)},
            {QStringLiteral("deleted"), QVariant::fromValue(changes.deleted)}};
}

} // namespace

Context::Context(ConcurrencyType type, std::shared_ptr<PersistentStoreCoordinator> coordinator)
    : type_(type), coordinator_(std::move(coordinator))
{
    // Only a private context owns a queue; a null privateQueue_ is what makes queue() answer with
    // the main one.
    if (type_ == ConcurrencyType::PrivateQueue)
        privateQueue_ = Queue::serial(QStringLiteral("objects.context"));
}

Context::~Context()
{
    // Objects can outlive the context in other hands, so their pointer back is cleared. New
    // objects are in this table too, and one loop reaches them all.
    for (auto& object : registered_)
        object->context_ = nullptr;
    // The last owner may let go inside one of this context's own blocks; its thread
    // cannot wait for itself, so the queue is ended from the main queue instead.
    if (privateQueue_ && privateQueue_->isCurrent())
        Queue::main().async([queue = std::move(privateQueue_)] {});
}

Queue& Context::queue() const
{
    return privateQueue_ ? *privateQueue_ : Queue::main();
}

void Context::perform(std::function<void()> work)
{
    queue().async(std::move(work));
}

void Context::performAndWait(const std::function<void()>& work)
{
    queue().sync(work);
}

// Makes a new object under a temporary id, which save() later swaps for a permanent one. Null for
// an entity the model does not have.
ManagedObject::Ptr Context::insert(const QString& entityName)
{
    const Entity* entity = coordinator_->model().entityNamed(entityName);
    if (!entity) {
        qCWarning(lcObjects, "no entity %s to insert", qPrintable(entityName));
        return nullptr;
    }
    auto object = entity->makeObject();
    object->entity_ = entity;
    object->context_ = this;
    object->id_ = ObjectID::temporary(entityName);
    object->inserted_ = true;
    object->fault_ = false;
    object->clearValues();
    // An optional attribute starts absent even if the model gives it a default value; only a
    // required one takes the default.
    for (size_t i = 0; i < entity->attributes().size(); ++i)
        object->values_[qsizetype(i)] =
            entity->attributes()[i].isOptional() ? QVariant() : entity->attributes()[i].defaultValue;
    // Nothing is stored for a new object, so its member sets are known to be empty. An unset one
    // would stand for members not loaded yet.
    for (auto& slot : object->toMany_)
        slot.members = QSet<ObjectID>();
    registered_.insert(object->id_, object);
    inserted_.push_back(object);
    // Called last so that it meets an object already registered and filled with its defaults.
    object->awakeFromInsert();
    return object;
}

// Only a new object can be given a store, since the id of a saved one names its store. The choice
// is held weakly and storeOf() checks it again when it is used.
void Context::assign(const ManagedObject::Ptr& object, const std::shared_ptr<PersistentStore>& store)
{
    if (object && object->context_ == this && object->inserted_)
        object->store_ = store;
}

// Marks an object deleted and follows its relationships by their delete rules. A stored row goes
// only with the next save.
void Context::delete_(const ManagedObject::Ptr& object)
{
    if (!object || object->context_ != this || object->deleted_)
        return;
    object->fire();
    // Set before the relationships are followed, so a cascade that leads back to this object stops
    // at the check above instead of recursing without end.
    object->deleted_ = true;
    const auto& relationships = object->entity_->relationships();
    for (int r = 0; r < int(relationships.size()); ++r) {
        const Relationship& relationship = relationships[size_t(r)];
        // The members are copied out, because cascading and unlinking can change the set they come
        // from.
        QList<ObjectID> targets;
        if (relationship.toMany) {
            const auto& members = object->members(r);
            targets = QList<ObjectID>(members.cbegin(), members.cend());
        } else if (!object->toOne_[r].isNull()) {
            targets << object->toOne_[r];
        }
        for (const ObjectID& id : std::as_const(targets)) {
            auto target = this->object(id);
            if (!target || target->deleted_)
                continue;
            if (relationship.deleteRule == DeleteRule::Cascade) {
                delete_(target);
                continue;
            }
            // Under any rule but Cascade the target stays and only loses its link back to this
            // object.
            object->unlinkInverse(*target, relationship);
        }
    }
    // No store knows a new object, so it is dropped at once and save() has nothing to write for
    // it.
    if (object->inserted_) {
        std::erase(inserted_, object);
        registered_.remove(object->id_);
        object->context_ = nullptr;
        return;
    }
    dirty_.insert(object->id_);
}

bool Context::hasChanges() const
{
    return !inserted_.empty() || !dirty_.isEmpty();
}

// New objects are written whole by save(), so only stored ones need to be listed as dirty.
void Context::objectDidChange(ManagedObject& object)
{
    if (!object.inserted_)
        dirty_.insert(object.id_);
}

// A new object goes to the store assigned to it if the coordinator still has that very store and
// it holds the entity, and otherwise to the first store that does. A saved object's store is
// looked up by the identifier in its id. Callers must expect null.
std::shared_ptr<PersistentStore> Context::storeOf(const ManagedObject& object) const
{
    if (object.inserted_) {
        auto store = object.store_.lock();
        if (store && coordinator_->persistentStoreWithIdentifier(store->identifier()) == store &&
            store->holds(object.entityName()))
            return store;
        return coordinator_->firstStoreFor(object.entityName());
    }
    return coordinator_->persistentStoreWithIdentifier(object.id_.storeIdentifier());
}

std::optional<StoreError> Context::save()
{
    return save(nullptr, {});
}

// Gathers the changes per store, writes them in one transaction for each and only then updates the
// objects. On an error the pending changes and temporary ids therefore stay as they were, and the
// save can be tried again. Notes alone are reason enough to write, even with no object changed.
std::optional<StoreError> Context::save(const std::shared_ptr<PersistentStore>& notedIn, const MakeNotes& notes)
{
    const bool noted = notedIn && notes;
    const bool changed = hasChanges();
    if (!changed && !noted)
        return std::nullopt;

    // A std::map keeps its identifiers sorted, and the order in which the stores are locked
    // further down comes from that.
    std::map<QString, std::pair<std::shared_ptr<PersistentStore>, StoreWrite>> writes;
    QHash<ObjectID, std::shared_ptr<PersistentStore>> placement;
    // All new objects are placed before any link is checked, because a link may lead to a new
    // object further on in the list.
    for (const auto& object : inserted_) {
        auto store = storeOf(*object);
        if (!store)
            return StoreError{StoreError::NoStore,
                              QStringLiteral("No loaded store holds the entity %1").arg(object->entityName()),
                              {}};
        placement.insert(object->id_, store);
    }
    // A temporary id names no store, so its placement is asked. One that is not among the new
    // objects gives an empty string and so counts as lying in another store.
    const auto storeFor = [&](const ObjectID& id) -> QString {
        if (id.isTemporaryID()) {
            const auto store = placement.value(id);
            return store ? store->identifier() : QString();
        }
        return id.storeIdentifier();
    };
    const auto crossStore = [&](const ManagedObject& object, const ObjectID& target, const QString& store) {
        return !target.isNull() && storeFor(target) != store
                   ? std::optional<StoreError>(
                         StoreError{StoreError::CrossStoreRelationship,
                                    QStringLiteral("A %1 cannot be related to a %2 of another store")
                                        .arg(object.entityName(), target.entityName()),
                                    {}})
                   : std::nullopt;
    };
    // Checks that an object's links stay within its store and collects the many-to-many links to
    // add or remove. To-one targets are only checked here, as they travel with the insert or
    // update itself.
    const auto linksOf = [&](const ManagedObject& object, StoreWrite& write,
                             const QString& store) -> std::optional<StoreError> {
        const auto& relationships = object.entity_->relationships();
        for (int r = 0; r < int(relationships.size()); ++r) {
            const Relationship& relationship = relationships[size_t(r)];
            if (!relationship.toMany) {
                if (auto error = crossStore(object, object.toOne_[r], store))
                    return error;
                continue;
            }
            const auto& slot = object.toMany_[size_t(r)];
            for (const ObjectID& target : slot.added)
                if (auto error = crossStore(object, target, store))
                    return error;
            // Relies on the model giving each to-many relationship a known destination and an
            // inverse.
            const Entity* destination = coordinator_->model().entityNamed(relationship.destination);
            const Relationship* inverse = destination->relationship(relationship.inverse);
            // When the inverse is to-one, the link is written with the objects at that end. Of a
            // many-to-many pair only the side that ownsLink() picks writes the links, or each
            // would be written twice.
            if (!inverse->toMany || !SqliteStore::ownsLink(*object.entity_, relationship))
                continue;
            for (const ObjectID& target : slot.added)
                write.links.push_back({object.entity_, r, object.id_, target, true});
            for (const ObjectID& target : slot.removed)
                write.links.push_back({object.entity_, r, object.id_, target, false});
        }
        return std::nullopt;
    };
    // The entry is made on first use, so a store without changes takes no part in the save.
    const auto writeFor = [&](const std::shared_ptr<PersistentStore>& store) -> StoreWrite& {
        auto& entry = writes[store->identifier()];
        entry.first = store;
        entry.second.author = author_;
        return entry.second;
    };

    for (const auto& object : inserted_) {
        const auto store = placement.value(object->id_);
        StoreWrite& write = writeFor(store);
        write.inserts.push_back({object->entity_, object->id_, object->values_, object->toOne_});
        if (auto error = linksOf(*object, write, store->identifier()))
            return error;
    }
    std::vector<ManagedObject::Ptr> dirtyObjects;
    for (const ObjectID& id : std::as_const(dirty_)) {
        auto object = registered_.value(id);
        if (!object)
            continue;
        auto store = storeOf(*object);
        if (!store)
            return StoreError{StoreError::NoStore,
                              QStringLiteral("The store of a changed %1 is gone").arg(id.entityName()),
                              {}};
        // Holding the objects here keeps them alive until they are settled after the commit.
        dirtyObjects.push_back(object);
        StoreWrite& write = writeFor(store);
        if (object->deleted_) {
            // A missing object has no row to delete. It is already in dirtyObjects, so it is still
            // forgotten and reported as deleted afterwards.
            if (!object->missing_)
                write.deletes.push_back({object->entity_, id.key(), object->version_});
            continue;
        }
        // An update carries only what changed, along with the version the object was read at, so
        // the store can compare it with the row's own.
        StoreWrite::Update update{object->entity_, id.key(), object->version_, {}, {}, {}, {}};
        for (int a : std::as_const(object->changedAttributes_)) {
            object->attributeValue(a);
            update.attributes << a;
            update.values << object->values_[a];
        }
        // Changed to-many relationships are left out, since linksOf() adds what has to be written
        // for them.
        for (int r : std::as_const(object->changedRelationships_))
            if (!object->entity_->relationships()[size_t(r)].toMany) {
                update.relationships << r;
                update.targets << object->toOne_[r];
            }
        write.updates.push_back(std::move(update));
        if (auto error = linksOf(*object, write, store->identifier()))
            return error;
    }

    // The notes join the store's own write, so they are kept or rolled back with the changes. The
    // function they receive turns a temporary id into the permanent one just assigned in this
    // store and returns other ids as they are. Capturing the notes by reference works because
    // every write ends before save() returns.
    if (noted)
        writeFor(notedIn).notes = [&notes, store = notedIn->identifier()](const WriteOutcome& outcome) {
            return notes([&](const ObjectID& id) {
                const qint64 key = id.isTemporaryID() ? outcome.assigned.value(id) : 0;
                return key ? ObjectID::permanent(store, id.entityName(), key) : id;
            });
        };

    // Stores are taken in identifier order so that two saves never wait on each other.
    std::vector<std::pair<std::shared_ptr<PersistentStore>, StoreWrite*>> order;
    for (auto& [identifier, entry] : writes)
        order.emplace_back(entry.first, &entry.second);
    std::vector<WriteOutcome> outcomes;
    size_t committed = 0;
    // Begins on every store before writing to any, and writes to all before committing any, so an
    // error in the first two steps can be rolled back everywhere. Commits cannot be taken back:
    // one that fails does not stop the rest, and the first error is returned while committed
    // counts those that went through.
    const auto writeAll = [&]() -> std::optional<StoreError> {
        // Cleared on each run, so that a second attempt starts without keys assigned in the first.
        outcomes.assign(order.size(), {});
        size_t begun = 0;
        std::optional<StoreError> failure;
        for (; begun < order.size() && !failure; ++begun)
            failure = order[begun].first->engine().begin();
        // The loop has also counted the store whose begin failed, which has no transaction to roll
        // back. If the second of three stores fails, begun is 2 here and drops to 1, so only the
        // first is rolled back.
        if (failure)
            --begun;
        for (size_t i = 0; i < begun && !failure; ++i)
            failure = order[i].first->engine().write(*order[i].second, mergePolicy_, outcomes[i]);
        if (failure) {
            for (size_t i = 0; i < begun; ++i)
                order[i].first->engine().rollback();
            return failure;
        }
        for (size_t i = 0; i < order.size(); ++i) {
            auto error = order[i].first->engine().commit();
            committed += !error;
            if (error && !failure)
                failure = error;
        }
        return failure;
    };
    std::optional<StoreError> failure = writeAll();
    // Files that broke under a store (a network folder that dropped, maybe back by now) take the
    // save once more, opened anew, unless some of it may be on the disk already.
    const auto lost = [&] {
        return std::any_of(order.begin(), order.end(),
                           [](const auto& entry) { return entry.first->engine().writerLost(); });
    };
    // Writing again after a commit went through would insert the same new objects a second time.
    if (failure && committed == 0 && !failure->userInfo.value(QStringLiteral("mayHaveSaved")).toBool() && lost()) {
        for (const auto& entry : order)
            if (auto error = entry.first->engine().reopen())
                return error;
        failure = writeAll();
    }
    if (failure)
        return failure;

    // From here on the stores hold the changes, and the objects only have to catch up with them.
    QHash<ObjectID, ObjectID> remap;
    QHash<ObjectID, qint64> assigned;
    QSet<ObjectID> refetch, vanished;
    for (const auto& outcome : outcomes) {
        assigned.insert(outcome.assigned);
        refetch.unite(QSet<ObjectID>(outcome.conflicts.cbegin(), outcome.conflicts.cend()));
        vanished.unite(QSet<ObjectID>(outcome.vanished.cbegin(), outcome.vanished.cend()));
    }
    // Clears the marks of what was pending; the values themselves stay.
    const auto settle = [](ManagedObject& object) {
        object.changedAttributes_.clear();
        object.changedRelationships_.clear();
        for (auto& slot : object.toMany_) {
            slot.added.clear();
            slot.removed.clear();
        }
    };
    SavedChanges saved;
    for (const auto& object : inserted_) {
        const auto store = placement.value(object->id_);
        const ObjectID id = ObjectID::permanent(store->identifier(), object->entityName(), assigned.value(object->id_));
        remap.insert(object->id_, id);
        // The table is keyed by id, so the object is taken out under its temporary id before that
        // changes and put back under the permanent one.
        registered_.remove(object->id_);
        object->id_ = id;
        object->inserted_ = false;
        // Versions are counted here and not read back: 1 for a new object and one more for each
        // update below. They must keep step with what the store writes.
        object->version_ = 1;
        object->store_ = store;
        registered_.insert(id, object);
        settle(*object);
        saved.inserted << id;
    }
    for (const auto& object : dirtyObjects) {
        settle(*object);
        const ObjectID id = object->id_;
        // A changed object whose row turned out to be gone is forgotten and reported just like one
        // deleted here.
        if (object->deleted_ || vanished.contains(id)) {
            forget(id);
            saved.deleted << id;
            continue;
        }
        object->version_ += 1;
        // After a conflict the row may hold other values than the object, so the object becomes a
        // fault and is read again when next used.
        if (refetch.contains(id))
            refresh(object, false);
        saved.updated << id;
    }
    if (!remap.isEmpty()) {
        // Only what this save wrote can point at what it inserted: linking two objects marks
        // both changed. So a save of a few objects costs the same in a context holding many.
        const auto rename = [&](ManagedObject& object) {
            for (auto& target : object.toOne_)
                target = remap.value(target, target);
            for (auto& slot : object.toMany_) {
                if (!slot.members)
                    continue;
                // Each member is looked up among the new ones, not each new one among the
                // members: a save of thousands of new objects stays linear.
                QList<ObjectID> renamed;
                for (const ObjectID& member : std::as_const(*slot.members))
                    if (remap.contains(member))
                        renamed.append(member);
                // The ids were collected first because the set cannot be changed while it is being
                // walked.
                for (const ObjectID& member : std::as_const(renamed)) {
                    slot.members->remove(member);
                    slot.members->insert(remap.value(member));
                }
            }
        };
        for (const auto& object : inserted_)
            rename(*object);
        for (const auto& object : dirtyObjects)
            rename(*object);
    }
    // Both lists own their objects. They must be emptied before releaseUnused(), which keeps every
    // object that has a second owner.
    inserted_.clear();
    dirty_.clear();
    dirtyObjects.clear();
    // Without this a pinned context would go on reading the state from before its own save.
    moveToNewestGeneration();
    releaseUnused();

    // A save that wrote only notes has no object changes to announce.
    if (!changed)
        return std::nullopt;
    // Announced only now, when the ids are permanent and the lists are empty, so observers meet a
    // settled context.
    postChanges(didSaveObjectsNotification, saved);
    postChanges(objectsDidChangeNotification, saved);
    coordinator_->contextDidSave(this, saved);
    return std::nullopt;
}

// The context is the sender, so an observer can follow this one alone.
void Context::postChanges(const QString& name, const SavedChanges& changes)
{
    NotificationCenter::default_().post(name, this, changeInfo(changes));
}

// Whoever still holds the object finds it marked deleted and without a context.
void Context::forget(const ObjectID& id)
{
    if (auto object = registered_.take(id)) {
        object->context_ = nullptr;
        object->deleted_ = true;
    }
    dirty_.remove(id);
}

// A use count of 1 is the table's own pointer, so callers must let go of theirs first. The table
// shrinks when it is far too large for what is left: with 10 objects, once its capacity is above 4
// * 10 + 64 = 104.
void Context::releaseUnused()
{
    // Only this context holds such an object, so no one can tell it from the one a later
    // fetch or lookup makes again.
    registered_.removeIf([](const QHash<ObjectID, ManagedObject::Ptr>::iterator& entry) {
        const auto& object = entry.value();
        return object.use_count() == 1 && !object->hasChanges();
    });
    // The table keeps the room of its largest size; after an import it would hold that of
    // every imported object for as long as the program runs.
    if (registered_.capacity() > 4 * registered_.size() + 64)
        registered_.squeeze();
}

// Drops all objects and pending changes without a notification. Objects held elsewhere lose their
// context.
void Context::reset()
{
    for (auto& object : registered_)
        object->context_ = nullptr;
    registered_.clear();
    inserted_.clear();
    dirty_.clear();
    moveToNewestGeneration();
}

// Pins the context to the present state of the stores, or moves a pinned one on to it. The token's
// value plays no part.
std::optional<StoreError> Context::setQueryGenerationFromToken(QueryGenerationToken)
{
    // A context that was not pinned stays so when pinning fails.
    const bool wasPinned = bool(generation_);
    if (!wasPinned)
        generation_ = std::make_unique<QueryGeneration>();
    auto error = generation_->renew(coordinator_->persistentStores());
    if (error && !wasPinned)
        generation_.reset();
    return error;
}

void Context::moveToNewestGeneration()
{
    if (!generation_)
        return;
    // Logged and not returned, as the callers have done their own work by now and do not fail for
    // this.
    if (const auto error = generation_->renew(coordinator_->persistentStores()))
        qCWarning(lcObjects).noquote() << "a pinned context could not move to the newest state:" << error->message;
}

// Drops the new objects and turns changed or deleted ones back into faults, which read their
// stored values when next used. Only the latter are announced, as updated.
void Context::rollback()
{
    SavedChanges changes;
    for (const auto& object : inserted_) {
        registered_.remove(object->id_);
        object->context_ = nullptr;
    }
    inserted_.clear();
    for (const ObjectID& id : std::as_const(dirty_)) {
        if (auto object = registered_.value(id)) {
            object->deleted_ = false;
            object->clearValues();
            object->fault_ = true;
            changes.updated.append(id);
        }
    }
    dirty_.clear();
    if (!changes.updated.isEmpty())
        postChanges(objectsDidChangeNotification, changes);
}

// Returns the one object for an id, making a fault if none is registered. The store is not asked,
// so an answer does not prove that the row exists; existingObject() finds that out. A temporary id
// can only be found while its object is registered.
ManagedObject::Ptr Context::object(const ObjectID& id)
{
    if (auto found = registered_.value(id))
        return found;
    if (id.isNull() || id.isTemporaryID())
        return nullptr;
    const Entity* entity = coordinator_->model().entityNamed(id.entityName());
    if (!entity)
        return nullptr;
    auto object = entity->makeObject();
    object->entity_ = entity;
    object->context_ = this;
    object->id_ = id;
    object->clearValues();
    object->fault_ = true;
    registered_.insert(id, object);
    return object;
}

ManagedObject::Ptr Context::existingObject(const ObjectID& id, std::optional<StoreError>* error)
{
    const auto fail = [&]() -> ManagedObject::Ptr {
        if (error)
            *error = StoreError{StoreError::ObjectNotFound,
                                QStringLiteral("No object %1").arg(id.uriRepresentation().toString()),
                                {}};
        return nullptr;
    };
    auto found = object(id);
    if (!found || found->deleted_)
        return fail();
    // Loading is what shows whether the row is still there: fulfill() sets missing_ when it finds
    // none.
    found->fire();
    if (found->missing_) {
        // A missing object with pending changes stays registered, so that the changes are not lost
        // without notice.
        if (!found->hasChanges())
            forget(id);
        return fail();
    }
    return found;
}

// Turns a fault into a loaded object. It is const because reading a value is what brings it about,
// hence the cast.
void Context::fulfill(const ManagedObject& object) const
{
    auto& o = const_cast<ManagedObject&>(object);
    o.fault_ = false;
    const auto store = storeOf(o);
    // Ties the read to the pinned generation, so it has to live until the row is loaded.
    const QueryGeneration::Reading reading(generation_.get(), store);
    auto row = store ? store->engine().loadRow(*o.entity_, o.id_.key()) : std::nullopt;
    o.clearValues();
    // Without a row the required attributes get their defaults, so readers still find values of
    // the right kind, while missing_ tells existingObject() and save() that nothing is stored.
    if (!row) {
        o.missing_ = true;
        for (size_t i = 0; i < o.entity_->attributes().size(); ++i)
            if (!o.entity_->attributes()[i].isOptional())
                o.values_[qsizetype(i)] = o.entity_->attributes()[i].defaultValue;
        return;
    }
    fill(o, std::move(*row), store->identifier());
}

// Takes over a row as the object's loaded state. To-one keys become ids within the same store, and
// a key of 0 means no target. To-many members are not part of a row; loadMembers() reads them
// separately.
void Context::fill(ManagedObject& object, Row&& row, const QString& store)
{
    object.fault_ = false;
    object.missing_ = false;
    object.prefetched_ = {};
    object.version_ = row.version;
    object.values_ = std::move(row.values);
    object.unloadedBinary_ = std::move(row.unloadedBinary);
    const auto& relationships = object.entity_->relationships();
    object.toOne_.fill(ObjectID(), qsizetype(relationships.size()));
    object.toMany_.resize(relationships.size());
    for (int r = 0; r < row.toOne.size(); ++r)
        if (!relationships[size_t(r)].toMany && row.toOne[r])
            object.toOne_[r] = ObjectID::permanent(store, relationships[size_t(r)].destination, row.toOne[r]);
}

// Reads a value that was left out when the row was loaded, then clears its bit to mark it as
// present. If the store is gone the value becomes absent.
void Context::loadBinary(const ManagedObject& object, int attribute) const
{
    const auto store = storeOf(object);
    const QueryGeneration::Reading reading(generation_.get(), store);
    object.values_[attribute] =
        store ? store->engine().loadAttribute(*object.entity_, attribute, object.id_.key()) : QVariant();
    object.unloadedBinary_.clearBit(attribute);
}

// Gives the members as stored; links added or removed since are not applied here. An empty set
// also stands for a store that is gone.
QSet<ObjectID> Context::loadMembers(const ManagedObject& object, int relationship) const
{
    QSet<ObjectID> members;
    const auto store = storeOf(object);
    if (!store)
        return members;
    const QString& destination = object.entity_->relationships()[size_t(relationship)].destination;
    const QueryGeneration::Reading reading(generation_.get(), store);
    for (qint64 key : store->engine().loadMembers(*object.entity_, relationship, object.id_.key()))
        members.insert(ObjectID::permanent(store->identifier(), destination, key));
    return members;
}

// Brings a stored object up to date. Without merging, or with no changed values, it simply becomes
// a fault again. Otherwise the new row is laid under the pending changes: if a title was changed
// here and both title and date in the store, the title stays and the date is taken over. New and
// deleted objects are left alone.
void Context::refresh(const ManagedObject::Ptr& object, bool mergeChanges)
{
    if (!object || object->context_ != this || object->inserted_ || object->deleted_)
        return;
    if (object->fault_) {
        // A fault reads its row later anyway, but values prefetched by an earlier fetch may be out
        // of date.
        object->prefetched_ = {};
        return;
    }
    if (!mergeChanges || !object->hasChangedValues()) {
        // The pending changes are thrown away with the values, so save() must not find the object
        // any more.
        if (!object->deleted_)
            dirty_.remove(object->id_);
        object->clearValues();
        object->fault_ = true;
        return;
    }
    const auto store = storeOf(*object);
    const QueryGeneration::Reading reading(generation_.get(), store);
    const auto row = store ? store->engine().loadRow(*object->entity_, object->id_.key()) : std::nullopt;
    if (!row) {
        // The row is gone, and the pending changes go with it.
        forget(object->id_);
        return;
    }
    for (int a = 0; a < row->values.size(); ++a)
        if (!object->changedAttributes_.contains(a)) {
            object->values_[a] = row->values[a];
            object->unloadedBinary_.setBit(a, row->unloadedBinary.testBit(a));
        }
    const auto& relationships = object->entity_->relationships();
    for (int r = 0; r < int(relationships.size()); ++r) {
        if (object->changedRelationships_.contains(r))
            continue;
        // Members are not read now; an unset set makes them load when next asked for.
        if (relationships[size_t(r)].toMany)
            object->toMany_[size_t(r)].members.reset();
        else
            object->toOne_[r] = row->toOne[r] ? ObjectID::permanent(store->identifier(),
                                                                    relationships[size_t(r)].destination, row->toOne[r])
                                              : ObjectID();
    }
    // The next save must name the version these values were merged with, not the older one.
    object->version_ = row->version;
}

// Checks the request, reads the matching rows of each store and then corrects the result by what
// is pending in this context. Any error returns without objects, so a caller gets the whole answer
// or none.
FetchResult<ManagedObject> Context::fetch(const FetchRequest& request)
{
    FetchResult<ManagedObject> result;
    const Entity* entity = coordinator_->model().entityNamed(request.entityName);
    if (!entity) {
        result.error =
            StoreError{StoreError::InvalidRequest, QStringLiteral("No entity %1").arg(request.entityName), {}};
        return result;
    }
    for (const auto& descriptor : request.sortDescriptors) {
        // A sort key is an attribute, or an attribute one step away over a to-one relationship.
        // "list.title" has its dot at 4, which gives the relationship "list" and the attribute
        // "title" of its destination.
        const qsizetype dot = descriptor.key.indexOf(QLatin1Char('.'));
        const Relationship* via = dot < 0 ? nullptr : entity->relationship(descriptor.key.left(dot));
        const Entity* holder = dot < 0               ? entity
                               : via && !via->toMany ? coordinator_->model().entityNamed(via->destination)
                                                     : nullptr;
        if (!holder || !holder->attribute(dot < 0 ? descriptor.key : descriptor.key.mid(dot + 1))) {
            result.error = StoreError{StoreError::InvalidRequest,
                                      QStringLiteral("Cannot sort %1 by %2").arg(entity->name(), descriptor.key),
                                      {}};
            return result;
        }
    }
    // A store that is no longer loaded, or whose identifier now belongs to another, is passed over
    // without an error.
    std::vector<std::shared_ptr<PersistentStore>> stores;
    for (const auto& store : request.affectedStores ? *request.affectedStores : coordinator_->persistentStores())
        if (store && store->holds(entity->name()) &&
            coordinator_->persistentStoreWithIdentifier(store->identifier()) == store)
            stores.push_back(store);

    // Some attributes only: new objects are faults holding those values, in the order of the
    // entity's attributes, as the store reads them.
    QBitArray attributes;
    auto wanted = std::make_shared<std::vector<int>>();
    if (request.propertiesToFetch) {
        // A to-one relationship counts after the attributes.
        const int attributeCount = int(entity->attributes().size());
        // There is one bit for each attribute and then one for each relationship: with 5
        // attributes, the relationship of index 2 has bit 7.
        attributes.resize(qsizetype(attributeCount + int(entity->relationships().size())));
        for (const QString& name : *request.propertiesToFetch) {
            int index = entity->attributeIndex(name);
            if (const int r = entity->relationshipIndex(name); index < 0 && r >= 0 && !entity->relationships()[size_t(r)].toMany)
                index = attributeCount + r;
            // Reached for unknown names and for to-many relationships, which have no value in a
            // row.
            if (index < 0) {
                result.error = StoreError{StoreError::InvalidRequest,
                                          QStringLiteral("%1 has no attribute %2").arg(entity->name(), name),
                                          {}};
                return result;
            }
            attributes.setBit(index);
        }
        // Reading the bits from the lowest up gives sorted indices without duplicates, whatever
        // order the request named them in. Two requests for the same attributes thus give equal
        // lists.
        for (int a = 0; a < attributes.size(); ++a)
            if (attributes.testBit(a))
                wanted->push_back(a);
    }
    // One list is shared by all the faults this fetch fills, instead of a copy in each.
    const std::shared_ptr<const std::vector<int>> prefetchedAttributes = std::move(wanted);
    // Tells whether an object already has what this fetch would read: it is loaded, or it is a
    // fault whose prefetched values cover every wanted attribute. Comparing the whole lists first
    // saves the check one by one when the same request is repeated.
    const auto holds = [&](const ManagedObject& object) {
        const auto& held = object.prefetched_.attributes;
        return !object.fault_ || (held && !prefetchedAttributes->empty() &&
                                  (*held == *prefetchedAttributes ||
                                   std::all_of(prefetchedAttributes->begin(), prefetchedAttributes->end(),
                                               [&](int attribute) { return object.prefetched(attribute); })));
    };
    // The ids are only needed to keep dirty objects from being added twice, so an unchanged
    // context does not collect them.
    const bool trackSeen = request.includesPendingChanges && !dirty_.isEmpty();
    QSet<ObjectID> seen;
    for (const auto& store : stores) {
        const QueryGeneration::Reading reading(generation_.get(), store);
        std::vector<Row> rows;
        // Objects this context holds loaded keep their values: their columns are not decoded.
        // The store asks once per row, in row order, so what was found lines up with the rows
        // and is not looked up twice.
        std::vector<ManagedObject::Ptr> known;
        const auto loaded = [&](qint64 key) {
            auto found = registered_.value(ObjectID::permanent(store->identifier(), entity->name(), key));
            const bool isLoaded = found && holds(*found);
            known.push_back(std::move(found));
            return isLoaded;
        };
        if (auto error = store->engine().fetch(*entity, request.predicate, rows, loaded, attributes)) {
            result.error = error;
            // Objects found in earlier stores are dropped, as half an answer could pass for a
            // whole one.
            result.objects.clear();
            return result;
        }
        registered_.reserve(registered_.size() + qsizetype(rows.size()));
        result.objects.reserve(result.objects.size() + rows.size());
        for (size_t index = 0; index < rows.size(); ++index) {
            Row& row = rows[index];
            const ObjectID id = ObjectID::permanent(store->identifier(), entity->name(), row.key);
            // The finds match the rows by index only if the store asked once for each row; with
            // any other count the table is searched again.
            auto found = known.size() == rows.size() ? std::move(known[index]) : registered_.value(id);
            if (!found) {
                found = entity->makeObject();
                found->entity_ = entity;
                found->context_ = this;
                found->id_ = id;
                registered_.insert(id, found);
            }
            // What was read is used rather than read again object by object.
            if (found->fault_ && !holds(*found)) {
                // An empty bit array means that whole rows were read. Otherwise the object stays a
                // fault and only keeps the values that were asked for.
                if (attributes.isEmpty()) {
                    fill(*found, std::move(row), store->identifier());
                } else {
                    found->prefetched_ = {prefetchedAttributes, std::move(row.values)};
                }
            }
            // An object deleted here keeps its row until the next save.
            if (found->deleted_)
                continue;
            // The store matched the saved values; an object changed since must also match with its
            // present ones.
            if (request.includesPendingChanges && found->hasChangedValues() &&
                !evaluate(request.predicate.node(), *found))
                continue;
            if (trackSeen)
                seen.insert(id);
            result.objects.push_back(std::move(found));
        }
    }
    if (request.includesPendingChanges) {
        const auto inScope = [&](const std::shared_ptr<PersistentStore>& store) {
            return store && std::find(stores.begin(), stores.end(), store) != stores.end();
        };
        // Finds the objects that match only through their pending changes, so that the store did
        // not return them.
        for (const ObjectID& id : std::as_const(dirty_)) {
            auto changed = registered_.value(id);
            if (!changed || changed->deleted_ || seen.contains(id) || changed->entity_ != entity ||
                !inScope(storeOf(*changed)))
                continue;
            if (evaluate(request.predicate.node(), *changed))
                result.objects.push_back(changed);
        }
        // New objects have no rows yet, so they are matched in memory alone.
        for (const auto& added : inserted_)
            if (added->entity_ == entity && inScope(storeOf(*added)) && evaluate(request.predicate.node(), *added))
                result.objects.push_back(added);
    }
    // Sorting waits until the objects of all stores and the pending ones are together, and the
    // limit comes after it; cut any earlier, the result could lack objects that belong at the
    // front. A limit of 0 means no limit.
    sortObjects(result.objects, request.sortDescriptors);
    if (request.fetchLimit > 0 && result.objects.size() > size_t(request.fetchLimit))
        result.objects.resize(size_t(request.fetchLimit));
    return result;
}

std::vector<ManagedObject::Ptr> Context::insertedObjects() const
{
    return inserted_;
}

// dirty_ mixes changed and deleted objects, so each is asked which it is.
std::vector<ManagedObject::Ptr> Context::updatedObjects() const
{
    std::vector<ManagedObject::Ptr> objects;
    for (const ObjectID& id : dirty_)
        if (auto object = registered_.value(id); object && object->isUpdated())
            objects.push_back(object);
    return objects;
}

// Covers stored objects only, because a new one leaves the context as soon as it is deleted.
std::vector<ManagedObject::Ptr> Context::deletedObjects() const
{
    std::vector<ManagedObject::Ptr> objects;
    for (const ObjectID& id : dirty_)
        if (auto object = registered_.value(id); object && object->deleted_)
            objects.push_back(object);
    return objects;
}

// Takes in a save made elsewhere, keeping the pending changes of this context's own objects. The
// generation moves first, or the refreshed objects would be read from the old state again.
void Context::mergeSaved(const SavedChanges& changes)
{
    moveToNewestGeneration();
    for (const ObjectID& id : changes.deleted)
        forget(id);
    ObjectIDList refreshed;
    // Only objects registered here need refreshing. The notification lists those as refreshed,
    // beside the full list of updated ids.
    for (const ObjectID& id : changes.updated)
        if (auto object = registered_.value(id)) {
            refresh(object, true);
            refreshed << id;
        }
    releaseUnused();
    QVariantMap info = changeInfo(changes);
    info.insert(QStringLiteral("refreshed"), QVariant::fromValue(refreshed));
    NotificationCenter::default_().post(objectsDidChangeNotification, this, info);
}

// Passes changes given as URIs to several contexts, one after the other and each on its own queue.
// The ids are resolved anew for each context by its own coordinator, and URIs that give no id are
// left out. Null contexts are skipped.
void Context::mergeChanges(const QMap<QString, QList<QUrl>>& changes,
                           const std::vector<std::shared_ptr<Context>>& contexts)
{
    for (const auto& context : contexts) {
        if (!context)
            continue;
        // Waiting for each block is what lets it use the local variables by reference.
        context->performAndWait([&] {
            SavedChanges resolved;
            const auto resolve = [&](const QString& kind, ObjectIDList& into) {
                for (const QUrl& uri : changes.value(kind))
                    if (const ObjectID id = context->coordinator_->managedObjectID(uri); !id.isNull())
                        into << id;
            };
            resolve(QStringLiteral("inserted"), resolved.inserted);
            resolve(QStringLiteral("updated"), resolved.updated);
            resolve(QStringLiteral("deleted"), resolved.deleted);
            context->mergeSaved(resolved);
        });
    }
}

} // namespace platform
