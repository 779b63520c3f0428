#pragma once

#include "app/files/TemporaryFolder.h"
#include "platform/result/Result.h"

#include <QString>

namespace pantry {
class Recipe;
}

namespace nimo {

// The recipe as Markdown: its title as a heading, the description, the information lines
// with hard line breaks, and sections for ingredients, instructions, notes and nutrition,
// labelled in the recipe's own language. No trailing newline.
QString recipeMarkdown(const pantry::Recipe& recipe);

// The Markdown text as a UTF-8 ".md" file named after the recipe, in a folder of its own.
platform::Result<TemporaryFile> recipeMarkdownFile(const pantry::Recipe& recipe);

} // namespace nimo
