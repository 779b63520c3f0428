#include "framework/model/RecipeSchemaExport.h"

#include "framework/model/JsonWriter.h"
#include "framework/model/Whitespace.h"

#include <QStringDecoder>

namespace pantry {

namespace {

std::optional<QStringList> lines(const std::optional<QString>& text)
{
    if (!text)
        return std::nullopt;
    return text->split(QLatin1Char('\n'));
}

bool isWebAddress(const QString& link)
{
    const QString lower = link.toLower();
    if (!lower.startsWith(QStringLiteral("http://")) && !lower.startsWith(QStringLiteral("https://")))
        return false;
    return QUrl(link, QUrl::StrictMode).isValid();
}

} // namespace

Recipe::SchemaExport::SchemaExport(const Recipe& recipe)
{
    if (!recipe.images().isEmpty()) {
        if (const auto data = recipe.images().first().jpegData())
            image = QStringLiteral("data:image/jpeg;base64,") + QString::fromLatin1(data->toBase64());
    }
    recipeIngredient = lines(recipe.ingredients());
    recipeInstructions = lines(recipe.instructions());
    if (recipe.link() && !Whitespace::isBlank(*recipe.link()))
        _source = recipe.link();
    if (recipe.link() && isWebAddress(*recipe.link()))
        mainEntityOfPage = recipe.link();
    name = recipe.title();
    description = recipe.text();
    prepTime = recipe.prepTime();
    cookTime = recipe.cookTime();
    totalTime = recipe.totalTime();
    recipeYield = recipe.yield();
    nutrition = recipe.nutrition();
    notes = recipe.notes();
    _id = recipe.id();
}

void Recipe::SchemaExport::encode(JsonWriter& writer) const
{
    writer.beginObject();
    writer.member(u"@type", _type);
    writer.member(u"@context", _context);
    writer.member(u"mainEntityOfPage", mainEntityOfPage);
    writer.member(u"name", name);
    writer.member(u"description", description);
    writer.member(u"image", image);
    writer.member(u"recipeIngredient", recipeIngredient);
    writer.member(u"recipeInstructions", recipeInstructions);
    writer.member(u"prepTime", prepTime);
    writer.member(u"cookTime", cookTime);
    writer.member(u"totalTime", totalTime);
    writer.member(u"recipeYield", recipeYield);
    writer.member(u"nutrition", nutrition);
    writer.member(u"notes", notes);
    writer.member(u"_id", _id);
    writer.member(u"_source", _source);
    writer.endObject();
}

QString Recipe::schemaOrgJsonString() const
{
    static const QString fallback = QStringLiteral(R"({"@context": "http://schema.org/", "@type":"Recipe"})");
    JsonWriter writer;
    SchemaExport(*this).encode(writer);
    const QByteArray data = writer.data();
    if (data.isEmpty())
        return fallback;
    QStringDecoder decoder(QStringDecoder::Utf8);
    QString text = decoder.decode(data);
    return decoder.hasError() ? fallback : text;
}

} // namespace pantry
