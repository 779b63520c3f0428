#pragma once

namespace nimo {

// Makes the settings window the program's: the shell opens it through its services.
void installPreferences();

} // namespace nimo
