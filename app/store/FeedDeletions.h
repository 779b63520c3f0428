#pragma once

#include "platform/result/Result.h"

#include <QSet>
#include <QString>
#include <memory>
#include <vector>

namespace platform {
class ManagedObject;
}

namespace nimo {

class FeedLocalObject;
class FeedObject;
class FeedRecipeObject;
class FeedRecipeLog;

// The external ids a feed's deletion record names (on a FeedObject: deleted on any device; on
// a FeedLocalObject: already applied here). Missing or unreadable data is the empty set.
QSet<QString> deletedIdSet(const platform::ManagedObject& object);
void setDeletedIdSet(platform::ManagedObject& object, const QSet<QString>& ids);

// The feed's state on this device, made (and saved) on first need; none without a feed id.
std::shared_ptr<FeedLocalObject> localObjectOf(const FeedObject& feed);
// The log row of an entry in the local store's view context.
std::shared_ptr<FeedRecipeLog> findFeedRecipeLog(const QString& externalId);

// Removes the feed recipes that the feed's record names and this device has not applied yet.
// Only ids whose look-up succeeded count as applied. Ids this device applied but the record
// lacks (another device wrote the record meanwhile) are put back, so records merge as a union.
void applyDeletedFeedRecipes(FeedObject& feed);
// Deletes the recipes the user chose and adds their external ids to their feeds' records, so
// that no refresh brings them back, here or on the user's other devices. Every way of deleting
// a feed recipe comes here. A store that cannot be saved drops the change and says why.
platform::Result<void> deleteFeedRecipes(const std::vector<std::shared_ptr<FeedRecipeObject>>& recipes);

} // namespace nimo
