// The Recipes section as `make screens` draws it: the list of a filled library beside the
// chosen recipe (over the list in a narrow window), the recipe read full screen, the recipe
// being edited, a search, one category, several recipes selected with the floating toolbar, a
// row's buttons under the pointer, the empty screen with its placeholder, and the recipe
// picker in its sheet.
#include "screens/Gallery.h"

#include "app/library/Install.h"
#include "app/library/RecipeController.h"
#include "app/library/RecipeListController.h"
#include "app/library/RecipeSelector.h"
#include "app/library/RecipesContent.h"
#include "app/library/RowHoverButtons.h"
#include "app/shell/Content.h"
#include "app/shell/RegularViewController.h"
#include "app/shell/RootViewController.h"
#include "app/store/RecipeObject.h"
#include "app/store/RecipePersistence.h"
#include "app/store/Store.h"
#include "framework/ui/NavigationController.h"
#include "platform/defaults/Defaults.h"
#include "platform/objects/Context.h"
#include "platform/ui/SnapshotListView.h"

#include <QTimer>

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

enum class GalleryMode { browsing, fullScreen, editing, selecting, hovering, searching, category, nothing };

// Two rows selected, or the pointer resting on the fourth row.
void galleryListTools(nimo::RecipeListController* list, GalleryMode mode)
{
    const auto items = list->rows()->snapshot().itemIdentifiers();
    if (mode == GalleryMode::selecting) {
        list->setEditing(true);
        for (int row : {0, 2})
            if (row < items.size())
                list->rows()->selectItem(items[row]);
    } else if (mode == GalleryMode::hovering && items.size() > 3) {
        auto* view = list->rows()->collectionView();
        list->hoverButtons()->showAt(view->visualRect(list->rows()->modelIndex(items[3])).center());
    }
}

// A search typed into the list, in the default scopes.
void gallerySearch(nimo::RecipeListController* list, const QString& text)
{
    list->searchWillOpen();
    list->searchField()->setText(text);
    list->searchTextDidChange(text);
    list->applyPendingFilter();
}

QWidget* libraryWindow(GalleryMode mode)
{
    fillGalleryLibrary();
    // The list alone: nothing chosen, as a narrow window shows it before a recipe is opened.
    const bool listOnly = mode == GalleryMode::nothing || mode == GalleryMode::selecting ||
                          mode == GalleryMode::hovering || mode == GalleryMode::searching ||
                          mode == GalleryMode::category;
    if (listOnly)
        platform::Defaults::standard().remove(QStringLiteral("state.content.recipes.recipe"));
    // Every picture starts from the Recipes section's All, whichever section an earlier picture
    // left in front; the category picture chooses its own.
    platform::Defaults::standard().remove(nimo::Content::currentKey);
    platform::Defaults::standard().remove(QStringLiteral("state.content.recipes.item"));
    nimo::Content::reset();
    nimo::installLibrary();
    auto* root = new nimo::RootViewController;
    // The recipe is chosen once the layout has made the section's screens.
    QMetaObject::invokeMethod(
        root,
        [mode] {
            auto* recipes = dynamic_cast<nimo::RecipesContent*>(&nimo::Content::recipes());
            if (!recipes || !recipes->list() || mode == GalleryMode::nothing)
                return;
            if (mode == GalleryMode::category)
                if (const auto categories = recipes->childItems(); !categories.isEmpty())
                    recipes->setSelectedItem(categories.first());
            if (mode == GalleryMode::searching)
                gallerySearch(recipes->list(), QStringLiteral("soup"));
            const auto& listed = recipes->list()->objects();
            const bool listOnly = mode == GalleryMode::selecting || mode == GalleryMode::hovering ||
                                  mode == GalleryMode::searching || mode == GalleryMode::category;
            if (!listed.empty() && !listOnly)
                recipes->list()->select(listed[listed.size() > 2 ? 2 : 0]);
            if (mode == GalleryMode::editing && recipes->recipe())
                recipes->recipe()->add();
            // A narrow window reads every recipe that way already.
            if (auto* root = nimo::RootViewController::shared(); mode == GalleryMode::fullScreen && root)
                if (nimo::RegularViewController* regular = root->regularController())
                    regular->setFullScreen(true);
            // The rows have their places once the list is laid out.
            QPointer<nimo::RecipeListController> list(recipes->list());
            QTimer::singleShot(0, list, [list, mode] { galleryListTools(list, mode); });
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
                                              [](QSize) { return libraryWindow(GalleryMode::browsing); });
const nimo::screens::Registration fullScreen(QStringLiteral("library-full-screen"),
                                             [](QSize) { return libraryWindow(GalleryMode::fullScreen); });
const nimo::screens::Registration editing(QStringLiteral("library-editing"),
                                          [](QSize) { return libraryWindow(GalleryMode::editing); });
const nimo::screens::Registration selecting(QStringLiteral("library-selecting"),
                                            [](QSize) { return libraryWindow(GalleryMode::selecting); });
const nimo::screens::Registration hovering(QStringLiteral("library-hover"),
                                           [](QSize) { return libraryWindow(GalleryMode::hovering); });
const nimo::screens::Registration searching(QStringLiteral("library-search"),
                                            [](QSize) { return libraryWindow(GalleryMode::searching); });
const nimo::screens::Registration category(QStringLiteral("library-category"),
                                           [](QSize) { return libraryWindow(GalleryMode::category); });
const nimo::screens::Registration empty(QStringLiteral("library-empty"),
                                        [](QSize) { return libraryWindow(GalleryMode::nothing); });
const nimo::screens::Registration pickerEntry(QStringLiteral("library-picker"), picker);

} // namespace
