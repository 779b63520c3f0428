// The recipe screen as `make screens` draws it: one, two and three columns, viewing and editing.
#include "screens/Gallery.h"

#include "framework/viewer/RecipeViewController.h"
#include "framework/viewer/SampleRecipe.h"

using namespace pantry;

namespace {

// The forced layout is set before the resize and load, so a column count does not depend on the
// window's width. The new controller has no parent here; whoever calls the registered function
// receives the pointer.
QWidget* screen(QSize window, ViewerGeometry::Layout layout, bool editing)
{
    auto* controller = new RecipeViewController;
    controller->overrideLayout = layout;
    controller->resize(window);
    controller->loadViewIfNeeded();
    controller->setRecipe(sampleRecipe(), false);
    // The editing screens take the same path as the viewing ones, with the sample recipe already
    // set when add() runs.
    if (editing)
        controller->add();
    return controller;
}

using Layout = ViewerGeometry::Layout;
// These objects are constructed during static initialisation, so defining one is enough to
// register a screen. Each lambda captures nothing and builds a new controller per call. The two
// one-column entries also pass 1400, which the others leave to the default.
const nimo::screens::Registration oneColumn(
    QStringLiteral("recipe-screen-1-column"), [](QSize window) { return screen(window, Layout::col1, false); }, 1400);
const nimo::screens::Registration twoColumns(QStringLiteral("recipe-screen-2-columns"),
                                             [](QSize window) { return screen(window, Layout::col2, false); });
const nimo::screens::Registration threeColumns(QStringLiteral("recipe-screen-3-columns"),
                                               [](QSize window) { return screen(window, Layout::col3, false); });
const nimo::screens::Registration oneColumnEditing(
    QStringLiteral("recipe-screen-1-column-editing"), [](QSize window) { return screen(window, Layout::col1, true); },
    1400);
const nimo::screens::Registration twoColumnsEditing(QStringLiteral("recipe-screen-2-columns-editing"),
                                                    [](QSize window) { return screen(window, Layout::col2, true); });
const nimo::screens::Registration threeColumnsEditing(QStringLiteral("recipe-screen-3-columns-editing"),
                                                      [](QSize window) { return screen(window, Layout::col3, true); });

} // namespace
