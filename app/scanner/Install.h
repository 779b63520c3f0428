#pragma once

namespace nimo {

// Gives the app its scanner: the "New from scan" command opens it, and what it reads becomes
// a new recipe.
void installScanner();

} // namespace nimo
