// The share program's window as `make screens` draws it: reading, nothing found, a recipe.
#include "screens/Gallery.h"

#include "extensions/share/ShareViewController.h"

using namespace nimo;

namespace {

// Fills the record by hand, with six ingredient lines and four steps, so the recipe window needs
// no download and shows the same text on every run.
pantry::Pantry galleryPage()
{
    pantry::Pantry page;
    page._title = {{QStringLiteral("Lemon Drizzle Cake")}};
    page._text = {{QStringLiteral("A light sponge soaked in lemon syrup while it is still warm.")}};
    page._yield = {{QStringLiteral("8 slices")}};
    page._source = {{QStringLiteral("https://www.bakery.example/lemon-drizzle")}};
    page._ingredients = {{QStringLiteral("225 g soft butter")},
                         {QStringLiteral("225 g caster sugar")},
                         {QStringLiteral("4 eggs")},
                         {QStringLiteral("225 g self-raising flour")},
                         {QStringLiteral("2 lemons, zest")},
                         {QStringLiteral("85 g icing sugar")}};
    page._instructions = {{QStringLiteral("Heat the oven to 180 °C and line a loaf tin.")},
                          {QStringLiteral("Beat the butter and sugar until pale, then beat in the eggs one by one.")},
                          {QStringLiteral("Fold in the flour and the zest; bake for 45 minutes.")},
                          {QStringLiteral("Mix the juice of the lemons with the icing sugar and pour it over the "
                                          "warm cake.")}};
    return page;
}

// These constants are built before main() runs, when no widget can exist yet, so each holds a
// function that makes the window instead of a window. A new window starts in the reading state,
// and without a call to beginRequest() this one has nothing to read.
const screens::Registration reading("dishview-reading", [](QSize) { return new ShareViewController; });
const screens::Registration notFound("dishview-not-found", [](QSize) {
    auto* window = new ShareViewController;
    window->recipeNotFound();
    return window;
});
const screens::Registration found(
    "dishview-found",
    [](QSize) {
        auto* window = new ShareViewController;
        // Handing the record straight to recipeFound() skips the reading step, as the call to
        // recipeNotFound() does for the window above.
        window->recipeFound(galleryPage());
        return window;
    },
    1100);

} // namespace
