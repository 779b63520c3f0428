// The Recipes section as `make screens` draws it: the list of a filled library beside the
// chosen recipe, the recipe being edited, the empty screen with its placeholder, and the
// recipe picker in its sheet.
#include "screens/Gallery.h"

#include "app/library/Install.h"
#include "app/library/RecipeController.h"
#include "app/library/RecipeListController.h"
#include "app/library/RecipeSelector.h"
#include "app/library/RecipesContent.h"
#include "app/shell/Content.h"
#include "app/shell/RootViewController.h"
#include "app/store/RecipeObject.h"
#include "app/store/RecipePersistence.h"
#include "app/store/Store.h"
#include "framework/ui/NavigationController.h"
#include "platform/defaults/Defaults.h"
#include "platform/objects/Context.h"

namespace {

void fillGalleryLibrary()
{
    static bool filled = false;
    if (filled)
        return;
    filled = true;
    nimo::RecipePersistence::install();
    const auto view = nimo::Store::shared().viewContext();
    const struct {
        const char* title;
        const char* category;
        const char* text;
        const char* link;
        bool favorite;
        bool wantToCook;
    } recipes[] = {
        {"Tomato Soup with Basil", "Soups", "A bright, quick soup for late summer tomatoes.",
         "https://www.example.com/tomato-soup", true, false},
        {"Sourdough Bread", "Bread", "A slow loaf with a crackling crust and an open crumb.", "", false, true},
        {"Lemon Tart", "Desserts", "Sharp lemon curd in a buttery shell.", "https://kitchen.example.org/tart", true,
         true},
        {"Lentil Stew", "Soups", "Earthy lentils with smoked paprika and greens.", "", false, false},
        {"Focaccia", "Bread", "", "https://www.example.com/focaccia", false, false},
        {"Chocolate Mousse", "Desserts", "Three ingredients, one bowl, no oven.", "", false, true},
    };
    int day = 0;
    for (const auto& each : recipes) {
        auto recipe = view->insert<nimo::RecipeObject>(QStringLiteral("RecipeObject"));
        recipe->setString(QStringLiteral("id"), QStringLiteral("gallery-%1").arg(day));
        recipe->setString(QStringLiteral("title"), QString::fromUtf8(each.title));
        recipe->setString(QStringLiteral("text"), QString::fromUtf8(each.text));
        recipe->setString(QStringLiteral("link"), QString::fromUtf8(each.link));
        recipe->setString(QStringLiteral("ingredients"), QStringLiteral("4 ripe tomatoes\n1 onion\n2 cloves garlic"));
        recipe->setString(QStringLiteral("instructions"), QStringLiteral("Chop everything.\nSimmer for 20 minutes."));
        recipe->setString(QStringLiteral("totalTime"), QStringLiteral("45 min"));
        recipe->setDate(QStringLiteral("date"), QDateTime::fromSecsSinceEpoch(1700000000 + 86400 * day++));
        recipe->setFavorite(each.favorite);
        recipe->setWantToCook(each.wantToCook);
        recipe->setCategories({QString::fromUtf8(each.category)});
    }
    view->save();
}

enum class Shown { recipe, editing, nothing };

QWidget* libraryWindow(Shown shown)
{
    fillGalleryLibrary();
    if (shown == Shown::nothing)
        platform::Defaults::standard().remove(QStringLiteral("state.content.recipes.recipe"));
    nimo::Content::reset();
    nimo::installLibrary();
    auto* root = new nimo::RootViewController;
    // The recipe is chosen once the layout has made the section's screens.
    QMetaObject::invokeMethod(
        root,
        [shown] {
            auto* recipes = dynamic_cast<nimo::RecipesContent*>(&nimo::Content::recipes());
            if (!recipes || !recipes->list() || shown == Shown::nothing)
                return;
            const auto& listed = recipes->list()->objects();
            if (!listed.empty())
                recipes->list()->select(listed[listed.size() > 2 ? 2 : 0]);
            if (shown == Shown::editing && recipes->recipe())
                recipes->recipe()->add();
        },
        Qt::QueuedConnection);
    return root;
}

QWidget* picker(QSize window)
{
    fillGalleryLibrary();
    nimo::Content::reset();
    nimo::installLibrary();
    auto* selector = new nimo::RecipeSelector;
    selector->loadViewIfNeeded();
    QWidget* sheet = selector->wrapInNavigationController();
    sheet->resize(qMin(window.width(), 540), qMin(window.height(), 640));
    return sheet;
}

const nimo::screens::Registration libraryList(QStringLiteral("library-window"),
                                              [](QSize) { return libraryWindow(Shown::recipe); });
const nimo::screens::Registration editing(QStringLiteral("library-editing"),
                                          [](QSize) { return libraryWindow(Shown::editing); });
const nimo::screens::Registration empty(QStringLiteral("library-empty"),
                                        [](QSize) { return libraryWindow(Shown::nothing); });
const nimo::screens::Registration pickerEntry(QStringLiteral("library-picker"), picker);

} // namespace
