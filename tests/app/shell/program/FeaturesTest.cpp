// The program's parts leave no slot of the shell empty: an empty slot is a command the user
// never gets, or a page that says nothing happens.
#include "app/Features.h"
#include "app/shell/AppServices.h"
#include "app/shell/Content.h"

#include <functional>
#include <gtest/gtest.h>
#include <iterator>

using namespace nimo;

TEST(Features, everyPartInstalledFillsEveryServiceSlot)
{
    const AppServices saved = AppServices::shared();
    installFeatures();
    const AppServices& services = AppServices::shared();
    const struct {
        const char* name;
        bool filled;
    } serviceSlots[] = {
        {"removeImportLeftovers", bool(services.removeImportLeftovers)},
        {"startTimers", bool(services.startTimers)},
        {"startDayTracker", bool(services.startDayTracker)},
        {"refreshFeeds", bool(services.refreshFeeds)},
        {"prepareWindow", bool(services.prepareWindow)},
        {"removeDeliveredNotifications", bool(services.removeDeliveredNotifications)},
        {"updateLiveActivities", bool(services.updateLiveActivities)},
        {"makePreferences", bool(services.makePreferences)},
        {"updateIdleTimer", bool(services.updateIdleTimer)},
        {"reviewMyRecipes", bool(services.reviewMyRecipes)},
        {"makeScanner", bool(services.makeScanner)},
        {"importDocuments", bool(services.importDocuments)},
        {"largestImport", bool(services.largestImport)},
        {"setExportHandlers", bool(services.setExportHandlers)},
        {"canExport", bool(services.canExport)},
        {"exportItem", bool(services.exportItem)},
        {"dragData", bool(services.dragData)},
        {"pickDocuments", bool(services.pickDocuments)},
        {"printRecipe", bool(services.printRecipe)},
        {"shareRecipe", bool(services.shareRecipe)},
        {"exportRecipe", bool(services.exportRecipe)},
        {"exportRecipes", bool(services.exportRecipes)},
        {"shareLink", bool(services.shareLink)},
        {"makeCategoryEditor", bool(services.makeCategoryEditor)},
        {"makeFeedEditor", bool(services.makeFeedEditor)},
        {"makeAddFeed", bool(services.makeAddFeed)},
        {"openURLInBrowser", bool(services.openURLInBrowser)},
        {"addToGroceries", bool(services.addToGroceries)},
        {"addToCalendar", bool(services.addToCalendar)},
        {"cookRecipe", bool(services.cookRecipe)},
    };
    // A slot added to AppServices but not to this list would go unchecked.
    ASSERT_EQ(sizeof(AppServices), std::size(serviceSlots) * sizeof(std::function<void()>))
        << "AppServices has slots this test does not name";
    for (const auto& slot : serviceSlots)
        EXPECT_TRUE(slot.filled) << slot.name << " is left empty";
    AppServices::shared() = saved;
    Content::reset();
}
