/*
 * Carries recipes through a drag as lines of object URIs and applies them to the sidebar row they
 * land on. mimeData() writes the lines and objects() reads them back into stored recipes;
 * accepts() then says whether a row takes them and drop() does the work. Both judge the row
 * through target(), so they agree on what it stands for. Library recipes are changed directly,
 * while feed recipes going to a category, a mark or All Recipes are first copied into the library
 * and handled when that save reports back.
 */
#include "app/shell/SidebarDrop.h"

#include "app/shell/AppServices.h"
#include "app/shell/CancelEditingGuard.h"
#include "app/shell/Content.h"
#include "app/shell/Localized.h"
#include "app/shell/RecipeScreen.h"
#include "app/shell/RootViewController.h"
#include "app/shell/SaveReporting.h"
#include "app/store/FeedObjects.h"
#include "app/store/LocalStore.h"
#include "app/store/RecipeObject.h"
#include "app/store/Store.h"
#include "framework/model/Recipe.h"
#include "framework/model/RecipeSaving.h"
#include "framework/services/Planning.h"
#include "framework/text/LanguageDetection.h"
#include "framework/text/UrlStrings.h"
#include "framework/ui/Alert.h"
#include "platform/log/Categories.h"
#include "platform/objects/Context.h"

#include <QMimeData>

