#include "app/shell/GetRecipeFromURLIntent.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <array>

namespace nimo {

namespace {

struct TextField {
    const char* key;
    std::optional<QString> WebRecipe::*member;
};
struct LinkField {
    const char* key;
    std::optional<QUrl> WebRecipe::*member;
};

const std::array<TextField, 14> textFields{{
    {"identifier", &WebRecipe::identifier},
    {"pronunciationHint", &WebRecipe::pronunciationHint},
    {"json", &WebRecipe::json},
    {"title", &WebRecipe::title},
    {"text", &WebRecipe::text},
    {"ingredients", &WebRecipe::ingredients},
    {"instructions", &WebRecipe::instructions},
    {"notes", &WebRecipe::notes},
    {"source", &WebRecipe::source},
    {"prepTime", &WebRecipe::prepTime},
    {"cookTime", &WebRecipe::cookTime},
    {"totalTime", &WebRecipe::totalTime},
    {"servings", &WebRecipe::servings},
    {"displayString", nullptr},
}};
const std::array<LinkField, 2> linkFields{{{"imageURL", &WebRecipe::imageURL}, {"sourceURL", &WebRecipe::sourceURL}}};

} // namespace

std::optional<GetRecipeFromURLIntentResponseCode> responseCode(int rawValue)
{
    if (rawValue < 0 || rawValue > 6)
        return std::nullopt;
    return GetRecipeFromURLIntentResponseCode(rawValue);
}

WebRecipe::WebRecipe(const std::optional<QString>& identifier, const QString& displayString,
                     const std::optional<QString>& pronunciationHint)
    : identifier(identifier), displayString(displayString), pronunciationHint(pronunciationHint)
{
}

QByteArray WebRecipe::archived() const
{
    QJsonObject archive;
    archive.insert(QStringLiteral("displayString"), displayString);
    for (const TextField& field : textFields)
        if (field.member && this->*field.member)
            archive.insert(QLatin1String(field.key), *(this->*field.member));
    for (const LinkField& field : linkFields)
        if (this->*field.member)
            archive.insert(QLatin1String(field.key), (this->*field.member)->toString(QUrl::FullyEncoded));
    return QJsonDocument(archive).toJson(QJsonDocument::Compact);
}

platform::Result<WebRecipe> WebRecipe::unarchived(const QByteArray& archive)
{
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(archive, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return platform::Error{QStringLiteral("The recipe archive cannot be read"), 1};
    const QJsonObject object = document.object();
    for (auto it = object.begin(); it != object.end(); ++it)
        if (!it.value().isString())
            return platform::Error{
                QStringLiteral("The recipe archive holds a value of the wrong type: %1").arg(it.key()), 2};
    if (!object.contains(QStringLiteral("displayString")))
        return platform::Error{QStringLiteral("The recipe archive has no display string"), 3};
    WebRecipe recipe(std::nullopt, object.value(QStringLiteral("displayString")).toString());
    for (const TextField& field : textFields)
        if (field.member && object.contains(QLatin1String(field.key)))
            recipe.*field.member = object.value(QLatin1String(field.key)).toString();
    for (const LinkField& field : linkFields)
        if (object.contains(QLatin1String(field.key)))
            recipe.*field.member = QUrl(object.value(QLatin1String(field.key)).toString(), QUrl::StrictMode);
    return recipe;
}

WebRecipeResolutionResult WebRecipeResolutionResult::successWithResolvedWebRecipe(const WebRecipe& recipe)
{
    return {Kind::success, {recipe}};
}

WebRecipeResolutionResult
WebRecipeResolutionResult::disambiguationWithWebRecipesToDisambiguate(const QList<WebRecipe>& recipes)
{
    return {Kind::disambiguation, recipes};
}

WebRecipeResolutionResult
WebRecipeResolutionResult::confirmationRequiredWithWebRecipeToConfirm(const std::optional<WebRecipe>& recipe)
{
    return {Kind::confirmationRequired, recipe ? QList<WebRecipe>{*recipe} : QList<WebRecipe>{}};
}

void GetRecipeFromURLIntentHandling::confirmGetRecipeFromURL(
    const GetRecipeFromURLIntent&, std::function<void(const GetRecipeFromURLIntentResponse&)> completion)
{
    completion(GetRecipeFromURLIntentResponse(GetRecipeFromURLIntentResponseCode::ready, std::nullopt));
}

} // namespace nimo
