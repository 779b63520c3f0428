#include "app/shell/Localized.h"

#include "framework/ui/Localized.h"

namespace nimo::localized {

QString text(const QString& key)
{
    return pantry::localized::text(key);
}

QString withEllipsis(const QString& key)
{
    return text(key) + text(QStringLiteral("..."));
}

QString formatted(const QString& key, int count)
{
    QString format = text(key);
    return format.replace(QStringLiteral("%d"), QString::number(count));
}

const QList<Entry>& table()
{
    static const QList<Entry> entries = {
        {"...", "…"},
        {".Version", "Version"},
        {".RateNimo", "Write a Review"},
        {".Recipe", "Recipe"},
        {".Recipes", "Recipes"},
        {".Feeds", "Feeds"},
        {".Plan", "Plan"},
        {".Browser", "Browser"},
        {".Groceries", "Groceries"},
        {".Documents", "Documents"},
        {".Settings", "Settings"},
        {".OK", "OK"},
        {".Add", "Add"},
        {".AddTo", "Add to"},
        {".Duplicate", "Duplicate"},
        {".Edit", "Edit"},
        {".Manage", "Manage"},
        {".Import", "Import"},
        {".Export", "Export"},
        {".Back", "Back"},
        {".Cancel", "Cancel"},
        {".Save", "Save"},
        {".DontSave", "Don't Save"},
        {".Choose", "Choose"},
        {".Continue", "Continue"},
        {".Delete", "Delete"},
        {".DeleteAll", "Delete All"},
        {".Link", "Link"},
        {".OpenInDefaultBrowser", "Open in Default Browser"},
        {".FontSize", "Font Size"},
        {".FontStyle", "Font Style"},
        {".Selected1", "%d Selected"},
        {".SelectedN", "%d Selected"},
        {".Search", "Search"},
        {".SearchIn", "Search in %@"},
        {".ReduceColors", "Reduce Colors"},
        {".IncreaseContrast", "Increase Contrast"},
        {".Share", "Share"},
        {".Sync", "Sync"},
        {".iCloudSync", "Sync with Your Account"},
        {".Scan", "Scan"},
        {".Camera", "Camera"},
        {".PhotoLibrary", "Photo Library"},
        {".Files", "Files"},
        {".Print", "Print"},
        {".Title", "Title"},
        {".NoTitle", "No Title"},
        {".Help", "Help"},
        {"count.NoRecipes", "No Recipes"},
        {"count.Recipe", "Recipe"},
        {"count.Recipes", "Recipes"},
        {"recipes.Lists", "Recipe Lists"},
        {"recipes.Select", "Select Recipes"},
        {"recipes.All", "All"},
        {"recipes.AllRecipes", "All Recipes"},
        {"recipes.Recent", "Most Recent"},
        {"recipes.WantToCook", "Want to Cook"},
        {"recipes.Favorites", "Favorites"},
        {"recipes.Uncategorized", "Uncategorized"},
        {"recipes.New", "New Recipe"},
        {"recipes.Scan", "Scan Recipe"},
        {"recipes.Import", "Import Recipes"},
        {"recipes.Export", "Export Recipes"},
        {"recipes.Share", "Share Recipes"},
        {"recipes.NewCategory", "New Category"},
        {"recipes.EditCategory", "Edit Category"},
        {"recipes.DeleteCategory", "Delete Category"},
        {"recipes.noRecipesWithFilter", "No recipes matching"},
        {"recipes.noRecipesInList", "No recipes in"},
        {"recipes.noRecipes", "No recipes"},
        {"recipes.sort.menuTitle", "Sort By"},
        {"recipes.sort.title", "Title"},
        {"recipes.sort.newest", "Newest First"},
        {"recipes.sort.oldest", "Oldest First"},
        {"recipe.Viewer", "Recipe Viewer"},
        {"recipe.notFoundInCollection", "This recipe was not found in your collection."},
        {"recipe.Title", "Title"},
        {"recipe.Description", "Description"},
        {"recipe.Ingredients", "Ingredients"},
        {"recipe.Instructions", "Instructions"},
        {"recipe.Notes", "Notes"},
        {"recipe.Image", "Image"},
        {"recipe.Nutrition", "Nutrition"},
        {"recipe.Info", "Info"},
        {"recipe.Amount", "Amount"},
        {"recipe.AddThis", "Add this Recipe"},
        {"recipe.WantToCook", "Want to Cook"},
        {"recipe.Favorite", "Favorite"},
        {"recipe.OpenInBrowser", "Open in Browser"},
        {"recipe.CopyNimoLink", "Copy Nimo Link"},
        {"recipe.Categories", "Categories"},
        {"recipe.Servings", "Servings"},
        {"recipe.Prep", "Prep"},
        {"recipe.Cook", "Cook"},
        {"recipe.Total", "Total"},
        {"recipe.Source", "Source"},
        {"recipe.AddToCalendar", "Add to Calendar"},
        {"recipe.AddToGroceries", "Add to Groceries"},
        {"feeds.All", "All Feeds"},
        {"feeds.Add", "Add Feed"},
        {"feeds.SubscribeInfoText",
         "Subscribe to recipe blogs which provide an RSS feed. Note that Nimo will ignore entries when it can't extract a recipe."},
        {"feeds.NoFeedsFoundTitle", "No feeds found"},
        {"feeds.NoFeedsFoundText", "Nimo didn't find any feeds at this location."},
        {"feeds.AddFeedPlaceholder", "Feed or Site URL"},
        {"feeds.Delete", "Delete Feed"},
        {"feeds.DeleteRecipe", "Delete from Feed"},
        {"feeds.Edit", "Edit Feed"},
        {"scanner.HelpTextBlocks",
         "Start by selecting text you want to add. Make sure a text type is selected for all text blocks."},
        {"scanner.NoScanner", "No scanner was found."},
        {"browser.Bookmarks", "Bookmarks"},
        {"browser.History", "History"},
        {"browser.Bookmark", "Bookmark"},
        {"browser.ShareLink", "Share Link"},
        {"browser.EditBookmark", "Edit Bookmark"},
        {"browser.AddBookmark", "Add Bookmark"},
        {"browser.FoundRecipe", "Found Recipe"},
        {"browser.Search", "Search or enter website name"},
        {"groceries.ClearCompleted", "Clear Completed"},
        {"groceries.RemindersList", "Reminders List"},
        {"groceries.RemindersListInfo", "Grocery items are stored as reminders in this list."},
        {"groceries.AccessDenied", "Access to Reminders was denied."},
        {"plan.AccessDenied", "Access to Calendar was denied."},
        {"plan.CalendarInfo", "Planned meals are stored as events in this calendar."},
        {"plan.Breakfast", "Breakfast"},
        {"plan.Lunch", "Lunch"},
        {"plan.Dinner", "Dinner"},
        {"plan.DeleteRecipe", "Remove from Calendar"},
        {"plan.DisplayIn", "Display"},
        {"text.Heading", "Heading"},
        {"text.Bold", "Bold"},
        {"text.Italic", "Italic"},
        {"text.Link", "Link"},
        {"document.ImportOne", "Import 1 recipe"},
        {"document.ImportMultiple", "Import %d Recipes"},
        {"document.NothingImported", "No recipes were imported."},
        {"document.ImportedOne", "Imported 1 recipe."},
        {"document.ImportedMultiple", "Imported %d recipes."},
        {"docuemnt.ImportDoneMessage", "Go to 'Most Recent' to view newly added recipes."},
        {"document.NothingToExportTitle", "No recipes to export"},
        {"document.NothingToExportText", "There aren't any recipes in this category."},
        {"file.Nimo", "Nimo File"},
        {"file.PDF", "PDF"},
        {"file.Markdown", "Markdown"},
        {"prefs.General", "General"},
        {"prefs.Appearance", "Appearance"},
        {"prefs.appearance.Automatic", "Automatic"},
        {"prefs.appearance.Dark", "Dark"},
        {"prefs.appearance.Light", "Light"},
        {"prefs.browser.SearchEngine", "Search Engine"},
        {"prefs.browser.SearchEngineChoose", "Choose your preferred search engine"},
        {"prefs.cooker.Label", "Recipe Cook Mode"},
        {"prefs.cooker.DisableAutoLock", "Disable Auto-Lock"},
        {"prefs.cooker.DisableAutoLockInfo", "This prevents the screen from turning off while in cook mode."},
        {"prefs.recipelist.Label", "Recipe List"},
        {"prefs.dishview.ColoredIngredientAmounts.iOS", "Colored ingredient amounts"},
        {"prefs.imagepreviews.Label", "Image Previews"},
        {"prefs.imagepreviews.Left", "Left"},
        {"prefs.imagepreviews.Right", "Right"},
        {"prefs.imagepreviews.None", "None"},
        {"prefs.yourdata.Label", "Your Data"},
        {"prefs.SyncInfo",
         "If enabled, Nimo will sync these items with your sync account:\n • Recipes\n • Browser bookmarks\n • Subscriptions list (feeds)\n\nNot synced:\n • Feeds recipe entries\n • Browser history\n\nGroceries are always stored in your reminders list."},
        {"prefs.sharing.Collection", "Shared Recipe Collection"},
        {"prefs.sharing.Invited", "Invited"},
        {"prefs.sharing.People", "People"},
        {"prefs.sharing.OtherPoeple", "and %d other people"},
        {"prefs.sharing.OtherPerson", "and 1 other person"},
        {"prefs.sharing.MyRecipes", "My Recipes"},
        {"prefs.sharing.MyRecipesAdd", "Add to Shared Collection"},
        {"prefs.sharing.MyRecipesInfo", "Your private recipes were not automatically added to the shared collection."},
        {"timer.Add", "Add Timer"},
        {"timer.Start", "Start Timer"},
        {"timer.Timer", "Timer"},
        {"alert.noCloudAccount.Title", "Your sync account is currently not available."},
        {"alert.noCloudAccount.Text.iOS",
         "Please make sure that:\n→ the server, account name and password below are right\n→ the sync server can be reached from this computer."},
    };
    return entries;
}

QString source(const QString& language)
{
    return pantry::localized::inLanguage(QStringLiteral("recipe.Source"), language);
}

QString servings(const QString& language)
{
    return pantry::localized::inLanguage(QStringLiteral("recipe.Servings"), language);
}

QString prep(const QString& language)
{
    return pantry::localized::prep(language);
}

QString cook(const QString& language)
{
    return pantry::localized::cook(language);
}

QString total(const QString& language)
{
    return pantry::localized::total(language);
}

QString ingredients(const QString& language)
{
    return pantry::localized::inLanguage(QStringLiteral("recipe.Ingredients"), language);
}

QString instructions(const QString& language)
{
    return pantry::localized::inLanguage(QStringLiteral("recipe.Instructions"), language);
}

QString notes(const QString& language)
{
    return pantry::localized::inLanguage(QStringLiteral("recipe.Notes"), language);
}

QString nutrition(const QString& language)
{
    return pantry::localized::inLanguage(QStringLiteral("recipe.Nutrition"), language);
}

QString otherPeople(int count)
{
    if (count < 1)
        return {};
    return formatted(
        count == 1 ? QStringLiteral("prefs.sharing.OtherPerson") : QStringLiteral("prefs.sharing.OtherPoeple"), count);
}

} // namespace nimo::localized
