#pragma once

#include "app/shell/Source.h"
#include "platform/ui/SnapshotListView.h"

#include <QList>
#include <memory>

class QWidget;

namespace platform {
class ManagedObject;
}

namespace nimo {

// The actions of a sidebar row, in the regular sidebar and in the compact sheet alike: share
// and export a recipe list, make, edit and delete categories, subscribe to, edit and delete
// feeds. A part of the app this program does not carry leaves its actions out.
QList<platform::SwipeAction> sidebarActions(const Source::Item& item, QWidget* presenter, QWidget* anchor);

// Deletes a category or feed subscription once the user confirmed; a save that fails is told
// and undone.
void deleteSidebarObject(const std::shared_ptr<platform::ManagedObject>& object, bool confirmed, QWidget* presenter);

// Unfolds the categories under All Recipes (for a category about to be made).
void expandCategoriesInSidebar();

} // namespace nimo
