#pragma once

namespace nimo {

// Gives the app its documents section, the importer of recipe files, the share and export
// menus, list exports and printing.
void installFiles();

} // namespace nimo
