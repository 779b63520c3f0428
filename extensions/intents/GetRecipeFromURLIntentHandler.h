#pragma once

#include "extensions/intents/GetRecipeFromURLIntent.h"
#include "extensions/share/Dishview.h"

#include <functional>
#include <memory>

namespace nimo {

// Answers one GetRecipeFromURLIntent: it reads the page at the address and answers, once, with
// the recipe found there or with a failure. Everything runs on the main queue of the process,
// where the extraction's hidden web view lives; a call from another thread is handed over
// without waiting, so no caller ever blocks on the main queue.
class GetRecipeFromURLIntentHandler : public DishviewHandler,
                                      public std::enable_shared_from_this<GetRecipeFromURLIntentHandler> {
public:
    using Completion = std::function<void(const GetRecipeFromURLIntentResponse&)>;
    enum class Resolution { success, needsValue };

    static std::shared_ptr<GetRecipeFromURLIntentHandler> make();

    // Success with the intent's address, or a request for one.
    static Resolution resolveUrl(const GetRecipeFromURLIntent& intent);

    // Without an address the answer (failure) comes at once, on the calling thread; otherwise
    // it comes on the main queue once the page was read.
    void handle(const GetRecipeFromURLIntent& intent, Completion completion);

    void recipeNotFound() override;
    void recipeFound(const pantry::Pantry& result) override;

private:
    GetRecipeFromURLIntentHandler() = default;
    void start(const QUrl& url);
    void finish(GetRecipeFromURLIntentResponse response);

    Completion completion_;
    enum class Loader { notMade, made, dropped };
    Loader loader_ = Loader::notMade;
    std::shared_ptr<Dishview> dishview_;
};

} // namespace nimo
