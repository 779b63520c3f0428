#pragma once

namespace nimo {

// Gives the shell the Plan and Groceries sections and the commands that plan a recipe and add
// its ingredients to the grocery list.
void installPlanning();

} // namespace nimo
