/*
 * Keeps notification requests until they fall due, shows them through the desktop service and
 * stores them so that they outlast a restart. A request goes from add into the shared State and
 * its file, a timer on the main thread fires for the earliest one, deliverDue asks the delegate
 * how to show it, and present sends it to the desktop. The id the desktop returns ties later
 * clicks and closings to the request. File writes and blocking desktop calls run on one serial
 * queue, the timer and delegate belong to the main thread, and a mutex guards the contents both
 * use.
 */
#include "platform/usernotifications/UserNotificationCenter.h"

#include "platform/appgroup/AppGroup.h"
#include "platform/dispatch/Clock.h"
#include "platform/dispatch/Queue.h"
#include "platform/dispatch/Timer.h"
#include "platform/log/Categories.h"
#include "platform/usernotifications/DesktopNotifications.h"
#include "platform/usernotifications/PendingNotificationsFile.h"

#include <QCoreApplication>
#include <QFile>
#include <QGuiApplication>
#include <QMutex>
#include <algorithm>
#include <atomic>
#include <cmath>
#include <limits>

namespace platform {

namespace {

// Notifications still on screen that the centre remembers, so that it can take them down.
constexpr qsizetype deliveredKept = 64;
// Longer than any timer the program sets (a year); keeps the due time a sane number.
constexpr double longestInterval = 366.0 * 24 * 3600;

QString soundThemeName()
{
    return QStringLiteral("alarm-clock-elapsed");
}

QString applicationName()
{
    const QString display = QGuiApplication::applicationDisplayName();
    return display.isEmpty() ? QCoreApplication::applicationName() : display;
}

// Returns a reference so that current and setCurrent work on the same pointer, which is empty
// until one of them fills it.
std::shared_ptr<UserNotificationCenter>& currentCenter()
{
    static std::shared_ptr<UserNotificationCenter> center;
    return center;
}

} // namespace

// Held by shared_ptr apart from the centre, so that closures still waiting on a queue can find out
// that the centre has gone instead of reaching into freed memory.
struct UserNotificationCenter::State : std::enable_shared_from_this<State> {
    State(QString path, DesktopNotifications& desktop)
        : path(std::move(path)), desktop(desktop), queue(Queue::serial(QStringLiteral("usernotifications")))
    {
    }

    const QString path;
    DesktopNotifications& desktop;
    // Serial, so that file writes follow one another and the last one holds the newest contents.
    const std::shared_ptr<Queue> queue;
    // Atomic because the destructor sets it while work on the queue may be reading it.
    std::atomic<bool> closed{false};

    mutable QMutex mutex;
    PendingNotifications contents;

    // Main thread only.
    UserNotificationCenterDelegate* delegate = nullptr;
    std::shared_ptr<Timer> deliveryTimer;
    std::unique_ptr<QObject> signalContext;

    // Runs the work with the state while the centre still exists.
    template<class Work> auto weakly(Work work)
    {
        // A weak pointer, because State owns the timer whose closure this may be, and a strong one
        // would keep State alive in a circle. closed is tested as well, since work under way can
        // hold State a little longer than the centre lives. weak_from_this needs a shared_ptr
        // owner, so this cannot be used in State's own constructor.
        return [weak = weak_from_this(), work = std::move(work)](auto&&... args) mutable {
            const auto self = weak.lock();
            if (self && !self->closed)
                work(*self, std::forward<decltype(args)>(args)...);
        };
    }

