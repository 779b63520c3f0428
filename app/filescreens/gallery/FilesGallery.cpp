// The review of opened files and the print panel as `make screens` draws them.
#include "screens/Gallery.h"

#include "app/filescreens/DocumentRecipesViewController.h"
#include "app/filescreens/RecipePrinting.h"
#include "app/store/DocumentObjects.h"
#include "app/store/LocalStore.h"
#include "framework/model/Recipe.h"
#include "framework/ui/NavigationController.h"
#include "platform/objects/Context.h"

#include <QDateTime>

namespace {

// Two opened files: a collection with a recipe already in the library, and a single recipe.
// Staged afresh for every drawing, as each review drawn puts its documents away when it goes.
void stageDocuments()
{
    auto local = nimo::LocalStore::shared().viewContext();
    for (const auto& earlier : local->fetch<nimo::DocumentObject>(nimo::DocumentObject::fetchRequest()).objects)
        local->delete_(earlier);
    const auto document = [&](const QString& title, int minutesAgo) {
        auto made = local->insert<nimo::DocumentObject>(QStringLiteral("DocumentObject"));
        made->setString(QStringLiteral("title"), title);
        made->setDate(QStringLiteral("date"), QDateTime::currentDateTime().addSecs(-60 * minutesAgo));
        return made;
    };
    const auto row = [&](const std::shared_ptr<nimo::DocumentObject>& in, const QString& id, const QString& title,
                         bool existing, bool importing) {
        auto made = local->insert<nimo::DocumentRecipeObject>(QStringLiteral("DocumentRecipeObject"));
        made->setString(QStringLiteral("id"), id);
        made->setString(QStringLiteral("title"), title);
        made->setBoolean(QStringLiteral("existing"), existing);
        made->setBoolean(QStringLiteral("importing"), importing);
        made->setToOne(QStringLiteral("document"), in);
        return made;
    };
    const auto family = document(QStringLiteral("Family Favourites.nimorecipes"), 5);
    auto tart = row(family, QStringLiteral("tart"), QStringLiteral("Lemon Tart"), false, true);
    tart->setString(QStringLiteral("text"), QStringLiteral("Sharp lemon curd in a buttery shell."));
    tart->setString(QStringLiteral("totalTime"), QStringLiteral("1 h 20 min"));
    tart->setString(QStringLiteral("tags"), QStringLiteral("Desserts"));
    tart->setString(QStringLiteral("link"), QStringLiteral("https://kitchen.example.org/tart"));
    tart->setBoolean(QStringLiteral("favorite"), true);
    row(family, QStringLiteral("gratin"), QStringLiteral("Potato Gratin"), false, false)
        ->setString(QStringLiteral("text"), QStringLiteral("Thin potatoes baked slowly in cream and garlic."));
    row(family, QStringLiteral("ratatouille"), QStringLiteral("Ratatouille"), false, true)
        ->setString(QStringLiteral("tags"), QStringLiteral("Vegetables,Summer"));
    row(family, QStringLiteral("untitled"), QString(), false, true);
    row(family, QStringLiteral("bread"), QStringLiteral("Sourdough Bread"), true, false)
        ->setString(QStringLiteral("text"), QStringLiteral("A slow loaf with a crackling crust and an open crumb."));
    row(document(QStringLiteral("Miso Soup.nimorecipe"), 1), QStringLiteral("miso"), QStringLiteral("Miso Soup"), false,
        true)
        ->setString(QStringLiteral("totalTime"), QStringLiteral("15 min"));
    // The review lists what the view context holds, so the picture is the same unsaved.
    (void)nimo::LocalStore::shared().saveViewContext();
}

std::shared_ptr<pantry::Recipe> printedRecipe()
{
    auto recipe = pantry::Recipe::empty(QStringLiteral("Lemon Tart"));
    recipe->setText(QStringLiteral("A crisp shortcrust filled with a silky lemon curd."));
    recipe->setYield(QStringLiteral("8"));
    recipe->setIngredients(
        QStringLiteral("# Pastry\n200 g flour\n100 g butter\n1 egg\n# Curd\n4 lemons\n150 g sugar\n3 eggs"));
    recipe->setInstructions(
        QStringLiteral("Rub the butter into the flour and bind with the egg.\nBlind bake for 15 minutes."
                       "\nWhisk juice, zest, sugar and eggs over low heat until thick.\nFill and chill."));
    recipe->setNotes(QStringLiteral("Best on the day it is made."));
    recipe->setNutrition(QStringLiteral("Energy 320 kcal"));
    return recipe;
}

const nimo::screens::Registration review("files-review", [](QSize) -> QWidget* {
    stageDocuments();
    auto* screen = new nimo::DocumentRecipesViewController;
    return screen->wrapInNavigationController();
});

const nimo::screens::Registration printPanel(
    "files-print", [](QSize) -> QWidget* { return new nimo::RecipePrintDialog(printedRecipe()); }, 700);

} // namespace
