#pragma once

#include "app/scanner/Scan.h"

namespace pantry {
class RecipeViewController_Viewer;
}

namespace nimo {

// Fills the recipe screen with what the scan read, as if the user had typed it: the picture
// joins the pictures shown, and every field the scan has replaces the field's text. Fields it
// lacks stay as they are.
void apply(pantry::RecipeViewController_Viewer& viewer, const TextExtractor::Scan& scan);

// Starts a new recipe in the recipes section and fills it with the scan.
void openScanAsNewRecipe(const TextExtractor::Scan& scan);

} // namespace nimo
