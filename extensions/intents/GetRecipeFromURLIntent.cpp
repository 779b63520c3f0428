/*
 * Turns the result of a web extraction into the answer of the action, once as typed fields and
 * once as JSON. The fields are filled first and the JSON is then written from them, except for the
 * two addresses, which go in as the extraction gave them.
 */
#include "extensions/intents/GetRecipeFromURLIntent.h"

#include "framework/extraction/Pantry.h"
#include "framework/model/JsonWriter.h"
#include "framework/text/UrlStrings.h"

namespace nimo {

namespace {

// Strict mode refuses malformed text instead of repairing it. A relative address such as
// "/tart.jpg" still parses and is kept.
std::optional<QUrl> plainUrl(const std::optional<QString>& text)
{
    if (!text)
        return std::nullopt;
    const QUrl url(*text, QUrl::StrictMode);
    if (!url.isValid() || url.isEmpty())
        return std::nullopt;
    return url;
}

// The key is written even without a value, which keeps the set of keys fixed. An empty text stays
// an empty string, distinct from null.
void member(pantry::JsonWriter& writer, QStringView key, const std::optional<QString>& value)
{
    writer.key(key);
    if (value)
        writer.value(*value);
    else
        writer.null();
}

} // namespace

WebRecipe WebRecipe::from(const pantry::Pantry& result)
{
    WebRecipe recipe;
    recipe.identifier = result.id();
    const auto title = result.title();
    // The dash stands in only for display; the title itself stays unset and becomes null in the
    // JSON.
    recipe.displayString = title.value_or(QStringLiteral("-"));
    recipe.title = title;
    recipe.text = result.text();
    recipe.ingredients = result.ingredients();
    recipe.instructions = result.instructions();
    recipe.notes = result.notes();
    const auto link = result.link();
    recipe.sourceURL = plainUrl(link);
    // Taken from the text, not the parsed address, so a link that fails to parse still gives a
    // source.
    if (link)
        recipe.source = pantry::String::host(*link);
    const auto imageUrl = result.imageUrl();
    recipe.imageURL = plainUrl(imageUrl);
    recipe.prepTime = result.prepTime();
    recipe.cookTime = result.cookTime();
    recipe.totalTime = result.totalTime();
    recipe.servings = result.yield();

    pantry::JsonWriter writer;
    writer.beginObject();
    member(writer, u"title", recipe.title);
    member(writer, u"text", recipe.text);
    member(writer, u"ingredients", recipe.ingredients);
    member(writer, u"instructions", recipe.instructions);
    member(writer, u"notes", recipe.notes);
    member(writer, u"source", recipe.source);
    // Passing the parsed address here would lose a link that the strict parser refuses.
    member(writer, u"sourceUrl", link);
    member(writer, u"imageUrl", imageUrl);
    member(writer, u"prepTime", recipe.prepTime);
    member(writer, u"cookTime", recipe.cookTime);
    member(writer, u"totalTime", recipe.totalTime);
    member(writer, u"servings", recipe.servings);
    writer.endObject();
    recipe.json = writer.data();
    return recipe;
}

} // namespace nimo
