#include "app/library/RecipeActions.h"

#include "app/library/EditCategoryController.h"
#include "app/shell/Localized.h"
#include "app/shell/RecipeScreen.h"
#include "app/shell/RootViewController.h"
#include "app/shell/SaveReporting.h"
#include "app/store/RecipeObject.h"
#include "app/store/Store.h"
#include "framework/model/Recipe.h"
#include "framework/services/AppLinks.h"
#include "framework/ui/Alert.h"
#include "platform/objects/Context.h"
#include "platform/ui/Symbols.h"

#include <QMenu>
#include <QPointer>

namespace nimo {

namespace RecipeActions {

void setFavorite(const std::shared_ptr<RecipeObject>& recipe, bool on, QWidget* presenter)
{
    markReporting({recipe->objectID()}, Mark::favorite, on, presenter);
}

void setWantToCook(const std::shared_ptr<RecipeObject>& recipe, bool on, QWidget* presenter)
{
    markReporting({recipe->objectID()}, Mark::wantToCook, on, presenter);
}

QMenu* makeCategoriesMenu(const std::shared_ptr<RecipeObject>& recipe, QWidget* presenter)
{
    auto* categories = new QMenu(localized::withEllipsis(QStringLiteral("recipe.Categories")));
    categories->setProperty("symbol", QStringLiteral("tag"));
    QAction* add = categories->addAction(platform::Symbols::icon(QStringLiteral("plus.circle")),
                                         localized::withEllipsis(QStringLiteral("recipes.NewCategory")));
    QObject::connect(add, &QAction::triggered, presenter, [recipe, presenter] {
        if (auto* root = RootViewController::shared())
            root->present(new EditCategoryController(nullptr, recipe));
        Q_UNUSED(presenter);
    });
    categories->addSeparator();
    const QStringList mine = recipe->categories();
    const auto has = [&mine](const QString& title) {
        return std::any_of(mine.begin(), mine.end(),
                           [&title](const QString& each) { return each.compare(title, Qt::CaseInsensitive) == 0; });
    };
    for (const QString& title : categoryTitles()) {
        QAction* toggle = categories->addAction(platform::Symbols::icon(QStringLiteral("tag")), title);
        toggle->setCheckable(true);
        toggle->setChecked(has(title));
        QObject::connect(toggle, &QAction::triggered, presenter, [recipe, title, presenter](bool on) {
            if (on)
                recipe->addTo(title);
            else
                recipe->removeFrom(title);
            saveViewContextReporting(presenter);
        });
    }
    return categories;
}

QStringList categoryTitles()
{
    auto request = RecipeTag::activeStoreFetchRequest();
    request.sortDescriptors = {
        {QStringLiteral("title"), true, platform::SortDescriptor::Comparison::LocalizedCaseInsensitive}};
    QStringList titles;
    for (const auto& tag : Store::shared().viewContext()->fetch<RecipeTag>(request).objects)
        if (const QString title = tag->title().value_or(QString()).trimmed(); !title.isEmpty())
            titles.append(title);
    return titles;
}

QAction* addMenuAction(QMenu* menu, const QString& title, const QString& symbol, QObject* context,
                       std::function<void()> action)
{
    QAction* made = menu->addAction(platform::Symbols::icon(symbol), title);
    QObject::connect(made, &QAction::triggered, context, std::move(action));
    return made;
}

void addSubmenu(QMenu* menu, QMenu* submenu)
{
    if (!submenu)
        return;
    submenu->setParent(menu, submenu->windowFlags());
    QAction* entry = menu->addMenu(submenu);
    entry->setIcon(platform::Symbols::icon(submenu->property("symbol").toString()));
}

void copyLink(const std::shared_ptr<RecipeObject>& recipe)
{
    if (const auto id = recipe->id())
        if (const auto url = pantry::URL::url(*id))
            pantry::URL::writeToPastebaord(*url);
}

namespace {

// The window's recipe screen while it edits one of the recipes.
RecipeScreen* editorOf(const platform::ObjectIDList& recipes, QWidget* presenter)
{
    RecipeScreen* screen = recipeViewController(presenter ? presenter->window() : nullptr);
    const auto shown = screen && screen->isEditingRecipe() ? screen->recipe() : nullptr;
    const auto object = shown ? std::dynamic_pointer_cast<RecipeObject>(shown->store()) : nullptr;
    return object && recipes.contains(object->objectID()) ? screen : nullptr;
}

} // namespace

bool deleteLosesEdit(const platform::ObjectIDList& recipes, QWidget* presenter)
{
    const RecipeScreen* editor = editorOf(recipes, presenter);
    return editor && editor->hasUnsavedEdit();
}

void delete_(const platform::ObjectIDList& recipes, QWidget* presenter, std::function<void()> deleted)
{
    if (RecipeScreen* editor = editorOf(recipes, presenter))
        editor->cancel();
    deleteReporting(recipes, presenter, std::move(deleted));
}

void confirmDelete(const std::shared_ptr<RecipeObject>& recipe, QWidget* presenter, std::function<void()> deleted)
{
    const platform::ObjectIDList recipes{recipe->objectID()};
    QPointer<QWidget> shownBy(presenter);
    pantry::Alert::confirmRecipeDelete(
        presenter, recipe->title(),
        [recipes, shownBy, deleted](bool confirmed) {
            if (confirmed)
                delete_(recipes, shownBy, deleted);
        },
        deleteLosesEdit(recipes, presenter));
}

} // namespace RecipeActions

} // namespace nimo
