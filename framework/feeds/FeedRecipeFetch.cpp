#include "framework/feeds/FeedServices.h"

#include "framework/text/UrlStrings.h"

namespace pantry {

void Feed::Fetcher::get(const QString& url, bool, Handler handler)
{
    if (!String::url(url)) {
        handler(std::nullopt);
        return;
    }
    // The extraction runs without its retries whatever the caller asks: a feed refresh
    // fetches many pages, and an entry that gives nothing is tried again next time.
    Pantry::withUrl(
        url, std::nullopt, false, std::nullopt,
        [handler = std::move(handler)](std::optional<Pantry> result) { handleExtraction(std::move(result), handler); });
}

void Feed::Fetcher::handleExtraction(std::optional<Pantry> result, Handler handler)
{
    if (!result || result->isEmpty()) {
        handler(std::nullopt);
        return;
    }
    const Pantry record = *result;
    record.load([record, handler = std::move(handler)] { handler(record); });
}

} // namespace pantry
