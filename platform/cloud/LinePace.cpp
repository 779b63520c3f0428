#include "platform/cloud/LinePace.h"

#include <algorithm>

namespace platform {

namespace {

// The share of a statement's bound that one statement is sized to take.
constexpr double kShareOfBound = 1.0 / 6;
// How much one statement may grow over the last, so that a line seen fast once is not asked
// at once for more than it carries in the bound.
constexpr qsizetype kGrowth = 4;

} // namespace

LinePace::LinePace(int clientSeconds, qsizetype largestBytes) : clientSeconds_(clientSeconds), largest_(largestBytes)
{
}

void LinePace::setServerBound(qint64 seconds)
{
    serverSeconds_ = seconds;
}

double LinePace::boundSeconds() const
{
    return double(serverSeconds_ > 0 ? std::min<qint64>(serverSeconds_, clientSeconds_) : clientSeconds_);
}

double LinePace::statementSeconds() const
{
    return boundSeconds() * kShareOfBound;
}

void LinePace::went(qsizetype size, double seconds, bool full)
{
    const auto fits = qsizetype(double(size) / std::max(seconds, 1e-3) * statementSeconds());
    if (full || fits < bytes_)
        bytes_ = std::clamp(fits, smallestBytes, std::min(largest_, kGrowth * bytes_));
}

bool LinePace::metBound(double seconds) const
{
    return seconds >= 2 * statementSeconds();
}

void LinePace::slowedDown(qsizetype size)
{
    bytes_ = std::max(smallestBytes, size / kGrowth);
}

} // namespace platform
