// JSON Feed reading, and the feed links that discovery reads from a page.
#include "framework/feeds/FeedParsers.h"
#include "framework/feeds/FeedServices.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray body(reinterpret_cast<const char*>(data), qsizetype(size));
    auto parser = std::make_shared<pantry::CoreFeedParserJSON>();
    pantry::URLResponse response;
    response.statusCode = 200;
    parser->didLoad(body, response, std::nullopt);
    pantry::Feed::Checker::feedLinks(QString::fromUtf8(body), QStringLiteral("https://site.test/blog/"));
    return 0;
}
