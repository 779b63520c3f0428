#pragma once

#include "platform/result/Result.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QUrl>
#include <functional>
#include <optional>

namespace nimo {

// The one shortcut action of the app, "get the recipe found at a web address", as the app and
// the intents command both carry it: the request, the answer with its code and the recipe found.

struct GetRecipeFromURLIntent {
    std::optional<QUrl> url;
};

enum class GetRecipeFromURLIntentResponseCode {
    unspecified = 0,
    ready = 1,
    continueInApp = 2,
    inProgress = 3,
    success = 4,
    failure = 5,
    failureRequiringAppLaunch = 6,
};
// The code with the raw value; none outside 0 to 6.
std::optional<GetRecipeFromURLIntentResponseCode> responseCode(int rawValue);

// A recipe found on a page, as the action hands it on. Every property may be absent.
struct WebRecipe {
    static constexpr bool supportsSecureCoding = true;

    WebRecipe(const std::optional<QString>& identifier, const QString& displayString,
              const std::optional<QString>& pronunciationHint = std::nullopt);

    std::optional<QString> identifier;
    QString displayString;
    std::optional<QString> pronunciationHint;

    std::optional<QString> json, title, text, ingredients, instructions, notes;
    std::optional<QUrl> imageURL;
    std::optional<QString> source;
    std::optional<QUrl> sourceURL;
    std::optional<QString> prepTime, cookTime, totalTime, servings;

    // The recipe as an archive, and back. Reading checks every value's type: an archive from
    // elsewhere that holds anything but texts where texts belong is refused.
    QByteArray archived() const;
    static platform::Result<WebRecipe> unarchived(const QByteArray& archive);

    bool operator==(const WebRecipe&) const = default;
};

struct GetRecipeFromURLIntentResponse {
    GetRecipeFromURLIntentResponse() = default;
    GetRecipeFromURLIntentResponse(GetRecipeFromURLIntentResponseCode code, const std::optional<QString>& userActivity)
        : code(code), userActivity(userActivity)
    {
    }

    GetRecipeFromURLIntentResponseCode code = GetRecipeFromURLIntentResponseCode::unspecified;
    std::optional<QString> userActivity;
    std::optional<WebRecipe> recipe;
};

// What resolving a recipe parameter came to; made only through its three typed factories.
class WebRecipeResolutionResult {
public:
    enum class Kind { success, disambiguation, confirmationRequired };

    static WebRecipeResolutionResult successWithResolvedWebRecipe(const WebRecipe& recipe);
    static WebRecipeResolutionResult disambiguationWithWebRecipesToDisambiguate(const QList<WebRecipe>& recipes);
    static WebRecipeResolutionResult confirmationRequiredWithWebRecipeToConfirm(const std::optional<WebRecipe>& recipe);

    Kind kind() const { return kind_; }
    const QList<WebRecipe>& recipes() const { return recipes_; }

private:
    WebRecipeResolutionResult(Kind kind, QList<WebRecipe> recipes) : kind_(kind), recipes_(std::move(recipes)) { }
    Kind kind_;
    QList<WebRecipe> recipes_;
};

// What answers the action: the handler replies with code 4 and the recipe, or code 5.
class GetRecipeFromURLIntentHandling {
public:
    virtual ~GetRecipeFromURLIntentHandling() = default;
    virtual void handleGetRecipeFromURL(const GetRecipeFromURLIntent& intent,
                                        std::function<void(const GetRecipeFromURLIntentResponse&)> completion) = 0;
    // The address to use, or none when the intent cannot name one.
    virtual void resolveUrlForGetRecipeFromURL(const GetRecipeFromURLIntent& intent,
                                               std::function<void(const std::optional<QUrl>&)> completion) = 0;
    // Optional: by default the action is ready to run.
    virtual void confirmGetRecipeFromURL(const GetRecipeFromURLIntent& intent,
                                         std::function<void(const GetRecipeFromURLIntentResponse&)> completion);
};

} // namespace nimo
