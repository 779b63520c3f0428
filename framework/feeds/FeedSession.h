#pragma once

#include "framework/feeds/URLLoading.h"

#include <QHash>
#include <functional>
#include <memory>
#include <optional>

namespace platform {
class Queue;
}

namespace pantry {

// The session of the feed downloads: nothing is kept between fetches (no cache, no
// cookies), and completions run one at a time on a serial background queue.
class Read {
public:
    struct Result {
        std::optional<QByteArray> data;
        std::optional<URLResponse> response;
        std::optional<URLError> error;
    };
    using Completion = std::function<void(Result)>;

    Read() = delete;

    static platform::Queue& queue();

    // Blocks the calling thread until the fetch has ended. For worker queues only: called on
    // the main queue or on `queue()` it fails at once rather than stall either.
    static Result fetch(const std::optional<URLRequest>& request);
    // The completion runs on `queue()`; without a request it runs at once with three empty
    // values. Extra header fields replace any of the same name.
    static void fetch(const std::optional<URLRequest>& request, const QHash<QByteArray, QByteArray>& headers,
                      Completion completion);
};

} // namespace pantry
