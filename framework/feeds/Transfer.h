#pragma once

#include "framework/feeds/URLLoading.h"

#include <functional>

class QNetworkAccessManager;

namespace pantry {

// One HTTP transfer with the rules both download sessions share: web addresses only (also
// for redirects, which are bounded), a body size cap, a time-out for quiet spells and one
// for the whole transfer, and HTTP error statuses reported as failures rather than bodies.
namespace Transfer {

struct Result {
    std::optional<QByteArray> data;
    std::optional<URLResponse> response;
    std::optional<URLError> error;
};

// False refuses the reply at its head; the transfer then ends as cancelled.
using HeadCheck = std::function<bool(const URLResponse&)>;
using Completion = std::function<void(Result)>;

inline constexpr qint64 maximumBodySize = 16 * 1024 * 1024;
inline constexpr int maximumRedirects = 10;

// Runs on the manager's thread; the completion is called there exactly once, never inside
// this call.
void start(QNetworkAccessManager& manager, const URLRequest& request, const QByteArray& userAgent, HeadCheck headCheck,
           Completion completion);

} // namespace Transfer

} // namespace pantry