namespace nimo::SidebarDrop {

namespace {

// A drag names at most this many recipes; anything beyond is not looked at.
constexpr int maxObjects = 10000;

// Text made only of spaces or line breaks counts as none.
bool hasText(const std::optional<QString>& text)
{
    return text && !text->trimmed().isEmpty();
}

// The main store is asked before the local one. The first context that has the object settles the
// answer: if it isn't a StoredRecipe the result is null and the other store isn't tried. Errors
// are dropped, so an unknown id simply gives null.
std::shared_ptr<StoredRecipe> find(const platform::ObjectID& id)
{
    for (const auto& context : {Store::shared().viewContext(), LocalStore::shared().viewContext()}) {
        std::optional<platform::StoreError> error;
        if (auto object = context->existingObject(id, &error))
            return std::dynamic_pointer_cast<StoredRecipe>(object);
    }
    return nullptr;
}

// The save flag matters only for a category, as the other cases return before the end. drop()
// passes false for library recipes and saves once after its loop; a copied feed recipe arrives
// alone in a callback and passes true.
void dropRecipe(const std::shared_ptr<RecipeObject>& recipe, const Source::Item& item, bool save)
{
    QWidget* root = RootViewController::shared();
    switch (target(item)) {
    case Target::category: {
        const auto title =
            item.representedObject ? item.representedObject->string(QStringLiteral("title")) : std::nullopt;
        // Without a title there is no category to add to, so the recipe stays as it is and nothing
        // is saved here.
        if (!title)
            return;
        recipe->addTo(*title);
        break;
    }
    case Target::favorites:
        markReporting({recipe->objectID()}, Mark::favorite, true, root);
        return;
    case Target::wantToCook:
        markReporting({recipe->objectID()}, Mark::wantToCook, true, root);
        return;
    case Target::browser: {
        const auto link = recipe->link();
        const auto& open = AppServices::shared().openURLInBrowser;
        if (isBrowsable(link) && open) {
            // Dereferencing is allowed because isBrowsable() has already parsed the same link with
            // the same function.
            const QUrl url = *pantry::String::url(*link);
            CancelEditingGuard::run(root, [open, url] { open(url); });
        }
        return;
    }
    case Target::groceries:
        if (hasText(recipe->ingredients()))
            addToGroceries(recipe);
        return;
    case Target::plan:
        addToCalendar(recipe);
        return;
    // A library recipe is already among all recipes, so there is nothing to do.
    case Target::all:
    case Target::other:
        return;
    }
    if (save)
        saveViewContextReporting(root);
}

// Handles what a feed recipe can do without being copied into the library. The plan falls to the
// default and does nothing, in line with accepts(), which wants a library recipe there.
void dropFeedRecipe(const std::shared_ptr<FeedRecipeObject>& recipe, const Source::Item& item)
{
    switch (target(item)) {
    case Target::browser: {
        const auto link = recipe->link();
        const auto& open = AppServices::shared().openURLInBrowser;
        if (isBrowsable(link) && open) {
            const QUrl url = *pantry::String::url(*link);
            CancelEditingGuard::run(RootViewController::shared(), [open, url] { open(url); });
        }
        return;
    }
    case Target::groceries:
        addToGroceries(recipe);
        return;
    default:
        return;
    }
}

} // namespace

Target target(const Source::Item& item)
{
    // The type is tested before the id, so a category is recognised whatever its id.
    if (item.representedObject && std::dynamic_pointer_cast<RecipeTag>(item.representedObject))
        return Target::category;
    static const QHash<QString, Target> entries = {{Content::EntryId::allRecipes, Target::all},
                                                   {Content::EntryId::favorites, Target::favorites},
                                                   {Content::EntryId::wantToCook, Target::wantToCook},
                                                   {Content::EntryId::browser, Target::browser},
                                                   {Content::EntryId::groceries, Target::groceries},
                                                   {Content::EntryId::plan, Target::plan}};
    // Rows not in the table become Target::other, which accepts() refuses.
    return entries.value(item.id, Target::other);
}

// Keeps the order of the lines, which matters because accepts() and drop() look at the first
// recipe. Lines that are blank, invalid or name no known recipe are skipped, but they count
// towards maxObjects.
std::vector<std::shared_ptr<StoredRecipe>> objects(const QMimeData* data)
{
    std::vector<std::shared_ptr<StoredRecipe>> found;
    if (!data || !data->hasFormat(mimeType))
        return found;
    // mimeData() ends each line with a break, so two recipes split into three pieces, the last one
    // empty; the isEmpty() test below drops it.
    const QList<QByteArray> lines = data->data(mimeType).split('\n');
    for (const QByteArray& line : lines.mid(0, maxObjects)) {
        const QUrl uri(QString::fromUtf8(line.trimmed()));
        if (!uri.isValid() || uri.isEmpty())
            continue;
        if (auto recipe = find(platform::ObjectID::fromUri(uri)))
            found.push_back(std::move(recipe));
    }
    return found;
}

// The result has no parent, so the caller takes charge of it.
QMimeData* mimeData(const std::vector<std::shared_ptr<StoredRecipe>>& recipes)
{
    QByteArray lines;
    for (const auto& recipe : recipes)
        lines += recipe->objectID().uriRepresentation().toString().toUtf8() + '\n';
    auto* data = new QMimeData;
    data->setData(mimeType, lines);
    return data;
}

// Both the scheme and the host must fit: a mailto link fails on the first and an http link with no
// host on the second. Callers rely on true meaning that the link is set and can be parsed.
bool isBrowsable(const std::optional<QString>& link)
{
    const auto url = link ? pantry::String::url(*link) : std::nullopt;
    if (!url)
        return false;
    const QString scheme = url->scheme().toLower();
    return (scheme == u"http" || scheme == u"https") && !url->host().isEmpty();
}

// Browser, groceries and plan take exactly one recipe, while categories and marks take any number
// above zero. All Recipes looks only at the lead: a feed recipe followed by a library one is
// accepted, the reverse is not.
bool accepts(const Source::Item& item, const std::vector<std::shared_ptr<StoredRecipe>>& recipes)
{
    if (recipes.empty())
        return false;
    const auto& lead = recipes.front();
    const bool single = recipes.size() == 1;
    switch (target(item)) {
    case Target::category:
    case Target::favorites:
    case Target::wantToCook:
        return true;
    case Target::all:
        return bool(std::dynamic_pointer_cast<FeedRecipeObject>(lead));
    case Target::browser:
        return single && isBrowsable(lead->link());
    case Target::groceries:
        return single && hasText(lead->ingredients());
    case Target::plan:
        return single && bool(std::dynamic_pointer_cast<RecipeObject>(lead));
    case Target::other:
        return false;
    }
    return false;
}

// Sorts the recipes by type, each list keeping its order; a recipe of neither type is left out.
void drop(const Source::Item& item, const std::vector<std::shared_ptr<StoredRecipe>>& recipes)
{
    std::vector<std::shared_ptr<RecipeObject>> library;
    std::vector<std::shared_ptr<FeedRecipeObject>> feed;
    for (const auto& recipe : recipes) {
        if (auto object = std::dynamic_pointer_cast<RecipeObject>(recipe))
            library.push_back(object);
        else if (auto entry = std::dynamic_pointer_cast<FeedRecipeObject>(recipe))
            feed.push_back(entry);
    }
    drop(item, library, feed);
}

void drop(const Source::Item& item, const std::vector<std::shared_ptr<RecipeObject>>& recipes,
          const std::vector<std::shared_ptr<FeedRecipeObject>>& feedRecipes)
{
    const Target kind = target(item);
    // These targets use one recipe, so only the first feed recipe is handled, and returning here
    // keeps it from being copied into the library.
    if ((kind == Target::browser || kind == Target::groceries || kind == Target::plan) && !feedRecipes.empty()) {
        dropFeedRecipe(feedRecipes.front(), item);
        return;
    }
    if (!recipes.empty()) {
        for (const auto& recipe : recipes)
            dropRecipe(recipe, item, false);
        // One save covers the whole batch of library recipes.
        saveViewContextReporting(RootViewController::shared());
    }
    pantry::RecipeSaving* saving = pantry::Recipe::saving();
    if (!saving)
        return;
    for (const auto& entry : feedRecipes) {
        auto recipe = std::make_shared<pantry::Recipe>(entry, true);
        // The closure shares ownership of the recipe, so it is still there when the save ends and
        // store() can be asked for the new library object. The item is copied for the same reason.
        // For All Recipes the copy itself is the result, and dropRecipe() adds nothing.
        const bool started = saving->save(recipe, [recipe, item](const std::optional<QString>& error) {
            if (error) {
                pantry::Alert::inform(RootViewController::shared(), localized::text(QStringLiteral("alert.saveFailed")),
                                      *error, localized::text(QStringLiteral(".OK")));
                return;
            }
            if (auto object = std::dynamic_pointer_cast<RecipeObject>(recipe->store()))
                dropRecipe(object, item, true);
        });
        // A copy that can't start is only logged, and the loop goes on with the next recipe.
        if (!started)
            qCWarning(lcApp) << "a dropped feed recipe could not be copied into the library";
    }
}

void addToGroceries(const std::shared_ptr<StoredRecipe>& recipe)
{
    RecipeScreen* screen = Content::currentRecipeController();
    const auto shown = screen ? screen->recipe() : nullptr;
    const auto id = recipe->id();
    // If this recipe is the one on screen, its screen does the adding. Both ids must be set, so
    // two recipes without an id are never taken for the same one.
    if (shown && shown->id() && id && *shown->id() == *id) {
        screen->addToGroceries();
        return;
    }
    const auto ingredients = recipe->ingredients();
    if (!hasText(ingredients)) {
        pantry::Alert::inform(RootViewController::shared(), localized::text(QStringLiteral("groceries.NothingToAdd")),
                              QString(), localized::text(QStringLiteral(".OK")));
        return;
    }
    addIngredientsToGroceries(*ingredients, *recipe);
}

// Instructions and general text go into the language detection along with the ingredients. Nothing
// happens if the service isn't set.
void addIngredientsToGroceries(const QString& ingredients, const pantry::RecipeLanguage& recipe)
{
    if (const auto& add = AppServices::shared().addToGroceries)
        add(ingredients, pantry::String::language(recipe.instructions(), ingredients, recipe.text()));
}

void addToCalendar(const std::shared_ptr<RecipeObject>& recipe)
{
    const auto& add = AppServices::shared().addToCalendar;
    // Tested before whenAuthorized(), so no permission is requested when there is nothing to add
    // with.
    if (!add)
        return;
    pantry::Planning::shared().whenAuthorized(RootViewController::shared(), [add, recipe] { add(recipe); });
}

} // namespace nimo::SidebarDrop
