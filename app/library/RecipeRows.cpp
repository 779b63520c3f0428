#include "app/library/RecipeRows.h"

#include "app/library/RecipeListQuery.h"

#include <QSignalBlocker>

namespace nimo {

void RecipeRows::showRows(const QList<QString>& items)
{
    SnapshotType snapshot;
    snapshot.appendSections({RecipeListQuery::sectionIdentifier});
    if (!items.isEmpty())
        snapshot.appendItems(items);
    const QSignalBlocker quiet(collectionView());
    show(snapshot);
}

void RecipeRows::selectAllQuietly()
{
    const QSignalBlocker quiet(collectionView());
    for (const QString& item : snapshot().itemIdentifiers())
        selectItem(item);
}

void RecipeRows::deselectAllQuietly()
{
    const QSignalBlocker quiet(collectionView());
    for (const QString& item : selectedItems())
        selectItem(item, false);
}

} // namespace nimo
