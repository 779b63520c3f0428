#pragma once

namespace nimo {

// Gives the app its Recipes section, the category editor and the day tracker.
void installLibrary();

} // namespace nimo
