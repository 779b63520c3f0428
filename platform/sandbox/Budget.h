#pragma once

#include <QMutex>
#include <QWaitCondition>
#include <chrono>
#include <memory>
#include <optional>
#include <vector>

// Decoder time and decoders at once shared by the pictures of one piece of work, such as an
// import: a file full of pictures that each run the decoder to its limits, or an archive of
// such files, ends within the budget instead of the decoder's limits times their number. The
// decoders are kept for the work while it lasts, each drawing one picture after another
// (Session.h), so that a picture costs what reading it costs rather than a decoder's start.
namespace platform::Sandbox {

class Session;

class Budget {
public:
    Budget(std::chrono::milliseconds time, int decodersAtOnce);
    ~Budget();

    // While it lives, every decoder run on its thread draws on the budget, and the runs
    // together at most `time` of it: the share of one file. Allowances nest; the innermost
    // holds.
    class Allowance {
    public:
        Allowance(std::shared_ptr<Budget> budget, std::chrono::milliseconds time);
        ~Allowance();
        Allowance(const Allowance&) = delete;
        Allowance& operator=(const Allowance&) = delete;

    private:
        friend class Budget;
        std::shared_ptr<Budget> budget_;
        qint64 remainingMs_;
        Allowance* outer_;
    };

    // One decoder run under the thread's allowance, if any: it holds one of the budget's
    // decoders until it is charged with the time it took.
    class Run {
    public:
        Run(Run&& other) noexcept;
        ~Run();
        // The time the run may take; none when there is no allowance.
        std::optional<qint64> limitMs() const { return limitMs_; }
        // The budget's decoder that the run uses; none when there is no allowance.
        Session* session() const { return session_.get(); }
        void charge(qint64 milliseconds);

    private:
        friend class Budget;
        Run(Allowance* allowance, std::optional<qint64> limitMs, std::unique_ptr<Session> session);
        Allowance* allowance_;
        std::optional<qint64> limitMs_;
        std::unique_ptr<Session> session_;
    };

    // Waits for a free decoder of the thread's budget; none when its time or the file's is
    // spent. Without an allowance, a run without limits of its own.
    static std::optional<Run> startRun();

private:
    void release(qint64 reservedMs, qint64 usedMs, std::unique_ptr<Session> session);

    QMutex mutex_;
    QWaitCondition freed_;
    qint64 remainingMs_;
    const int atOnce_;
    int free_;
    // Decoders not in use, at most one for each that may run at once.
    std::vector<std::unique_ptr<Session>> idle_;
};

} // namespace platform::Sandbox
