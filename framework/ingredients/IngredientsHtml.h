#pragma once

#include "framework/ingredients/Ingredient.h"

namespace pantry::String {

// The ingredient text read line by line, each line in its better reading.
Parser::Ingredients ingredients(const QString& text);
// The ingredient text as HTML: group titles as headings, lines as list items.
QString ingredientsHtml(const QString& text);

} // namespace pantry::String
