#include "platform/sandbox/Budget.h"

#include "platform/sandbox/Session.h"

#include <algorithm>

namespace platform::Sandbox {

namespace {

thread_local Budget::Allowance* currentAllowance = nullptr;

} // namespace

Budget::Budget(std::chrono::milliseconds time, int decodersAtOnce)
    : remainingMs_(time.count()), atOnce_(std::max(decodersAtOnce, 1)), free_(atOnce_)
{
}

Budget::~Budget() = default;

Budget::Allowance::Allowance(std::shared_ptr<Budget> budget, std::chrono::milliseconds time)
    : budget_(std::move(budget)), remainingMs_(time.count()), outer_(currentAllowance)
{
    currentAllowance = this;
}

Budget::Allowance::~Allowance()
{
    currentAllowance = outer_;
}

std::optional<Budget::Run> Budget::startRun()
{
    Allowance* allowance = currentAllowance;
    if (!allowance)
        return Run(nullptr, std::nullopt, nullptr);
    Budget& budget = *allowance->budget_;
    QMutexLocker lock(&budget.mutex_);
    // A decoder is waited for while all are busy, and so is what they give back of their
    // reservations while they hold all that was left.
    const auto mustWait = [&] {
        const bool running = budget.free_ < budget.atOnce_;
        return budget.free_ == 0 || (budget.remainingMs_ <= 0 && running);
    };
    while (allowance->remainingMs_ > 0 && mustWait())
        budget.freed_.wait(&budget.mutex_);
    const qint64 limit = std::min(budget.remainingMs_, allowance->remainingMs_);
    if (limit <= 0)
        return std::nullopt;
    // Reserved whole, so that decoders running side by side never share out more than is left.
    --budget.free_;
    budget.remainingMs_ -= limit;
    std::unique_ptr<Session> session;
    if (budget.idle_.empty()) {
        session = std::make_unique<Session>();
    } else {
        session = std::move(budget.idle_.back());
        budget.idle_.pop_back();
    }
    return Run(allowance, limit, std::move(session));
}

void Budget::release(qint64 reservedMs, qint64 usedMs, std::unique_ptr<Session> session)
{
    QMutexLocker lock(&mutex_);
    remainingMs_ += reservedMs - usedMs;
    ++free_;
    idle_.push_back(std::move(session));
    freed_.wakeAll();
}

Budget::Run::Run(Allowance* allowance, std::optional<qint64> limitMs, std::unique_ptr<Session> session)
    : allowance_(allowance), limitMs_(limitMs), session_(std::move(session))
{
}

Budget::Run::Run(Run&& other) noexcept
    : allowance_(std::exchange(other.allowance_, nullptr)),
      limitMs_(other.limitMs_),
      session_(std::move(other.session_))
{
}

Budget::Run::~Run()
{
    charge(0);
}

void Budget::Run::charge(qint64 milliseconds)
{
    if (!allowance_)
        return;
    allowance_->remainingMs_ -= milliseconds;
    allowance_->budget_->release(*limitMs_, milliseconds, std::move(session_));
    allowance_ = nullptr;
}

} // namespace platform::Sandbox
