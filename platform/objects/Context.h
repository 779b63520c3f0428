#pragma once

#include "platform/objects/FetchRequest.h"
#include "platform/objects/ManagedObject.h"
#include "platform/objects/ObjectID.h"
#include "platform/objects/StoreError.h"

#include <QHash>
#include <QMap>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace platform {

struct Row;

class PersistentStore;
class PersistentStoreCoordinator;
class QueryGeneration;
class Queue;

// What one save changed, by permanent ID.
struct SavedChanges {
    ObjectIDList inserted;
    ObjectIDList updated;
    ObjectIDList deleted;
};

// Keys of a store's own bookkeeping (SqliteStore::metadata) that a save writes, or removes,
// in its transaction.
struct StoreNotes {
    QHash<QString, QString> values;
    QStringList removals;
};
// Makes a save's notes once its new objects have their keys; `permanent` gives an object's ID
// as the save leaves it. It runs while the store is written, so it must not read the store.
using MakeNotes = std::function<StoreNotes(const std::function<ObjectID(const ObjectID&)>& permanent)>;

enum class MergePolicy {
    Error,               // a save over an object changed elsewhere since it was read fails
    PropertyObjectTrump, // the properties this context changed win; the others keep the store's values
};

// The state of the stores a context can be pinned to: the one committed at that moment.
enum class QueryGenerationToken { Current };

template<class T> struct FetchResult {
    std::vector<std::shared_ptr<T>> objects;
    std::optional<StoreError> error;
};

// A scratch pad of objects on one queue: the main queue (the view context) or a private
// queue of its own. Everything but perform/performAndWait must be called on that queue.
// An object is registered at most once per context (identity map).
class Context : public std::enable_shared_from_this<Context> {
public:
    enum class ConcurrencyType { MainQueue, PrivateQueue };

    // Posted on the context's queue with the context as object; userInfo "inserted",
    // "updated", "deleted" hold ObjectIDList values.
    static const QString didSaveObjectsNotification;
    // Posted on the context's queue after its own saves and after merges of other saves
    // (same keys; merges add "refreshed": the updated objects this context holds), so that
    // lists can update.
    static const QString objectsDidChangeNotification;

    Context(ConcurrencyType type, std::shared_ptr<PersistentStoreCoordinator> coordinator);
    ~Context();
    Context(const Context&) = delete;
    Context& operator=(const Context&) = delete;

    ConcurrencyType concurrencyType() const { return type_; }
    Queue& queue() const;
    void perform(std::function<void()> work);
    void performAndWait(const std::function<void()>& work);

    std::shared_ptr<PersistentStoreCoordinator> coordinator() const { return coordinator_; }
    MergePolicy mergePolicy() const { return mergePolicy_; }
    void setMergePolicy(MergePolicy policy) { mergePolicy_ = policy; }
    const QString& transactionAuthor() const { return author_; }
    void setTransactionAuthor(const QString& author) { author_ = author; }
    bool automaticallyMergesChangesFromParent() const { return autoMerge_; }
    void setAutomaticallyMergesChangesFromParent(bool on) { autoMerge_ = on; }
    const QString& name() const { return name_; }
    void setName(const QString& name) { name_ = name; }

    // Pins the context to the stores as they are now: its fetches and the faults of its
    // objects read that state, whatever others commit, until it saves, merges changes, is
    // reset or is pinned again, each of which moves it to the newest state. Unpinned (the
    // default), every read sees the last commit. Fails when a store cannot be read.
    std::optional<StoreError> setQueryGenerationFromToken(QueryGenerationToken token);

    // A new object of the entity; null for an unknown entity.
    ManagedObject::Ptr insert(const QString& entity);
    template<class T> std::shared_ptr<T> insert(const QString& entity)
    {
        return std::dynamic_pointer_cast<T>(insert(entity));
    }
    // Places a new object in a store; unplaced objects go to the first store that holds
    // their entity.
    void assign(const ManagedObject::Ptr& object, const std::shared_ptr<PersistentStore>& store);
    // Marks an object deleted, following the delete rules of its relationships.
    void delete_(const ManagedObject::Ptr& object);

