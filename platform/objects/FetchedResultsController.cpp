#include "platform/objects/FetchedResultsController.h"

#include "platform/notifications/NotificationCenter.h"
#include "platform/objects/Context.h"

#include <QHash>
#include <QSet>
#include <algorithm>

namespace platform {

namespace {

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
    for (int i = tailIndex.empty() ? -1 : tailIndex.back(); i >= 0; i = previous[size_t(i)])
        kept.insert(i);
    return kept;
}

} // namespace

struct FetchedResultsController::Observer {
    NotificationCenter::Token token;
};

FetchedResultsController::FetchedResultsController(FetchRequest request, std::shared_ptr<Context> context,
                                                   QString sectionNameKeyPath)
    : request_(std::move(request)),
      context_(std::move(context)),
      sectionKey_(std::move(sectionNameKeyPath)),
      observer_(std::make_unique<Observer>())
{
    observer_->token = NotificationCenter::default_().addObserver(
        Context::objectsDidChangeNotification, context_.get(), [this](const Notification& notification) {
            contextDidChange(notification.userInfo.value(QStringLiteral("updated")).value<ObjectIDList>());
        });
}

FetchedResultsController::~FetchedResultsController() = default;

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

std::optional<IndexPath> FetchedResultsController::indexPath(const ManagedObject::Ptr& object) const
{
    for (size_t i = 0; i < objects_.size(); ++i)
        if (objects_[i] == object)
            return paths_[i];
    return std::nullopt;
}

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

void FetchedResultsController::contextDidChange(const ObjectIDList& updated)
{
    if (!fetched_)
        return;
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
    struct Change {
        ManagedObject::Ptr object;
        std::optional<IndexPath> from;
        ChangeType type;
        std::optional<IndexPath> to;
    };
    std::vector<Change> changes;
    for (int i = 0; i < int(oldObjects.size()); ++i)
        if (!newIDs.contains(oldObjects[size_t(i)]->objectID()))
            changes.push_back({oldObjects[size_t(i)], oldPaths[size_t(i)], ChangeType::Delete, std::nullopt});
    const QSet<int> kept = longestIncreasing(commonOld);
    for (int k = 0; k < int(commonOld.size()); ++k) {
        const auto& object = objects_[size_t(commonNew[size_t(k)])];
        const IndexPath from = oldPaths[size_t(commonOld[size_t(k)])], to = paths_[size_t(commonNew[size_t(k)])];
        // A section that came or went before this one shifts its index, which is no move.
        const bool otherSection = oldSections[size_t(from.section)].name != sections_[size_t(to.section)].name;
        if (!kept.contains(k) || otherSection)
            changes.push_back({object, from, ChangeType::Move, to});
        else if (updatedIDs.contains(object->objectID()))
            changes.push_back({object, from, ChangeType::Update, to});
    }
    for (int i = 0; i < int(objects_.size()); ++i)
        if (!oldIndex.contains(objects_[size_t(i)]->objectID()))
            changes.push_back({objects_[size_t(i)], std::nullopt, ChangeType::Insert, paths_[size_t(i)]});
    if (changes.empty())
        return;
    if (delegate_.willChangeContent)
        delegate_.willChangeContent();
    reportSections(oldSections);
    if (delegate_.didChangeObject)
        for (const auto& change : changes)
            delegate_.didChangeObject(change.object, change.from, change.type, change.to);
    if (delegate_.didChangeContent)
        delegate_.didChangeContent();
}

} // namespace platform
