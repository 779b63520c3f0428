#pragma once

#include <memory>

namespace pantry {

class Recipe;

// A full recipe drawn in memory (30 ingredients, 15 steps, 3 pictures) for the screen's
// gallery entry and its benchmark.
std::shared_ptr<Recipe> sampleRecipe();

} // namespace pantry
