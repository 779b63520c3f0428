// RSS and Atom reading: the body as a feed parser receives it (XML first, then JSON Feed).
#include "framework/feeds/FeedParsers.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    auto parser = std::make_shared<pantry::CoreFeedParser>();
    pantry::URLResponse response;
    response.statusCode = 200;
    parser->didLoad(QByteArray(reinterpret_cast<const char*>(data), qsizetype(size)), response, std::nullopt);
    return 0;
}
