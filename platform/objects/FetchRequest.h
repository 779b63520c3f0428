#pragma once

#include "platform/objects/Predicate.h"

#include <QString>
#include <QStringList>
#include <memory>
#include <optional>
#include <vector>

namespace platform {

class PersistentStore;

struct SortDescriptor {
    enum class Comparison {
        Default,                  // values in their natural order; text by code points
        LocalizedCaseInsensitive, // text in the user's language order, ignoring letter case
    };

    // An attribute, or an attribute of a to-one relationship ("document.date").
    QString key;
    bool ascending = true;
    Comparison comparison = Comparison::Default;
};

// What to fetch: the objects of one entity matching a predicate, in order. Absent values
// sort before present ones.
struct FetchRequest {
    explicit FetchRequest(QString entity = {}) : entityName(std::move(entity)) { }

    QString entityName;
    Predicate predicate;
    std::vector<SortDescriptor> sortDescriptors;
    int fetchLimit = 0; // 0: no limit
    // Unset: every store of the coordinator that holds the entity.
    std::optional<std::vector<std::shared_ptr<PersistentStore>>> affectedStores;
    // Unset: every value is read. Set: objects the context does not hold loaded come back as
    // faults holding these attributes' values and these to-one relationships' objects; using
    // any other value fires the fault.
    std::optional<QStringList> propertiesToFetch;
    // Whether unsaved inserts, changes and deletions of the context count.
    bool includesPendingChanges = true;
};

} // namespace platform
