#pragma once

#include "platform/result/Result.h"

#include <QByteArray>
#include <QString>
#include <QUrl>
#include <optional>

namespace pantry {
class Pantry;
}

namespace nimo {

// The action that gets the recipe at a web address.
struct GetRecipeFromURLIntent {
    std::optional<QUrl> url;
};

// The recipe the action answers with: the extraction's texts, the page's addresses, and the
// same as a JSON text.
struct WebRecipe {
    std::optional<QString> identifier;
    QString displayString;
    std::optional<QString> title, text, ingredients, instructions, notes;
    // Addresses as a strict URL parser reads the result's texts; none when they do not parse.
    std::optional<QUrl> sourceURL;
    // The host of the page's address without "www.", or the address text itself when it is
    // no web address.
    std::optional<QString> source;
    std::optional<QUrl> imageURL;
    std::optional<QString> prepTime, cookTime, totalTime, servings;
    // One JSON object with exactly the keys title, text, ingredients, instructions, notes,
    // source, sourceUrl, imageUrl, prepTime, cookTime, totalTime and servings, each a string
    // or null; sourceUrl and imageUrl carry the result's texts as they are.
    QByteArray json;

    static WebRecipe from(const pantry::Pantry& result);
};

struct GetRecipeFromURLIntentResponse {
    enum Code { success = 4, failure = 5 };
    int code = failure;
    // Set on success.
    std::optional<WebRecipe> recipe;
    // Why the page could not be read, on a failure that was no missing recipe.
    std::optional<platform::Error> error;
};

} // namespace nimo