    void load();
    void persist();
    void arm();
    void deliverDue();
    void present(const UserNotification& notification, PresentationOptions options);
    void forget(uint desktopId);
    void respond(uint desktopId, const QString& actionKey);
};

// Needs no lock, as the constructor calls it before any signal, timer or queued work can reach the
// contents. After a failed read the centre starts empty.
void UserNotificationCenter::State::load()
{
    auto read = PendingNotificationsFile::read(path);
    if (read) {
        contents = std::move(*read);
        return;
    }
    // Kept aside rather than overwritten by the next change, so nothing in it is lost for good.
    const QString aside = path + QStringLiteral(".damaged");
    // QFile::rename does not replace an existing file, so an earlier damaged copy has to go first.
    QFile::remove(aside);
    QFile::rename(path, aside);
    qCWarning(lcPlatform) << read.error().message << "- moved to" << aside;
}

// Copies under the lock and writes without it, so the main thread does not wait for the disk. Must
// run on the serial queue: two at once could leave the older snapshot in the file. A failed write
// is just logged, and the next one writes the whole contents again.
void UserNotificationCenter::State::persist()
{
    PendingNotifications snapshot;
    {
        QMutexLocker lock(&mutex);
        snapshot = contents;
    }
    if (auto written = PendingNotificationsFile::write(path, snapshot); !written)
        qCWarning(lcPlatform) << written.error().message;
}

// One timer serves all requests by aiming at the earliest due time; call this on the main thread
// after pending changes.
void UserNotificationCenter::State::arm()
{
    double earliest = std::numeric_limits<double>::infinity();
    {
        QMutexLocker lock(&mutex);
        for (const auto& item : contents.pending)
            earliest = std::min(earliest, item.due);
    }
    // Keeps a timer that is already right to within a microsecond. With nothing pending, earliest
    // is infinite, the comparison fails and the old timer is removed below.
    if (deliveryTimer && deliveryTimer->isValid() && std::abs(deliveryTimer->fireTime() - earliest) < 1e-6)
        return;
    if (deliveryTimer)
        deliveryTimer->invalidate();
    deliveryTimer.reset();
    if (!std::isfinite(earliest))
        return;
    // Due times are absolute but the timer takes a delay: due at 1000.0 with the clock at 997.5
    // gives 2.5.
    deliveryTimer =
        Timer::scheduled(earliest - Clock::now(), {}, weakly([](State& self, const auto&) { self.deliverDue(); }));
}

// Takes the due requests off pending before showing them, so one that cannot be shown is not tried
// again. The lock is released before the delegate is called, which may therefore use the centre.
void UserNotificationCenter::State::deliverDue()
{
    const double now = Clock::now();
    QList<PendingNotifications::Pending> due;
    {
        QMutexLocker lock(&mutex);
        auto& pending = contents.pending;
        // The half millisecond lets a timer that fires slightly early still take its request: at
        // 100.0, one due at 100.0003 is taken and one due at 100.0006 waits.
        const auto firstLater = std::stable_partition(pending.begin(), pending.end(),
                                                      [now](const auto& item) { return item.due <= now + 0.0005; });
        due = QList<PendingNotifications::Pending>(pending.begin(), firstLater);
        pending.erase(pending.begin(), firstLater);
    }
    // Queued ahead of any present, so the file drops the request before the desktop is asked to
    // show it.
    if (!due.isEmpty())
        queue->async(weakly([](State& self) { self.persist(); }));
    // Pending is in the order of adding, so after a long pause several overdue requests would
    // otherwise show out of turn. Equal due times keep their order.
    std::stable_sort(due.begin(), due.end(), [](const auto& a, const auto& b) { return a.due < b.due; });
    for (const auto& item : due) {
        const UserNotification notification{Clock::dateFromSeconds(now), item.request};
        // Holds its own copy of the notification because the delegate may answer long after this
        // loop. Empty options show nothing, and each call with options shows it anew, so a
        // delegate should call it once at most.
        auto show = [weak = weak_from_this(), notification](PresentationOptions options) {
            const auto self = weak.lock();
            if (!self || self->closed || !options)
                return;
            self->queue->async(
                self->weakly([notification, options](State& state) { state.present(notification, options); }));
        };
        if (delegate)
            delegate->willPresent(notification, std::move(show));
        else
            show(PresentationOption::banner | PresentationOption::sound);
    }
    // The timer that fired stood for the earliest request alone; the later ones need a new one.
    arm();
}

// Makes two blocking calls of up to three seconds each, so it belongs on the serial queue. Of the
// options, only sound changes the message.
void UserNotificationCenter::State::present(const UserNotification& notification, PresentationOptions options)
{
    const auto capabilities = desktop.capabilities();
    if (!capabilities) {
        qCWarning(lcPlatform) << "A notification fell due and cannot be shown:" << capabilities.error().message;
        return;
    }
    const NotificationContent& content = notification.request.content;
    DesktopNotifications::Message message;
    message.appName = applicationName();
    message.summary = content.title;
    QStringList body;
    // Empty parts are skipped so that no blank line appears: "Pasta" and "Done" give two lines, an
    // empty subtitle and "Done" just one.
    for (const QString& part : {content.subtitle, content.body}) {
        if (!part.isEmpty())
            body << part;
    }
    message.body = body.join(u'\n');
    // By the service's standard, "default" is the action for a click on the notification itself,
    // so it needs no label. The key comes back through actionInvoked to respond.
    if (capabilities->contains(QStringLiteral("actions")))
        message.actions = {QStringLiteral("default"), QString()};
    const bool timeSensitive = content.interruptionLevel == InterruptionLevel::timeSensitive;
    // The standard wants a byte here, 1 for normal and 2 for critical; a plain int would travel as
    // another D-Bus type.
    message.hints.insert(QStringLiteral("urgency"), QVariant::fromValue(uchar(timeSensitive ? 2 : 1)));
    // The content's sound only decides whether there is one; what plays is the desktop theme's.
    if (options.testFlag(PresentationOption::sound) && !content.sound.isEmpty())
        message.hints.insert(QStringLiteral("sound-name"), soundThemeName());
    else
        message.hints.insert(QStringLiteral("suppress-sound"), true);
    const QString desktopEntry = QGuiApplication::desktopFileName();
    if (!desktopEntry.isEmpty())
        message.hints.insert(QStringLiteral("desktop-entry"), desktopEntry);

    const auto shown = desktop.notify(message);
    if (!shown) {
        qCWarning(lcPlatform) << "A notification fell due and cannot be shown:" << shown.error().message;
        return;
    }
    {
        QMutexLocker lock(&mutex);
        contents.delivered.append({notification.request, *shown});
        // Drops from the front, where the oldest are: with 65 entries, one goes.
        if (contents.delivered.size() > deliveredKept)
            contents.delivered.remove(0, contents.delivered.size() - deliveredKept);
    }
    persist();
}

// An id that is not among the delivered changes nothing and causes no write.
void UserNotificationCenter::State::forget(uint desktopId)
{
    bool removed = false;
    {
        QMutexLocker lock(&mutex);
        removed =
            contents.delivered.removeIf([desktopId](const auto& item) { return item.desktopId == desktopId; }) > 0;
    }
    if (removed)
        queue->async(weakly([](State& self) { self.persist(); }));
}

// Copies the request and calls the delegate after the lock is released, because the delegate may
// call methods that take the same mutex, which is not recursive. Should an id occur twice, the
// newest entry counts.
void UserNotificationCenter::State::respond(uint desktopId, const QString& actionKey)
{
    std::optional<NotificationRequest> request;
    {
        QMutexLocker lock(&mutex);
        for (const auto& item : contents.delivered) {
            if (item.desktopId == desktopId)
                request = item.request;
        }
    }
    if (request && delegate)
        delegate->didReceive(UserNotification{Clock::date(), *request}, actionKey);
}

UserNotificationCenter::UserNotificationCenter(QString storePath, DesktopNotifications& desktop)
    : state_(std::make_shared<State>(std::move(storePath), desktop))
{
    // Comes before the connections, so that a click on a notification from an earlier run finds
    // its request.
    state_->load();
    // The receiver of both connections: the handlers run on its thread, and deleting it cuts them
    // off.
    state_->signalContext = std::make_unique<QObject>();
    QObject::connect(&desktop, &DesktopNotifications::actionInvoked, state_->signalContext.get(),
                     state_->weakly([](State& self, uint id, const QString& key) { self.respond(id, key); }));
    QObject::connect(&desktop, &DesktopNotifications::closed, state_->signalContext.get(),
                     state_->weakly([](State& self, uint id, DesktopNotifications::CloseReason) { self.forget(id); }));
    // The first delivery happens on a later turn of the main queue, after the program has set
    // its delegate.
    if (Queue::main().isCurrent())
        state_->arm();
    else
        Queue::main().async(state_->weakly([](State& self) { self.arm(); }));
}

UserNotificationCenter::~UserNotificationCenter()
{
    // Set first, so that wrapped work not yet begun is skipped and the sync below waits for little
    // more than the item under way.
    state_->closed = true;
    if (state_->deliveryTimer)
        state_->deliveryTimer->invalidate();
    state_->signalContext.reset();
    // Work under way finishes before the centre is gone; work queued later does nothing.
    state_->queue->sync([] {});
}

// Makes the default centre on first use, and again after setCurrent was given null. The reference
// lasts as long as that centre, which setCurrent may end.
UserNotificationCenter& UserNotificationCenter::current()
{
    auto& center = currentCenter();
    if (!center)
        center = std::make_shared<UserNotificationCenter>(defaultStorePath(), DesktopNotifications::session());
    return *center;
}

void UserNotificationCenter::setCurrent(std::shared_ptr<UserNotificationCenter> center)
{
    currentCenter() = std::move(center);
}

QString UserNotificationCenter::defaultStorePath()
{
    QString program = QCoreApplication::applicationName();
    // The name becomes a folder, so one that is empty, holds a slash or starts with a dot, such as
    // "..", is replaced before it can lead elsewhere.
    if (program.isEmpty() || program.contains(u'/') || program.startsWith(u'.'))
        program = QStringLiteral("nimo");
    return Xdg::dataHome() + u'/' + program + QStringLiteral("/PendingNotifications.json");
}

// The centre does not own the delegate: set null before it is destroyed. Call this on the main
// thread, where the pointer is read without a lock.
void UserNotificationCenter::setDelegate(UserNotificationCenterDelegate* delegate)
{
    state_->delegate = delegate;
}

// Asks the user nothing: a service that answers counts as permission, and the options have no
// effect. The completion runs on the serial queue.
void UserNotificationCenter::requestAuthorization(AuthorizationOptions, std::function<void(Result<void>)> completion)
{
    state_->queue->async(state_->weakly([completion = std::move(completion)](State& self) {
        const auto capabilities = self.desktop.capabilities();
        if (!completion)
            return;
        if (capabilities)
            completion({});
        else
            completion(Error{
                QStringLiteral("Notifications cannot be shown on this desktop. %1").arg(capabilities.error().message),
                notAuthorized});
    }));
}

void UserNotificationCenter::add(NotificationRequest request, std::function<void(Result<void>)> completion)
{
    auto answer = [completion](Result<void> result) {
        if (completion)
            completion(std::move(result));
    };
    // The range test is negated as a whole so that NaN, for which each comparison is false, is
    // refused too.
    std::optional<Error> invalid;
    if (request.identifier.isEmpty())
        invalid = Error{QStringLiteral("A notification needs an identifier."), invalidRequest};
    else if (request.trigger &&
             !(request.trigger->timeInterval > 0 && request.trigger->timeInterval <= longestInterval))
        invalid =
            Error{QStringLiteral("A notification's time interval must be above 0 and at most a year."), invalidRequest};
    if (invalid) {
        // Answered through the queue so that the completion runs there, as it does for a valid
        // request.
        state_->queue->async([answer, error = *invalid] { answer(error); });
        return;
    }

    // Fixed at the call, so waiting behind slow work adds nothing: 60 seconds from 1000 is 1060
    // even if the work below starts at 1003. Without a trigger it is due at once.
    const double due = Clock::now() + (request.trigger ? request.trigger->timeInterval : 0.0);
    state_->queue->async(state_->weakly([request = std::move(request), due, answer](State& self) {
        // Held from the change through the write, unlike in persist, so that no other change falls
        // between the copy and its return after a failure.
        QMutexLocker lock(&self.mutex);
        const PendingNotifications before = self.contents;
        // A request with the same identifier is replaced, along with its due time.
        self.contents.pending.removeIf([&](const auto& item) { return item.request.identifier == request.identifier; });
        self.contents.pending.append({request, due});
        if (auto written = PendingNotificationsFile::write(self.path, self.contents); !written) {
            self.contents = before;
            // Released before answering, as the completion may call a method that takes the mutex.
            lock.unlock();
            answer(Error{written.error().message, notStored});
            return;
        }
        lock.unlock();
        Queue::main().async(self.weakly([](State& state) { state.arm(); }));
        answer({});
    }));
}

// Goes through the queue, so that requests added earlier from the same thread are already stored
// when the list is copied. The completion runs on that queue.
void UserNotificationCenter::getPendingNotificationRequests(
    std::function<void(QList<NotificationRequest>)> completion) const
{
    state_->queue->async(state_->weakly([completion = std::move(completion)](State& self) {
        QList<NotificationRequest> requests;
        {
            QMutexLocker lock(&self.mutex);
            requests.reserve(self.contents.pending.size());
            for (const auto& item : self.contents.pending)
                requests.append(item.request);
        }
        if (completion)
            completion(std::move(requests));
    }));
}

// Takes effect in memory before it returns, so a timer that fires next no longer finds these
// requests; the file and the timer follow.
void UserNotificationCenter::removePendingNotificationRequests(const QStringList& identifiers)
{
    {
        QMutexLocker lock(&state_->mutex);
        state_->contents.pending.removeIf(
            [&](const auto& item) { return identifiers.contains(item.request.identifier); });
    }
    state_->queue->async(state_->weakly([](State& self) { self.persist(); }));
    Queue::main().async(state_->weakly([](State& self) { self.arm(); }));
}

void UserNotificationCenter::removeAllDeliveredNotifications()
{
    state_->queue->async(state_->weakly([](State& self) {
        QList<PendingNotifications::Delivered> delivered;
        {
            QMutexLocker lock(&self.mutex);
            // Emptied in one step, so the slow calls below run without the lock, and the closings
            // they cause find nothing in forget and trigger no writes of their own.
            delivered.swap(self.contents.delivered);
        }
        for (const auto& item : delivered) {
            // Stops at the first failure: with a silent service, 64 notifications at three seconds
            // each would block the queue for 192 seconds.
            if (auto closed = self.desktop.close(item.desktopId); !closed) {
                qCWarning(lcPlatform) << closed.error().message;
                break;
            }
        }
        self.persist();
    }));
}

Queue& UserNotificationCenter::queue() const
{
    return *state_->queue;
}

} // namespace platform
