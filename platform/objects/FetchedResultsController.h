#pragma once

#include "platform/objects/FetchRequest.h"
#include "platform/objects/ManagedObject.h"
#include "platform/objects/StoreError.h"

#include <QString>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace platform {

class Context;
struct SavedChanges;

struct IndexPath {
    int section = 0;
    int row = 0;
    friend bool operator==(const IndexPath& a, const IndexPath& b) { return a.section == b.section && a.row == b.row; }
};

// The result of a fetch request kept up to date: after each save or merge seen by its
// context it fetches again and tells its delegate what moved. Used on the context's queue.
// Sections group consecutive objects by the text of a key (sort by that key first).
// Where a change only adds and removes objects of the request's entity, and nothing the request
// reads of other objects changed, only the added ones are fetched: they take their place by the
// sort descriptors after the objects they tie with (at the end without descriptors), so that a
// long list that grows by batches is not read again whole for each one.
class FetchedResultsController {
public:
    enum class ChangeType { Insert, Delete, Move, Update };

    struct Section {
        QString name;
        std::vector<ManagedObject::Ptr> objects;
    };

    struct Delegate {
        std::function<void()> willChangeContent;
        // Insert: only the new path; Delete and Update: the old path; Move: both.
        std::function<void(const ManagedObject::Ptr&, std::optional<IndexPath> from, ChangeType,
                           std::optional<IndexPath> to)>
            didChangeObject;
        std::function<void()> didChangeContent;
        // A section that appeared (Insert, its new index) or went (Delete, its old index);
        // told after willChangeContent, before the objects' changes.
        std::function<void(const Section&, int index, ChangeType)> didChangeSection = nullptr;
    };

    FetchedResultsController(FetchRequest request, std::shared_ptr<Context> context, QString sectionNameKeyPath = {});
    ~FetchedResultsController();
    FetchedResultsController(const FetchedResultsController&) = delete;
    FetchedResultsController& operator=(const FetchedResultsController&) = delete;

    // Changes take effect at the next performFetch.
    FetchRequest& fetchRequest() { return request_; }
    const std::shared_ptr<Context>& managedObjectContext() const { return context_; }
    void setDelegate(Delegate delegate) { delegate_ = std::move(delegate); }

    std::optional<StoreError> performFetch();
    const std::vector<ManagedObject::Ptr>& fetchedObjects() const { return objects_; }
    const std::vector<Section>& sections() const { return sections_; }
    ManagedObject::Ptr object(const IndexPath& path) const;
    std::optional<IndexPath> indexPath(const ManagedObject::Ptr& object) const;

private:
    struct Observer;
    struct Change;
    void contextDidChange(const SavedChanges& changes);
    // Whether the change can be applied by fetching only what it inserted.
    bool takesInsertsAlone(const SavedChanges& changes) const;
    void fetchAgain(const ObjectIDList& updated);
    void applyInserts(const SavedChanges& changes);
    void report(const std::vector<Section>& before, const std::vector<Change>& changes) const;
    void rebuildSections();
    void reportSections(const std::vector<Section>& before) const;

    FetchRequest request_;
    std::shared_ptr<Context> context_;
    QString sectionKey_;
    Delegate delegate_;
    bool fetched_ = false;
    std::vector<ManagedObject::Ptr> objects_;
    std::vector<Section> sections_;
    std::vector<IndexPath> paths_; // per object of objects_
    std::unique_ptr<Observer> observer_;
};

} // namespace platform
