#include "platform/sandbox/Session.h"

#include "platform/log/Categories.h"
#include "platform/sandbox/Child.h"
#include "platform/sandbox/RunClock.h"
#include "platform/sandbox/Serving.h"

#include <QMutex>
#include <QProcess>
#include <QThread>
#include <QWaitCondition>
#include <ctime>
#include <optional>

namespace platform::Sandbox {

namespace {

// Processor time a session's program may use in all: a few pictures at the largest limit of
// each. One that would pass it with its next request is ended first and another started.
constexpr int sessionCpuSeconds = 3 * maxLimitsScale * cpuSeconds;
// How often a request's processor time is looked at while it runs.
constexpr int checkMs = 50;

struct Job {
    QStringList arguments;
    QByteArray input;
    Limits limits;
};

} // namespace

// The program lives on a thread of its own, where its process object was made: requests come
// from whichever thread of the work draws a picture.
struct Session::Worker {
    QMutex serial;
    QMutex mutex;
    QWaitCondition changed;
    std::optional<Job> job;
    std::optional<Result<QByteArray>> done;
    bool ending = false;
    std::unique_ptr<QThread> thread;

    // The thread's own.
    std::unique_ptr<QProcess> process;
    clockid_t clock = 0;

    Worker()
    {
        thread.reset(QThread::create([this] { loop(); }));
        thread->start();
    }

    ~Worker()
    {
        {
            QMutexLocker lock(&mutex);
            ending = true;
            changed.wakeAll();
        }
        thread->wait();
    }

    void loop()
    {
        for (;;) {
            Job next;
            {
                QMutexLocker lock(&mutex);
                while (!job && !ending)
                    changed.wait(&mutex);
                if (ending)
                    break;
                next = std::move(*job);
                job.reset();
            }
            auto answer = serve(next);
            QMutexLocker lock(&mutex);
            done = std::move(answer);
            changed.wakeAll();
        }
        end();
    }

    bool running() const { return process && process->state() == QProcess::Running; }

    // Processor time of the program's threads together so far.
    qint64 cpuMs() const
    {
        timespec used{};
        if (clock_gettime(clock, &used) != 0)
            return 0;
        return qint64(used.tv_sec) * 1000 + used.tv_nsec / 1000000;
    }

    void end()
    {
        if (process && process->state() != QProcess::NotRunning)
            stop(*process);
        process.reset();
    }

    // A running program with processor time left for the request, which has said nothing out of
    // turn since its last answer; else a new one.
    bool ensureStarted(const Limits& limits)
    {
        if (running() && cpuMs() + limits.cpuSeconds * 1000LL <= sessionCpuSeconds * 1000LL &&
            !process->waitForReadyRead(0) && process->bytesAvailable() == 0)
            return true;
        end();
        process = std::make_unique<QProcess>();
        if (!start(*process, decoder(), {Serving::command}, {0, sessionCpuSeconds, limits.addressSpaceBytes, 0}) ||
            clock_getcpuclockid(pid_t(process->processId()), &clock) != 0) {
            end();
            return false;
        }
        return true;
    }

    // Why the request ran out, if it did.
    const char* spent(RunClock& clock, qint64 cpuAtStart, const Limits& limits) const
    {
        if (!running() && process->bytesAvailable() == 0)
            return "ended without answering";
        if (clock.hasExpired())
            return "ran past its time and was stopped";
        if (cpuMs() - cpuAtStart > limits.cpuSeconds * 1000LL)
            return "ran past its processor time and was stopped";
        return nullptr;
    }

    Result<QByteArray> serve(const Job& job)
    {
        const Limits& limits = job.limits;
        if (!ensureStarted(limits))
            return couldNotBeRead();
        RunClock clock(process->processId(), limits.wallMs, limits.workMs);
        const qint64 cpuAtStart = cpuMs();
        process->write(Serving::request(job.arguments, job.input));
        // The header, then the answer read straight into a buffer of its length.
        QByteArray head;
        QByteArray answer;
        std::optional<Serving::ReplyHeader> header;
        while (!header || answer.size() < header->length) {
            if (const char* why = spent(clock, cpuAtStart, limits)) {
                qCWarning(lcPlatform) << "the decoder" << why;
                end();
                return couldNotBeRead();
            }
            process->waitForReadyRead(int(std::min<qint64>(clock.remainingMs(), checkMs)));
            if (!header) {
                head += process->read(Serving::replyHeaderSize - head.size());
                if (head.size() < Serving::replyHeaderSize)
                    continue;
                header = Serving::replyHeader(head);
                if (header->length < 0 || header->length > limits.maxOutput || (!header->answered && header->length)) {
                    qCWarning(lcPlatform) << "the decoder wrote more than it was asked for";
                    end();
                    return couldNotBeRead();
                }
                reserveAnswer(answer, header->length);
            }
            const qsizetype at = answer.size();
            answer.resize(at + std::min(process->bytesAvailable(), header->length - at));
            answer.resize(at + std::max<qint64>(process->read(answer.data() + at, answer.size() - at), 0));
        }
        if (process->bytesAvailable() > 0) {
            qCWarning(lcPlatform) << "the decoder wrote past its answer";
            end();
            return couldNotBeRead();
        }
        if (!header->answered)
            return couldNotBeRead();
        return answer;
    }
};

Session::Session() : worker_(std::make_unique<Worker>())
{
}

Session::~Session() = default;

Result<QByteArray> Session::request(const QStringList& arguments, const QByteArray& input, const Limits& limits)
{
    QMutexLocker serial(&worker_->serial);
    QMutexLocker lock(&worker_->mutex);
    worker_->job = Job{arguments, input, limits};
    worker_->changed.wakeAll();
    while (!worker_->done)
        worker_->changed.wait(&worker_->mutex);
    auto answer = std::move(*worker_->done);
    worker_->done.reset();
    return answer;
}

} // namespace platform::Sandbox
