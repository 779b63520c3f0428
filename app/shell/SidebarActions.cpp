/*
 * Builds the list of actions offered on a sidebar row and carries out the deletions among them.
 * sidebarActions() picks a branch by the item's id or, failing that, by the type of its
 * represented object, and adds an action only if the service behind it is set. The closures run
 * later, so they hold shared pointers to the objects and guarded pointers to the widgets, and
 * fetch the services again. Deletions pass through a confirmation and then deleteSidebarObject().
 */
#include "app/shell/SidebarActions.h"

#include "app/shell/AppServices.h"
#include "app/shell/Content.h"
#include "app/shell/Localized.h"
#include "app/shell/RootViewController.h"
#include "app/shell/SaveReporting.h"
#include "app/shell/SourceViewController.h"
#include "app/store/FeedObjects.h"
#include "app/store/RecipeObject.h"
#include "app/store/Store.h"
#include "framework/ui/Alert.h"
#include "platform/defaults/Defaults.h"
#include "platform/objects/Context.h"
#include "platform/ui/Symbols.h"

#include <QPointer>

namespace nimo {

namespace {

// The key goes through localized::withEllipsis, so callers pass a bare key and not finished text.
platform::SwipeAction action(const QString& titleKey, const QString& symbol, bool destructive,
                             std::function<void()> perform)
{
    platform::SwipeAction made;
    made.title = localized::withEllipsis(titleKey);
    made.icon = platform::Symbols::icon(symbol);
    made.destructive = destructive;
    made.perform = std::move(perform);
    return made;
}

// A null screen is ignored, so the result of a service's maker can be passed straight in.
void present(QWidget* screen)
{
    if (screen && RootViewController::shared())
        RootViewController::shared()->present(screen);
}

} // namespace

// Only writes the stored flag, under the prefix SourceViewController defines for expanded rows. It
// is handed to the category editor as a callback for a new category; editing an existing one
// passes none.
void expandCategoriesInSidebar()
{
    platform::Defaults::standard().set(SourceViewController::expandedKeyPrefix + Content::EntryId::allRecipes, true);
}

// Serves as the end of both confirmation dialogs, so a refusal arrives here as confirmed == false
// and changes nothing. The deletion is made in the view context and lasts only through the save
// that follows.
void deleteSidebarObject(const std::shared_ptr<platform::ManagedObject>& object, bool confirmed, QWidget* presenter)
{
    if (!confirmed || !object)
        return;
    Store::shared().viewContext()->delete_(object);
    saveViewContextReporting(presenter);
}

QList<platform::SwipeAction> sidebarActions(const Source::Item& item, QWidget* presenter, QWidget* anchor)
{
    const AppServices& services = AppServices::shared();
    // The presenter or anchor may be destroyed while the actions wait to be chosen; the closures
    // then see null instead of a dangling pointer.
    QPointer<QWidget> from(presenter), at(anchor);
    QList<platform::SwipeAction> actions;
    // Shared by All Recipes, the two marked lists and categories. It adds both actions or neither,
    // depending on whether canExport accepts this item.
    const auto listActions = [&] {
        if (!services.exportItem || !services.canExport || !services.canExport(item))
            return;
        actions << action(QStringLiteral("recipes.Share"), QStringLiteral("square.and.arrow.up"), false,
                          [item, from, at] {
                              if (const auto& run = AppServices::shared().exportItem)
                                  run(from, item, true, at);
                          });
        actions << action(QStringLiteral("recipes.Export"), QStringLiteral("tray.and.arrow.up"), false, [item, from] {
            if (const auto& run = AppServices::shared().exportItem)
                run(from, item, false, nullptr);
        });
    };
    // At most one of the branches below uses these. Without a represented object both casts give
    // null, and an item with no known id gets an empty list.
    const auto tag = std::dynamic_pointer_cast<RecipeTag>(item.representedObject);
    const auto feed = std::dynamic_pointer_cast<FeedObject>(item.representedObject);
    if (item.id == Content::EntryId::allRecipes) {
        listActions();
        if (services.makeCategoryEditor)
            actions << action(QStringLiteral("recipes.NewCategory"), QStringLiteral("plus.circle"), false, [] {
                present(AppServices::shared().makeCategoryEditor(nullptr, expandCategoriesInSidebar));
            });
    } else if (item.id == Content::EntryId::allFeeds) {
        if (services.makeAddFeed)
            actions << action(QStringLiteral("feeds.Add"), QStringLiteral("plus.circle"), false,
                              [] { present(AppServices::shared().makeAddFeed()); });
    } else if (item.id == Content::EntryId::groceries && item.content) {
        // The section's own actions; each asks what it must before it changes the list.
        for (const Source::Item& sectionAction : item.content->makeSourceRegular().actions) {
            platform::SwipeAction made;
            made.title = sectionAction.displayTitle();
            made.icon = platform::Symbols::icon(sectionAction.image.value_or(QString()));
            made.destructive = sectionAction.id == u"shopping-clear-all";
            // Captures a copy, because the section's source is made for this loop and is gone once
            // it ends.
            made.perform = [sectionAction] { sectionAction.perform(); };
            actions << made;
        }
    } else if (item.id == Content::EntryId::favorites || item.id == Content::EntryId::wantToCook) {
        listActions();
    } else if (tag) {
        listActions();
        // Editing and deleting the category come in a group of their own, after the list's.
        const qsizetype edits = actions.size();
        if (services.makeCategoryEditor)
            actions << action(QStringLiteral("recipes.EditCategory"), QStringLiteral("ellipsis"), false,
                              [tag] { present(AppServices::shared().makeCategoryEditor(tag, nullptr)); });
        // The closures share ownership of the tag, which keeps it alive while the dialog is open.
        actions << action(QStringLiteral("recipes.DeleteCategory"), QStringLiteral("trash"), true, [tag, from] {
            pantry::Alert::confirmCategoryDelete(
                from, tag->title(), [tag, from](bool confirmed) { deleteSidebarObject(tag, confirmed, from); });
        });
        actions[edits].startsGroup = true;
    } else if (feed) {
        if (services.makeFeedEditor)
            actions << action(QStringLiteral("feeds.Edit"), QStringLiteral("ellipsis"), false,
                              [feed] { present(AppServices::shared().makeFeedEditor(feed)); });
        actions << action(QStringLiteral("feeds.Delete"), QStringLiteral("trash"), true, [feed, from] {
            pantry::Alert::confirmFeedDelete(from, feed->string(QStringLiteral("title")), [feed, from](bool confirmed) {
                deleteSidebarObject(feed, confirmed, from);
            });
        });
    }
    return actions;
}

} // namespace nimo