    bool hasChanges() const;
    std::optional<StoreError> save();
    // Saves, and writes the notes `notes` makes into the bookkeeping of `notedIn` in the same
    // transaction: the store then holds both or neither. The notes are written even when
    // nothing changed.
    std::optional<StoreError> save(const std::shared_ptr<PersistentStore>& notedIn, const MakeNotes& notes);
    // Forgets every object; objects handed out earlier lose their context.
    void reset();
    // Drops the unsaved changes: inserted objects leave the context, changed and deleted ones
    // read their stored values again. Observers hear of the objects as updated.
    void rollback();

    // The object for an ID, as a fault when it is not registered yet (no store access).
    ManagedObject::Ptr object(const ObjectID& id);
    // The object for an ID, loaded; fails when it is deleted or missing.
    ManagedObject::Ptr existingObject(const ObjectID& id, std::optional<StoreError>* error = nullptr);
    template<class T> std::shared_ptr<T> existingObject(const ObjectID& id)
    {
        return std::dynamic_pointer_cast<T>(existingObject(id));
    }
    // Without merging: drops the object's unsaved changes and turns it into a fault.
    // With merging: reloads the values it did not change and keeps the ones it did.
    void refresh(const ManagedObject::Ptr& object, bool mergeChanges);
    // Lets go of the objects without unsaved changes that no one but this context holds; a
    // later lookup or fetch makes them again. Each save and merge ends with it.
    void releaseUnused();

    FetchResult<ManagedObject> fetch(const FetchRequest& request);
    template<class T> FetchResult<T> fetch(const FetchRequest& request)
    {
        auto all = fetch(request);
        FetchResult<T> typed{{}, all.error};
        for (auto& object : all.objects)
            if (auto cast = std::dynamic_pointer_cast<T>(object))
                typed.objects.push_back(std::move(cast));
        return typed;
    }

    std::vector<ManagedObject::Ptr> insertedObjects() const;
    std::vector<ManagedObject::Ptr> updatedObjects() const;
    std::vector<ManagedObject::Ptr> deletedObjects() const;
    int registeredCount() const { return int(registered_.size()); }

    // Brings in another context's save (this process or another one, by URI): refreshes
    // updated objects, forgets deleted ones and tells observers. Kinds are "inserted",
    // "updated" and "deleted"; URIs of other stores are skipped.
    static void mergeChanges(const QMap<QString, QList<QUrl>>& changes,
                             const std::vector<std::shared_ptr<Context>>& contexts);

private:
    friend class ManagedObject;
    friend class PersistentStoreCoordinator;

    void objectDidChange(ManagedObject& object);
    void fulfill(const ManagedObject& object) const;
    static void fill(ManagedObject& object, Row&& row, const QString& store);
    void loadBinary(const ManagedObject& object, int attribute) const;
    QSet<ObjectID> loadMembers(const ManagedObject& object, int relationship) const;
    std::shared_ptr<PersistentStore> storeOf(const ManagedObject& object) const;
    void forget(const ObjectID& id);
    void mergeSaved(const SavedChanges& changes);
    void moveToNewestGeneration();
    void postChanges(const QString& name, const SavedChanges& changes);

    ConcurrencyType type_;
    std::shared_ptr<PersistentStoreCoordinator> coordinator_;
    std::shared_ptr<Queue> privateQueue_;
    MergePolicy mergePolicy_ = MergePolicy::Error;
    QString author_;
    QString name_;
    bool autoMerge_ = false;
    QHash<ObjectID, ManagedObject::Ptr> registered_;
    std::vector<ManagedObject::Ptr> inserted_;
    QSet<ObjectID> dirty_; // updated or deleted, by ID
    // Set while the context is pinned.
    std::unique_ptr<QueryGeneration> generation_;
};

} // namespace platform
