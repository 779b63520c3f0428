#pragma once

#include <QString>
#include <functional>
#include <memory>

class QObject;

namespace platform {

// A queue of work: the main queue runs on Qt's main event loop, serial queues each on a
// worker thread of their own. Work given to one queue runs in the order it was given.
class Queue {
public:
    using Work = std::function<void()>;

    virtual ~Queue() = default;

    static Queue& main();
    static std::shared_ptr<Queue> serial(const QString& label);

    virtual void async(Work work) = 0;
    // Runs the work later on this queue, no sooner than the delay.
    void after(double seconds, Work work);
    // The same, dropped when the context is destroyed before the work's turn, as
    // QTimer::singleShot(0, context, ...) does. The context lives on this queue's thread.
    void async(QObject* context, Work work);
    void after(double seconds, QObject* context, Work work);
    // Runs the work on this queue and waits for it; runs it at once when called from
    // within this queue, so that nested calls never deadlock.
    void sync(const Work& work);
    virtual bool isCurrent() const = 0;

    const QString& label() const { return label_; }

protected:
    explicit Queue(QString label) : label_(std::move(label)) { }
    virtual void syncFromOutside(const Work& work) = 0;
    virtual void afterDelay(int milliseconds, Work work) = 0;

private:
    friend class DispatchDriver;
    QString label_;
};

// The names the rest of the system uses for the two ways of running work on a queue
// that owns objects (object store contexts, parsers).
inline void perform(Queue& queue, Queue::Work work)
{
    queue.async(std::move(work));
}
inline void performAndWait(Queue& queue, const Queue::Work& work)
{
    queue.sync(work);
}

} // namespace platform
