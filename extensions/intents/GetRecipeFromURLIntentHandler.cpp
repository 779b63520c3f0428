/*
 * Takes an address through three stages on the main queue: the page is downloaded, a Dishview
 * extracts the recipe, and finish posts the answer. loader_ only moves forward, from notMade to
 * made to dropped, and dropped means the answer is settled, so late callbacks and further starts
 * do nothing. Once start has run, pending work refers to the handler weakly, so the caller must
 * keep its shared pointer until the completion has run.
 */
#include "extensions/intents/GetRecipeFromURLIntentHandler.h"

#include "framework/feeds/PageDownload.h"
#include "framework/text/UrlStrings.h"
#include "platform/dispatch/Queue.h"
#include "platform/log/Categories.h"
#include "platform/web/WebEngine.h"

#include <QElapsedTimer>

namespace nimo {

std::shared_ptr<GetRecipeFromURLIntentHandler> GetRecipeFromURLIntentHandler::make()
{
    return std::shared_ptr<GetRecipeFromURLIntentHandler>(new GetRecipeFromURLIntentHandler);
}

GetRecipeFromURLIntentHandler::Resolution
GetRecipeFromURLIntentHandler::resolveUrl(const GetRecipeFromURLIntent& intent)
{
    return intent.url ? Resolution::success : Resolution::needsValue;
}

void GetRecipeFromURLIntentHandler::handle(const GetRecipeFromURLIntent& intent, Completion completion)
{
    completion_ = std::move(completion);
    if (!intent.url) {
        completion_(GetRecipeFromURLIntentResponse{});
        return;
    }
    const QUrl url = *intent.url;
    // The queued call holds a strong reference, so the handler lives at least until start has run.
    auto self = shared_from_this();
    if (platform::Queue::main().isCurrent())
        start(url);
    else
        platform::Queue::main().async([self, url] { self->start(url); });
}

void GetRecipeFromURLIntentHandler::start(const QUrl& url)
{
    if (loader_ == Loader::dropped)
        return;
    if (loader_ == Loader::notMade) {
        // The handler owns the Dishview and the Dishview points back weakly, so the two do not
        // keep each other alive. Without the image download a found recipe is reported at once.
        dishview_ = std::make_shared<Dishview>(weak_from_this());
        dishview_->loadImage = false;
        loader_ = Loader::made;
    }
    const QString address = url.toString(QUrl::FullyEncoded);
    const auto page = pantry::String::url(address);
    if (!page) {
        finish({GetRecipeFromURLIntentResponse::failure, std::nullopt,
                platform::Error{QStringLiteral("This is no web address")}});
        return;
    }
    // The page is fetched first so that a page that cannot be had is told apart from one
    // without a recipe; the extraction then reads the same download from the page cache.
    std::weak_ptr<GetRecipeFromURLIntentHandler> weak = weak_from_this();
    QElapsedTimer clock;
    clock.start();
    pantry::NSURLSession::PageDownload::html(*page, [weak, address, clock](std::optional<QString> text,
                                                                           std::optional<pantry::URLResponse>,
                                                                           std::optional<pantry::URLError> error) {
        qCDebug(lcApp).noquote() << QStringLiteral("nimo-intents: page downloaded in %1 ms").arg(clock.elapsed());
        auto self = weak.lock();
        // finish resets dishview_, so a download that ends after the answer stops here.
        if (!self || !self->dishview_)
            return;
        if (!text) {
            const QString reason = error ? error->message : QStringLiteral("the page is no text");
            self->finish({GetRecipeFromURLIntentResponse::failure, std::nullopt,
                          platform::Error{reason, error ? error->code : 0}});
            return;
        }
        // The page is read in the web engine; one that cannot start would end the process.
        if (const auto problem = platform::WebEngine::startProblem()) {
            self->finish({GetRecipeFromURLIntentResponse::failure, std::nullopt,
                          platform::Error{QStringLiteral("the web engine could not start: ") + *problem}});
            return;
        }
        self->dishview_->loadUrl(address);
    });
}

void GetRecipeFromURLIntentHandler::recipeNotFound()
{
    // Neither a recipe nor an error: main tells this from a failed load by the missing error.
    finish({});
}

void GetRecipeFromURLIntentHandler::recipeFound(const pantry::Pantry& result)
{
    // The recipe is converted before finish runs, which invalidates the extraction and drops the
    // Dishview that is reporting.
    finish({GetRecipeFromURLIntentResponse::success, WebRecipe::from(result), std::nullopt});
}

void GetRecipeFromURLIntentHandler::finish(GetRecipeFromURLIntentResponse response)
{
    // The classifiers' models are large; an extension lets them go before it answers.
    pantry::Pantry::invalidate();
    // This can run inside a report of the same Dishview, whose callback holds a strong reference
    // of its own until it returns.
    dishview_.reset();
    loader_ = Loader::dropped;
    std::weak_ptr<GetRecipeFromURLIntentHandler> weak = weak_from_this();
    platform::Queue::main().async([weak, response = std::move(response)] {
        auto self = weak.lock();
        if (self && self->completion_)
            self->completion_(response);
    });
}

} // namespace nimo
