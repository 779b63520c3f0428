#pragma once

namespace nimo {

// Gives the app its scanner: the "New from scan" command opens it, and what it reads becomes
// a new recipe; where scanning is installed, the image strips scan pages with it.
void installScanner();

} // namespace nimo
