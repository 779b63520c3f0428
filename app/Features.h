#pragma once

namespace nimo {

// Registers every part of the app with the shell: their sections and the AppServices slots
// they fill. The program runs it once before it starts; it is the one list of the parts.
void installFeatures();

} // namespace nimo
