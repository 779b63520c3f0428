/*
 * Turns pending notification requests into timer items and keeps the live activities in step with
 * them. A pass starts in pendingItems(), which asks the notification centre, drops duplicates and
 * sorts by time left; it then moves to the main queue, where the items are compared with the
 * activities that exist and these are replaced, requested or ended. requestedActivities_ remembers
 * the activity last granted for each timer, so that one that was dismissed does not come back.
 * presentation() works the other way, from running activities to the lines that show them.
 */
#include "app/cooking/CookingTimers.h"

#include "framework/text/Durations.h"
#include "framework/ui/Localized.h"
#include "platform/dispatch/Clock.h"
#include "platform/dispatch/Queue.h"
#include "platform/log/Categories.h"
#include "platform/usernotifications/DesktopNotifications.h"
#include "platform/usernotifications/UserNotificationCenter.h"

#include <QCoreApplication>
#include <QJsonArray>
#include <QLocale>
#include <QSet>
#include <algorithm>
#include <cmath>

namespace nimo {

namespace {

using platform::ActivityState;

// Counts from the platform's reference date and not from the clock's own zero.
// fromReferenceSeconds() undoes it, and the two must change together.
double referenceSeconds(const QDateTime& date)
{
    return platform::Clock::secondsFromDate(date) - platform::Clock::referenceDateOffset;
}

QDateTime fromReferenceSeconds(double seconds)
{
    return platform::Clock::dateFromSeconds(seconds + platform::Clock::referenceDateOffset);
}

} // namespace

// The parameter is moved into the member first, so the other values are read through this->timer.
// That relies on timer being declared ahead of them, as members are initialised in the order of
// their declaration.
CookingTimers::Item::Item(std::shared_ptr<const TimerManagable> timer)
    : timer(std::move(timer)),
      identifier(this->timer->identifier()),
      title(this->timer->title()),
      subtitle(this->timer->subtitle()),
      interval(this->timer->interval()),
      fireDate(this->timer->fireDate())
{
}

QJsonObject CookingTimers::LiveAttributes::ContentState::encoded() const
{
    return {{QStringLiteral("status"), status}};
}

std::optional<CookingTimers::LiveAttributes::ContentState>
CookingTimers::LiveAttributes::ContentState::decoded(const QJsonObject& object)
{
    // A missing status or one that is not a string gives nothing, but any string is accepted.
    const QJsonValue status = object.value(QStringLiteral("status"));
    if (!status.isString())
        return std::nullopt;
    return ContentState{status.toString()};
}

CookingTimers::LiveAttributes CookingTimers::LiveAttributes::of(const Item& item)
{
    // A timer does not give its start, so it is worked out backwards: one of 600 seconds that
    // fires at 12:10:00 started at 12:00:00. The interval is rounded to whole milliseconds.
    const QDateTime start = item.fireDate.addMSecs(-qint64(std::llround(item.interval * 1000.0)));
    return {item.identifier, item.title, {start, item.fireDate}};
}

QJsonObject CookingTimers::LiveAttributes::encoded() const
{
    return {
        {QStringLiteral("identifier"), identifier},
        {QStringLiteral("title"), title},
        {QStringLiteral("range"), QJsonArray{referenceSeconds(range.lowerBound), referenceSeconds(range.upperBound)}}};
}

std::optional<CookingTimers::LiveAttributes> CookingTimers::LiveAttributes::decoded(const QJsonObject& object)
{
    const QJsonValue identifier = object.value(QStringLiteral("identifier"));
    const QJsonValue title = object.value(QStringLiteral("title"));
    // Anything but an array becomes an empty one here and then fails the size check. A range whose
    // start lies after its end is refused too, so later code can rely on the order.
    const QJsonArray range = object.value(QStringLiteral("range")).toArray();
    if (!identifier.isString() || !title.isString() || range.size() != 2 || !range[0].isDouble() ||
        !range[1].isDouble() || range[0].toDouble() > range[1].toDouble())
        return std::nullopt;
    return LiveAttributes{identifier.toString(),
                          title.toString(),
                          {fromReferenceSeconds(range[0].toDouble()), fromReferenceSeconds(range[1].toDouble())}};
}

CookingTimers::CookingTimers(platform::UserNotificationCenter& center, platform::ActivityCenter& activities)
    : center_(center), activities_(activities)
{
}

CookingTimers::~CookingTimers() = default;

CookingTimers& CookingTimers::shared()
{
    // Kept for the life of the process; never torn down after the application object.
    static auto* activities = [] {
        auto* made = new platform::DesktopActivityCenter(
            platform::ActivitySurface::forDesktop(platform::DesktopNotifications::session()),
            &CookingTimers::presentation);
        // The pending timers stay saved for the next start; what shows them goes with the program.
        if (QCoreApplication* application = QCoreApplication::instance())
            QObject::connect(application, &QCoreApplication::aboutToQuit, [made] { made->withdraw(); });
        return made;
    }();
    // Made after the activities, which it refers to for as long as it lives.
    static auto* timers = new CookingTimers(platform::UserNotificationCenter::current(), *activities);
    return *timers;
}

// The first of several items with the same identifier wins, even if a later one has less time
// left: a with 90 seconds, b with 30 and a with 10 give b, then the first a. Items with equal
// times keep their order.
QList<CookingTimers::Item> CookingTimers::uniqueByRemaining(QList<Item> items)
{
    QSet<QString> seen;
    QList<std::pair<double, Item>> keyed;
    keyed.reserve(items.size());
    for (Item& item : items) {
        if (seen.contains(item.identifier))
            continue;
        seen.insert(item.identifier);
        // Read once: the clock moves while sorting.
        const double remaining = item.timer->remaining();
        keyed.append({remaining, std::move(item)});
    }
    std::stable_sort(keyed.begin(), keyed.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    QList<Item> sorted;
    sorted.reserve(keyed.size());
    for (auto& entry : keyed)
        sorted.append(std::move(entry.second));
    return sorted;
}

void CookingTimers::pendingItems(std::function<void(QList<Item>)> completion) const
{
    // The completion runs wherever the centre answers, so a caller that touches main-thread state
    // has to move there itself, as updateLiveActivities() does.
    center_.getPendingNotificationRequests(
        [completion = std::move(completion)](QList<platform::NotificationRequest> requests) {
            QList<Item> items;
            items.reserve(requests.size());
            for (auto& request : requests)
                items.append(Item(std::make_shared<PendingTimer>(std::move(request))));
            completion(uniqueByRemaining(std::move(items)));
        });
}

bool CookingTimers::areLiveActivitiesEnabled() const
{
    return activities_.areActivitiesEnabled();
}

void CookingTimers::updateLiveActivities()
{
    // The plain pointer to this may outlive the object, so the weak token is checked on the main
    // queue before the pointer is used.
    pendingItems([this, alive = std::weak_ptr<int>(alive_)](QList<Item> items) {
        // The registry belongs to the main thread: the pass runs there, never on the centre's queue.
        platform::Queue::main().async([this, alive, items = std::move(items)] {
            if (!alive.expired())
                updateLiveActivities(items);
        });
    });
}

void CookingTimers::updateLiveActivitiesIfEnabled()
{
    if (areLiveActivitiesEnabled())
        updateLiveActivities();
}

void CookingTimers::updateLiveActivities(const QList<Item>& items)
{
    // Called from another thread, it queues itself with its own copy of the items and returns, so
    // the pass has not run yet when such a call comes back.
    if (!platform::Queue::main().isCurrent()) {
        platform::Queue::main().async([this, alive = std::weak_ptr<int>(alive_), items] {
            if (!alive.expired())
                updateLiveActivities(items);
        });
        return;
    }
    // States as they were when the pass began, so that an activity replaced here is not
    // taken for one to end.
    struct Current {
        std::shared_ptr<platform::Activity> activity;
        ActivityState state;
        std::optional<LiveAttributes> attributes;
    };
    QList<Current> current;
    for (const auto& activity : activities_.activities())
        current.append({activity, activity->state(), LiveAttributes::decoded(activity->attributes())});
    // Read once, so that both loops judge every timer by the same moment.
    const QDateTime now = platform::Clock::date();

    QSet<QString> kept;
    for (const Item& item : items) {
        const auto registered = requestedActivities_.value(item.identifier);
        // A dismissed activity is not requested again for the same timer. This is tested before
        // the timer enters kept.
        if (registered && registered->state() == ActivityState::dismissed)
            continue;
        // A timer that is due gets no activity, and as it is not kept, the second loop ends the
        // one it may have.
        if (item.fireDate <= now)
            continue;
        if (kept.contains(item.identifier))
            continue;
        kept.insert(item.identifier);

        const auto found = std::find_if(current.begin(), current.end(), [&](const Current& c) {
            return c.attributes && c.attributes->identifier == item.identifier;
        });
        // The same rule for a dismissed activity found in the registry, which need not be the one
        // remembered here.
        if (found != current.end() && found->state == ActivityState::dismissed)
            continue;
        // The state holds nothing but a status, so a changed title or time can only be shown by a
        // new activity. The old one ends as updating rather than done, because its timer goes on.
        if (found != current.end() && found->state == ActivityState::active)
            end(found->activity, LiveAttributes::ContentState::updating);
        request(item);
    }

    // Ends what no longer stands for a running timer. With A and B active and only A among the
    // items, A was replaced above and is passed over here, since its saved state is still active
    // and it is kept, while B ends as done.
    for (const Current& c : current) {
        const bool over =
            !c.attributes || c.attributes->range.upperBound <= now || !kept.contains(c.attributes->identifier);
        if (c.state != ActivityState::active || over)
            end(c.activity, LiveAttributes::ContentState::done);
    }
}

void CookingTimers::request(const Item& item)
{
    auto requested = activities_.request(LiveAttributes::of(item).encoded(),
                                         LiveAttributes::ContentState{LiveAttributes::ContentState::active}.encoded());
    if (requested) {
        requestedActivities_.insert(item.identifier, *requested);
        return;
    }
    // Forgets the earlier activity as well, so its state cannot decide a later pass, which will
    // ask again while the timer is pending.
    requestedActivities_.remove(item.identifier);
    qCWarning(lcApp) << "No live activity for a cooking timer:" << requested.error().message;
}

void CookingTimers::end(const std::shared_ptr<platform::Activity>& activity, const QString& status)
{
    activities_.end(activity, LiveAttributes::ContentState{status}.encoded());
}

platform::ActivityPresentation
CookingTimers::presentation(const QList<std::shared_ptr<const platform::Activity>>& running)
{
    QList<LiveAttributes> timers;
    for (const auto& activity : running) {
        // Activities whose attributes cannot be read are left out of the drawing.
        if (auto attributes = LiveAttributes::decoded(activity->attributes()))
            timers.append(*attributes);
    }
    std::stable_sort(timers.begin(), timers.end(),
                     [](const auto& a, const auto& b) { return a.range.upperBound < b.range.upperBound; });
    const double now = platform::Clock::now();
    platform::ActivityPresentation presentation{pantry::localized::text(QStringLiteral("timer.Timer")), {}};
    for (const LiveAttributes& timer : timers) {
        // A timer past its end counts as 0 seconds and not as a negative time.
        const double left = std::max(platform::Clock::secondsFromDate(timer.range.upperBound) - now, 0.0);
        // The time left as the timer's alert writes durations, rounded up: in whole minutes while
        // more than a minute is left, then in seconds. The drawing reads differently once the
        // next of those units has passed, and is redrawn then.
        const double unit = left > 60 ? 60 : 1;
        // With 150 seconds left the unit is 60 and the count 3, so the line shows 3 minutes and
        // changes in 30 seconds. With 45.5 left it shows 46 seconds and changes in half a second.
        // Exactly 60 is already counted in seconds.
        const double units = std::ceil(left / unit);
        // At zero the text no longer changes, so such a timer asks for no redraw.
        if (units > 0) {
            const double changesIn = left - (units - 1) * unit;
            // The soonest change among all timers decides: 30 and 0.5 seconds give 0.5. It stays
            // unset when no timer has time left.
            presentation.changesIn = std::min(presentation.changesIn.value_or(changesIn), changesIn);
        }
        const QString ends = QLocale().toString(timer.range.upperBound.toLocalTime().time(), QLocale::ShortFormat);
        // All three texts go in with one call, so a title that itself contains something like %2
        // is not filled in a second time.
        presentation.lines << QStringLiteral("%1 · %2 · %3").arg(
            timer.title, pantry::Int::duration(qint64(units * unit)).string(), ends);
    }
    return presentation;
}

} // namespace nimo
