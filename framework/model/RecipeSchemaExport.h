#pragma once

#include "framework/model/Recipe.h"

namespace pantry {

class JsonWriter;

// A recipe as a schema.org Recipe for JSON-LD; members are written in this order and left
// out when absent. "notes", "_id" and "_source" are the system's own additions.
struct Recipe::SchemaExport {
    QString _type = QStringLiteral("Recipe");
    QString _context = QStringLiteral("http://schema.org/");
    std::optional<QString> mainEntityOfPage;
    std::optional<QString> name;
    std::optional<QString> description;
    std::optional<QString> image;
    std::optional<QStringList> recipeIngredient;
    std::optional<QStringList> recipeInstructions;
    std::optional<QString> prepTime;
    std::optional<QString> cookTime;
    std::optional<QString> totalTime;
    std::optional<QString> recipeYield;
    std::optional<QString> nutrition;
    std::optional<QString> notes;
    std::optional<QString> _id;
    std::optional<QString> _source;

    explicit SchemaExport(const Recipe& recipe);
    void encode(JsonWriter& writer) const;
};

} // namespace pantry
