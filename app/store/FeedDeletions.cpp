/*
 * Tracks deleted feed recipes in two sets of external ids, one on the synchronised FeedObject and
 * one on this device's FeedLocalObject. An id in the first set but not in the second is a deletion
 * still to be done here, and applyDeletedFeedRecipes works off that difference. deleteFeedRecipes
 * starts from the recipes themselves and can extend both sets as it deletes. In both functions the
 * feed's record is saved before the local deletions, so an interruption in between leaves work
 * that a later apply can finish.
 */
#include "app/store/FeedDeletions.h"

#include "app/store/FeedObjects.h"
#include "app/store/LocalStore.h"
#include "app/store/Store.h"
#include "platform/log/Categories.h"
#include "platform/objects/Context.h"

#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QStringList>

namespace nimo {

namespace {

const QString deletedIdsKey = QStringLiteral("deletedIds");

std::optional<QString> externalIdOf(const FeedRecipeObject& recipe)
{
    return recipe.string(QStringLiteral("externalId"));
}

} // namespace

QSet<QString> deletedIdSet(const platform::ManagedObject& object)
{
    const auto data = object.data(deletedIdsKey);
    if (!data || data->isEmpty())
        return {};
    const QJsonDocument document = QJsonDocument::fromJson(*data);
    QSet<QString> ids;
    if (!document.isArray())
        return ids;
    // Entries that are not strings are skipped, and the rest still count.
    for (const QJsonValue& value : document.array())
        if (value.isString())
            ids.insert(value.toString());
    return ids;
}

void setDeletedIdSet(platform::ManagedObject& object, const QSet<QString>& ids)
{
    QStringList sorted(ids.begin(), ids.end());
    // A QSet has no fixed order; sorting makes the same ids always give the same bytes.
    sorted.sort();
    object.setData(deletedIdsKey, QJsonDocument(QJsonArray::fromStringList(sorted)).toJson(QJsonDocument::Compact));
}

std::shared_ptr<FeedLocalObject> localObjectOf(const FeedObject& feed)
{
    const auto id = feed.id();
    if (!id)
        return nullptr;
    // Looked up first so that a feed keeps one local object per id and its applied ids are found
    // again.
    if (auto existing = FeedLocalObject::find(*id))
        return existing;
    auto context = LocalStore::shared().viewContext();
    auto local = context->insert<FeedLocalObject>(QStringLiteral("FeedLocalObject"));
    local->setString(QStringLiteral("id"), *id);
    // Made on the way to a deletion, which then waits for the next try.
    if (!LocalStore::shared().saveViewContext()) {
        context->rollback();
        return nullptr;
    }
    return local;
}

std::shared_ptr<FeedRecipeLog> findFeedRecipeLog(const QString& externalId)
{
    auto request = FeedRecipeLog::fetchRequest();
    // The log's "id" holds the entry's external id. A failed fetch gives the same null as an entry
    // that was not logged.
    request.predicate = platform::Predicate::equal(QStringLiteral("id"), externalId);
    request.fetchLimit = 1;
    auto result = LocalStore::shared().viewContext()->fetch<FeedRecipeLog>(request);
    return result.error || result.objects.empty() ? nullptr : result.objects.front();
}

void applyDeletedFeedRecipes(FeedObject& feed)
{
    if (!feed.id())
        return;
    const auto local = localObjectOf(feed);
    if (!local)
        return;
    // With applied {a, b} and a record of {b, c}, the record is first saved as {a, b, c}; then
    // only c is looked up and deleted, and applied becomes {a, b, c} too.
    QSet<QString> applied = deletedIdSet(*local);
    QSet<QString> current = deletedIdSet(feed);
    if (!current.contains(applied)) {
        current.unite(applied);
        setDeletedIdSet(feed, current);
        // Applying the record follows a refresh or a sync, not a user's act: what failed is
        // logged, undone and applied again at the next change of the feed.
        if (!Store::shared().saveViewContext()) {
            Store::shared().viewContext()->rollback();
            return;
        }
    }
    // By now the record contains every applied id, so equal sets mean that nothing is left to
    // delete.
    if (current == applied)
        return;
    auto context = LocalStore::shared().viewContext();
    for (const QString& id : current) {
        if (applied.contains(id))
            continue;
        auto request = FeedRecipeObject::fetchRequest();
        request.predicate = platform::Predicate::equal(QStringLiteral("externalId"), id);
        const auto found = context->fetch(request);
        if (found.error) {
            qCWarning(lcFeeds) << "A deleted feed recipe could not be looked up; it is tried again later";
            continue;
        }
        for (const auto& recipe : found.objects)
            context->delete_(recipe);
        // An id without a recipe on this device counts as applied as well, or it would be looked
        // up again each time.
        applied.insert(id);
    }
    // The applied ids are saved together with the deletions, so a failed save undoes both and the
    // ids remain to be applied.
    setDeletedIdSet(*local, applied);
    if (!LocalStore::shared().saveViewContext())
        context->rollback();
}

platform::Result<void> deleteFeedRecipes(const std::vector<std::shared_ptr<FeedRecipeObject>>& recipes)
{
    // Each feed's recipes are saved as a group of their own, and those without a feed id share the
    // empty key. A failure returns at once: groups already saved stay deleted, later ones are not
    // touched.
    QHash<QString, std::vector<std::shared_ptr<FeedRecipeObject>>> groups;
    for (const auto& recipe : recipes)
        if (recipe)
            groups[recipe->string(QStringLiteral("feedId")).value_or(QString())].push_back(recipe);
    auto context = LocalStore::shared().viewContext();
    for (auto group = groups.cbegin(); group != groups.cend(); ++group) {
        QSet<QString> ids;
        // A recipe without an external id adds nothing to the record but is still deleted below.
        for (const auto& recipe : group.value())
            if (const auto id = externalIdOf(*recipe))
                ids.insert(*id);
        const auto feed = FeedObject::find(group.key());
        const auto local = feed && feed->id() ? localObjectOf(*feed) : nullptr;
        // Without the record a refresh would bring the recipes back: they stay until it is saved.
        if (feed && local && !ids.isEmpty()) {
            setDeletedIdSet(*feed, deletedIdSet(*feed).unite(ids));
            if (auto saved = Store::shared().saveViewContext(); !saved) {
                Store::shared().viewContext()->rollback();
                return saved;
            }
            setDeletedIdSet(*local, deletedIdSet(*local).unite(ids));
        }
        for (const auto& recipe : group.value())
            context->delete_(recipe);
        // Should this fail after the feed's record was saved, the rollback takes the ids out of
        // the applied set again, so the next applyDeletedFeedRecipes sees them as open and deletes
        // the recipes.
        if (auto saved = LocalStore::shared().saveViewContext(); !saved) {
            context->rollback();
            return saved;
        }
    }
    return {};
}

} // namespace nimo
