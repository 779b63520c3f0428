#pragma once

#include "app/files/TemporaryFolder.h"
#include "framework/ui/Image.h"
#include "platform/result/Result.h"

#include <QStringList>
#include <optional>

namespace pantry {
class Recipe;
}

namespace nimo {

// One recipe as a self-contained web page: a fixed template with the recipe's texts as
// HTML, its photo as a JPEG data URL and its schema.org JSON-LD. Every text field already
// holds HTML made from the recipe's plain text.
struct RecipeHTMLPage {
    std::optional<QString> title;
    std::optional<QString> text;
    std::optional<QString> instructions;
    std::optional<QString> ingredients;
    std::optional<QString> notes;
    std::optional<QString> nutrition;
    std::optional<QString> link; // as stored: encoded where it is written
    std::optional<QString> yield;
    std::optional<QString> prepTime;
    std::optional<QString> cookTime;
    std::optional<QString> totalTime;
    QString language;
    std::optional<pantry::Image> image;
    QString schema;

    explicit RecipeHTMLPage(const pantry::Recipe& recipe);

    // The filled template. Every placeholder is filled in one pass over the template, so
    // text of the recipe that looks like a placeholder stays as written.
    QString html() const;
    QStringList titleParts() const;
    QStringList ingredientsParts() const;
    QStringList instructionsParts() const;
    // The photo box's style: its height as a share of its width, and the picture.
    QStringList imageLines() const;
};

// The page as a UTF-8 ".html" file named after the recipe, in a folder of its own.
platform::Result<TemporaryFile> recipeHtmlFile(const pantry::Recipe& recipe);

// The page template with its "{{...}}" placeholders.
const QString& recipePageTemplate();

} // namespace nimo
