/*
 * Keeps a sorted, sectioned list of objects in step with a context and tells a delegate how each
 * change altered it. A change notification goes one of two ways: only the newly inserted objects
 * are fetched and merged into the list, or the whole request is fetched again and old and new
 * lists are compared. Both move the old lists aside, rebuild sections and paths, and hand a list
 * of changes to one reporting step. The object list and the path list run parallel, so the
 * sections must be rebuilt after every change of the objects and before any path is read.
 */
#include "platform/objects/FetchedResultsController.h"

#include "platform/notifications/NotificationCenter.h"
#include "platform/objects/Context.h"
#include "platform/objects/SortOrder.h"

#include <QHash>
#include <QSet>
#include <algorithm>
#include <functional>

namespace platform {

namespace {

// For "document.date" the part before the first dot names the to-one relationship and the rest the
// attribute read from its object. An object without a related one gets an empty name.
QString sectionName(const ManagedObject& object, const QString& key)
{
    const qsizetype dot = key.indexOf(QLatin1Char('.'));
    if (dot < 0)
        return object.value(key).toString();
    const auto related = object.toOne(key.left(dot));
    return related ? related->value(key.mid(dot + 1)).toString() : QString();
}

// Positions (in `sequence`) of one longest strictly increasing run: the objects that
// kept their relative order; every other common object moved.
QSet<int> longestIncreasing(const std::vector<int>& sequence)
{
    // tails[n] is the smallest value that ends a run of n + 1, tailIndex[n] its position, and
    // previous links each position to the one before it in its run. For {2, 0, 1}, 0 replaces 2 as
    // the end of a run of one and 1 extends it, so positions 1 and 2 are kept and position 0
    // counts as moved.
    std::vector<int> tails, tailIndex, previous(sequence.size(), -1);
    for (int i = 0; i < int(sequence.size()); ++i) {
        const auto it = std::lower_bound(tails.begin(), tails.end(), sequence[size_t(i)]);
        const size_t length = size_t(it - tails.begin());
        if (it == tails.end()) {
            tails.push_back(sequence[size_t(i)]);
            tailIndex.push_back(i);
        } else {
            *it = sequence[size_t(i)];
            tailIndex[length] = i;
        }
        previous[size_t(i)] = length > 0 ? tailIndex[length - 1] : -1;
    }
    QSet<int> kept;
    // Walks the links back from the end of the longest run; an empty sequence starts at -1 and
    // keeps nothing.
    for (int i = tailIndex.empty() ? -1 : tailIndex.back(); i >= 0; i = previous[size_t(i)])
        kept.insert(i);
    return kept;
}

} // namespace

// Defined here so that the header needs no notification types; the destructor is defaulted in this
// file because deleting an Observer needs the complete type.
struct FetchedResultsController::Observer {
    NotificationCenter::Token token;
};

// `from` is a position in the list before the change and `to` one in the list after it, so the two
// cannot be compared as places in one list.
struct FetchedResultsController::Change {
    ManagedObject::Ptr object;
    std::optional<IndexPath> from;
    ChangeType type;
    std::optional<IndexPath> to;
};

FetchedResultsController::FetchedResultsController(FetchRequest request, std::shared_ptr<Context> context,
                                                   QString sectionNameKeyPath)
    : request_(std::move(request)),
      context_(std::move(context)),
      sectionKey_(std::move(sectionNameKeyPath)),
      observer_(std::make_unique<Observer>())
{
    // The handler holds a bare `this`, which stays valid because the controller can be neither
    // copied nor moved. observer_ is the last member declared, so it is destroyed before the lists
    // and the delegate the handler uses.
    observer_->token = NotificationCenter::default_().addObserver(
        Context::objectsDidChangeNotification, context_.get(), [this](const Notification& notification) {
            const auto ids = [&](const char* key) {
                return notification.userInfo.value(QLatin1String(key)).value<ObjectIDList>();
            };
            contextDidChange({ids("inserted"), ids("updated"), ids("deleted")});
        });
}

FetchedResultsController::~FetchedResultsController() = default;

// A failed fetch leaves the earlier list, sections and paths as they were. The delegate is not
// told of a successful one: its caller has to read the new content itself.
std::optional<StoreError> FetchedResultsController::performFetch()
{
    auto result = context_->fetch(request_);
    if (result.error)
        return result.error;
    objects_ = std::move(result.objects);
    fetched_ = true;
    rebuildSections();
    return std::nullopt;
}

// Starts a section whenever the name differs from the previous object's. Names A, A, B give the
// paths (0,0), (0,1), (1,0), while A, B, A gives three sections, two of them named A. Without a
// section key all objects share one unnamed section; an empty list has none.
void FetchedResultsController::rebuildSections()
{
    sections_.clear();
    paths_.clear();
    paths_.reserve(objects_.size());
    for (const auto& object : objects_) {
        const QString name = sectionKey_.isEmpty() ? QString() : sectionName(*object, sectionKey_);
        if (sections_.empty() || sections_.back().name != name)
            sections_.push_back({name, {}});
        paths_.push_back({int(sections_.size()) - 1, int(sections_.back().objects.size())});
        sections_.back().objects.push_back(object);
    }
}

ManagedObject::Ptr FetchedResultsController::object(const IndexPath& path) const
{
    if (path.section < 0 || path.section >= int(sections_.size()))
        return nullptr;
    const auto& objects = sections_[size_t(path.section)].objects;
    return path.row >= 0 && path.row < int(objects.size()) ? objects[size_t(path.row)] : nullptr;
}

// Compares pointers, which is enough because a context registers an object at most once. The
// search is linear in the length of the list.
std::optional<IndexPath> FetchedResultsController::indexPath(const ManagedObject::Ptr& object) const
{
    for (size_t i = 0; i < objects_.size(); ++i)
        if (objects_[i] == object)
            return paths_[i];
    return std::nullopt;
}

// Sections are matched by name, so one whose index merely shifted is not reported. Deletions carry
// indexes into the old sections and insertions indexes into the new ones.
void FetchedResultsController::reportSections(const std::vector<Section>& before) const
{
    if (!delegate_.didChangeSection)
        return;
    const auto names = [](const std::vector<Section>& sections) {
        QSet<QString> set;
        for (const auto& section : sections)
            set.insert(section.name);
        return set;
    };
    const QSet<QString> oldNames = names(before), newNames = names(sections_);
    for (int i = 0; i < int(before.size()); ++i)
        if (!newNames.contains(before[size_t(i)].name))
            delegate_.didChangeSection(before[size_t(i)], i, ChangeType::Delete);
    for (int i = 0; i < int(sections_.size()); ++i)
        if (!oldNames.contains(sections_[size_t(i)].name))
            delegate_.didChangeSection(sections_[size_t(i)], i, ChangeType::Insert);
}

void FetchedResultsController::contextDidChange(const SavedChanges& changes)
{
    if (!fetched_)
        return;
    if (takesInsertsAlone(changes))
        applyInserts(changes);
    else
        fetchAgain(changes.updated);
}

// The short way is open only if the objects already listed must still match and keep their order.
// A limit rules it out, as an insert may push out the last object and a deletion may let in one
// not yet known; so do unsaved changes the request counts, which the notification need not list,
// and an update of the request's own entity.
bool FetchedResultsController::takesInsertsAlone(const SavedChanges& changes) const
{
    if (request_.fetchLimit > 0 || (request_.includesPendingChanges && context_->hasChanges()))
        return false;
    const auto ofEntity = [&](const ObjectID& id) { return id.entityName() == request_.entityName; };
    if (std::any_of(changes.updated.begin(), changes.updated.end(), ofEntity))
        return false;
    // What the request reads of other objects: memberships, counts and related objects' values.
    const std::function<bool(const Predicate::Node&)> readsOthers = [&](const Predicate::Node& node) {
        using Kind = Predicate::Node::Kind;
        if (node.kind == Kind::Member || node.kind == Kind::Count)
            return true;
        return std::any_of(node.children.begin(), node.children.end(),
                           [&](const auto& child) { return readsOthers(*child); });
    };
    const bool readsOtherObjects =
        readsOthers(request_.predicate.node()) || sectionKey_.contains(QLatin1Char('.')) ||
        std::any_of(request_.sortDescriptors.begin(), request_.sortDescriptors.end(),
                    [](const SortDescriptor& descriptor) { return descriptor.key.contains(QLatin1Char('.')); });
    // Changes of other entities cannot matter then. A save that touches only those ends in
    // applyInserts without a fetch or a report.
    if (!readsOtherObjects)
        return true;
    for (const ObjectIDList* list : {&changes.inserted, &changes.updated, &changes.deleted})
        if (!std::all_of(list->begin(), list->end(), ofEntity))
            return false;
    return true;
}

void FetchedResultsController::applyInserts(const SavedChanges& changes)
{
    ObjectIDList inserted;
    for (const ObjectID& id : changes.inserted)
        if (id.entityName() == request_.entityName)
            inserted << id;
    QSet<ObjectID> deleted;
    for (const ObjectID& id : changes.deleted)
        if (id.entityName() == request_.entityName)
            deleted.insert(id);
    std::vector<ManagedObject::Ptr> added;
    if (!inserted.isEmpty()) {
        FetchRequest request = request_;
        // The request's own predicate still applies, so inserted objects that do not match stay
        // out, and the result comes back in the request's order.
        request.predicate = request_.predicate && Predicate::oneOf(inserted);
        auto result = context_->fetch(request);
        if (result.error)
            return;
        added = std::move(result.objects);
    }
    if (added.empty() && deleted.isEmpty())
        return;

    // Moving out leaves objects_ empty, ready to be filled again below. This comes after the
    // fetch, so that a failure keeps the old list whole.
    const auto oldObjects = std::move(objects_);
    const auto oldPaths = std::move(paths_);
    const auto oldSections = std::move(sections_);
    std::vector<Change> reported;
    std::vector<ManagedObject::Ptr> kept;
    kept.reserve(oldObjects.size());
    QSet<ObjectID> keptIds;
    for (size_t i = 0; i < oldObjects.size(); ++i) {
        if (deleted.contains(oldObjects[i]->objectID())) {
            reported.push_back({oldObjects[i], oldPaths[i], ChangeType::Delete, std::nullopt});
            continue;
        }
        if (!added.empty())
            keptIds.insert(oldObjects[i]->objectID());
        kept.push_back(oldObjects[i]);
    }
    // Each added object goes after the kept ones it does not sort before, found by halving:
    // the kept ones are keyed only where the search looks.
    const auto& descriptors = request_.sortDescriptors;
    QHash<size_t, std::shared_ptr<SortKeys>> keptKeys;
    const auto keysOfKept = [&](size_t index) {
        auto& keys = keptKeys[index];
        if (!keys)
            keys = std::make_shared<SortKeys>(*kept[index], descriptors);
        return keys;
    };
    std::vector<std::pair<size_t, ManagedObject::Ptr>> placed; // insertion point among the kept
    for (auto& object : added) {
        // An object can be announced as inserted when an earlier fetch already listed it; it must
        // not appear twice.
        if (keptIds.contains(object->objectID()))
            continue;
        size_t low = 0, high = kept.size();
        if (!descriptors.empty()) {
            const SortKeys keys(*object, descriptors);
            // Finds the first kept object that sorts after the new one. Adding 20 to 10, 20, 20,
            // 30 looks at index 2 (a tie, so low becomes 3), then at index 3 (30, so high becomes
            // 3), and places it behind both ties.
            while (low < high) {
                const size_t middle = (low + high) / 2;
                if (keys.compare(*keysOfKept(middle), descriptors) < 0)
                    high = middle;
                else
                    low = middle + 1;
            }
        } else {
            low = kept.size();
        }
        placed.emplace_back(low, std::move(object));
    }
    // The added objects are in their own order already, so equal points keep it.
    std::stable_sort(placed.begin(), placed.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    objects_.reserve(kept.size() + placed.size());
    std::vector<size_t> addedAt;
    size_t next = 0;
    // Runs one step past the last kept object, so that objects whose point is kept.size() are
    // appended. With kept a, b and points x:1, y:1, z:2 the list becomes a, x, y, b, z and addedAt
    // holds 1, 2, 4.
    for (size_t i = 0; i <= kept.size(); ++i) {
        for (; next < placed.size() && placed[next].first == i; ++next) {
            addedAt.push_back(objects_.size());
            objects_.push_back(std::move(placed[next].second));
        }
        if (i < kept.size())
            objects_.push_back(std::move(kept[i]));
    }
    rebuildSections();
    // The new paths exist only once the sections are rebuilt, which is why the indexes were
    // collected first.
    for (const size_t index : addedAt)
        reported.push_back({objects_[index], std::nullopt, ChangeType::Insert, paths_[index]});
    report(oldSections, reported);
}

void FetchedResultsController::fetchAgain(const ObjectIDList& updated)
{
    auto result = context_->fetch(request_);
    if (result.error)
        return;
    const auto oldObjects = std::move(objects_);
    const auto oldPaths = std::move(paths_);
    const auto oldSections = std::move(sections_);
    objects_ = std::move(result.objects);
    rebuildSections();

    QHash<ObjectID, int> oldIndex;
    for (int i = 0; i < int(oldObjects.size()); ++i)
        oldIndex.insert(oldObjects[size_t(i)]->objectID(), i);
    QSet<ObjectID> newIDs;
    // The objects in both lists, in their new order, with their old and new indexes side by side.
    std::vector<int> commonOld, commonNew;
    for (int i = 0; i < int(objects_.size()); ++i) {
        const ObjectID& id = objects_[size_t(i)]->objectID();
        newIDs.insert(id);
        if (const auto it = oldIndex.constFind(id); it != oldIndex.cend()) {
            commonOld.push_back(it.value());
            commonNew.push_back(i);
        }
    }
    const QSet<ObjectID> updatedIDs(updated.cbegin(), updated.cend());
    std::vector<Change> changes;
    for (int i = 0; i < int(oldObjects.size()); ++i)
        if (!newIDs.contains(oldObjects[size_t(i)]->objectID()))
            changes.push_back({oldObjects[size_t(i)], oldPaths[size_t(i)], ChangeType::Delete, std::nullopt});
    // Old A, B, C, D and new D, A, B, C give commonOld 3, 0, 1, 2. The longest increasing run is
    // 0, 1, 2, so only D is reported as moved, not the three objects it passed.
    const QSet<int> kept = longestIncreasing(commonOld);
    for (int k = 0; k < int(commonOld.size()); ++k) {
        const auto& object = objects_[size_t(commonNew[size_t(k)])];
        const IndexPath from = oldPaths[size_t(commonOld[size_t(k)])], to = paths_[size_t(commonNew[size_t(k)])];
        // A section that came or went before this one shifts its index, which is no move.
        const bool otherSection = oldSections[size_t(from.section)].name != sections_[size_t(to.section)].name;
        // A move takes precedence: an object both moved and updated is reported once, as a Move.
        // Objects that only shifted because of others' inserts or deletions are not reported.
        if (!kept.contains(k) || otherSection)
            changes.push_back({object, from, ChangeType::Move, to});
        else if (updatedIDs.contains(object->objectID()))
            changes.push_back({object, from, ChangeType::Update, to});
    }
    for (int i = 0; i < int(objects_.size()); ++i)
        if (!oldIndex.contains(objects_[size_t(i)]->objectID()))
            changes.push_back({objects_[size_t(i)], std::nullopt, ChangeType::Insert, paths_[size_t(i)]});
    report(oldSections, changes);
}

// The lists already hold the new content when willChangeContent runs, so a delegate cannot read
// the old state from the controller there. With no object changes none of the callbacks run.
void FetchedResultsController::report(const std::vector<Section>& before, const std::vector<Change>& changes) const
{
    if (changes.empty())
        return;
    if (delegate_.willChangeContent)
        delegate_.willChangeContent();
    reportSections(before);
    if (delegate_.didChangeObject)
        for (const auto& change : changes)
            delegate_.didChangeObject(change.object, change.from, change.type, change.to);
    if (delegate_.didChangeContent)
        delegate_.didChangeContent();
}

} // namespace platform
