/*
 * Runs work on Qt event loops: the main queue posts to the application object, a serial queue to
 * an object living on its own thread. The public calls settle what both share, such as clamped
 * delays, contexts that may be gone and nested syncs, and leave the rest to each queue's
 * overrides. An installed DispatchDriver takes delayed work from both kinds of queue, but
 * immediate work only from the main one.
 */
#include "platform/dispatch/Queue.h"

#include "platform/dispatch/DispatchDriver.h"
#include "platform/dispatch/WhileAlive.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QThread>
#include <QTimer>
#include <cmath>
#include <thread>

namespace platform {

namespace {

// Posts a functor to the thread of a context object.
void postTo(QObject* context, Queue::Work work)
{
    QMetaObject::invokeMethod(context, std::move(work), Qt::QueuedConnection);
}

void startTimer(QObject* context, int milliseconds, Queue::Work work)
{
    // The start is posted too, so the timer begins on the context's own thread, and the delay
    // counts from that turn rather than from the call.
    postTo(context, [context, milliseconds, work = std::move(work)]() mutable {
        QTimer::singleShot(milliseconds, context, std::move(work));
    });
}

} // namespace

class MainQueue final : public Queue {
public:
    MainQueue() : Queue(QStringLiteral("main")) { }

    void async(Work work) override
    {
        if (auto* driver = DispatchDriver::current()) {
            driver->enqueueMain(std::move(work));
            return;
        }
        postTo(QCoreApplication::instance(), std::move(work));
    }

    bool isCurrent() const override
    {
        auto* app = QCoreApplication::instance();
        return app && QThread::currentThread() == app->thread();
    }

protected:
    void syncFromOutside(const Work& work) override
    {
        // Blocks until the main event loop has run the work, even with a driver installed, so it
        // does not wait for runPending().
        QMetaObject::invokeMethod(QCoreApplication::instance(), work, Qt::BlockingQueuedConnection);
    }

    void afterDelay(int milliseconds, Work work) override
    {
        startTimer(QCoreApplication::instance(), milliseconds, std::move(work));
    }
};

class SerialQueue final : public Queue {
public:
    explicit SerialQueue(const QString& label)
        : Queue(label), thread_(std::make_unique<QThread>()), context_(std::make_unique<QObject>())
    {
        thread_->setObjectName(label);
        context_->moveToThread(thread_.get());
        thread_->start();
    }

    ~SerialQueue() override
    {
        // quit() only asks the event loop to end; wait() then lets running work return before the
        // thread and context are freed.
        thread_->quit();
        if (!isCurrent()) {
            thread_->wait();
            return;
        }
        // The last owner let go from work running on this very queue: the thread cannot
        // join itself, so it is joined and freed once that work has returned.
        std::thread([thread = std::move(thread_), context = std::move(context_)]() mutable {
            // The context belongs to that thread, so it is deleted from here only once the thread
            // has ended.
            thread->wait();
            context.reset();
        }).detach();
    }

    void async(Work work) override { postTo(context_.get(), std::move(work)); }
    bool isCurrent() const override { return QThread::currentThread() == thread_.get(); }

protected:
    void syncFromOutside(const Work& work) override
    {
        QMetaObject::invokeMethod(context_.get(), work, Qt::BlockingQueuedConnection);
    }

    void afterDelay(int milliseconds, Work work) override { startTimer(context_.get(), milliseconds, std::move(work)); }

private:
    std::unique_ptr<QThread> thread_;
    std::unique_ptr<QObject> context_;
};

Queue& Queue::main()
{
    static MainQueue queue;
    return queue;
}

std::shared_ptr<Queue> Queue::serial(const QString& label)
{
    return std::make_shared<SerialQueue>(label);
}

void Queue::after(double seconds, Work work)
{
    if (auto* driver = DispatchDriver::current()) {
        driver->enqueueDelayed(*this, seconds, std::move(work));
        return;
    }
    // Infinity and NaN become no delay, and the cap of 2.0e9 ms, about 23 days, fits an int.
    // Rounding up keeps work from running early: 0.0005 s is 0.5 ms and becomes 1 ms.
    const double ms = std::isfinite(seconds) ? std::clamp(seconds * 1000.0, 0.0, 2.0e9) : 0.0;
    afterDelay(static_cast<int>(std::ceil(ms)), std::move(work));
}

void Queue::async(QObject* context, Work work)
{
    // The context is checked when the work's turn comes, not when it is queued.
    async(whileAlive(context, std::move(work)));
}

void Queue::after(double seconds, QObject* context, Work work)
{
    after(seconds, whileAlive(context, std::move(work)));
}

void Queue::sync(const Work& work)
{
    // Run in place, nested work goes ahead of anything already queued.
    if (isCurrent()) {
        work();
        return;
    }
    syncFromOutside(work);
}

} // namespace platform
