/*
 * Turns the manager's answers, which arrive through callbacks, into rows for a view, and keeps the
 * shown time left current. A fetch ends in showItems(), which rebuilds the items and two lists of
 * ready texts, all three indexed by row with the add row at 0. A repeating tick then compares
 * fresh time texts with the stored ones and signals the rows that differ. Callbacks that may
 * outlive the list hold a weak pointer to alive_ and check it before they touch a member.
 */
#include "app/cooking/TimerList.h"

#include "app/cooking/TimerManager.h"
#include "framework/text/Durations.h"
#include "platform/dispatch/Clock.h"
#include "platform/dispatch/Queue.h"

#include <cmath>

namespace nimo {

std::shared_ptr<const TimerList::Action> TimerList::Action::addRow()
{
    return std::make_shared<const Action>(QStringLiteral("add"), platform::Clock::date());
}

TimerList::TimerList(TimerManager& manager, CookingTimers& cookingTimers)
    : manager_(manager), cookingTimers_(cookingTimers)
{
    tickToken_ = platform::NotificationCenter::default_().addObserver(tickNotification, nullptr,
                                                                      [this](const auto&) { tick(); });
}

TimerList::~TimerList() = default;

std::optional<QString> TimerList::timeLeftText(double remaining)
{
    if (!std::isfinite(remaining) || remaining < 1)
        return std::nullopt;
    // The cap comes before the cast, since converting a double beyond the integer's range is
    // undefined. Fractions are dropped: 3725.9 becomes 3725 and gives "01:02:05", 65 gives "01:05"
    // without hours.
    const qint64 seconds = qint64(std::min(remaining, 1e15));
    QStringList parts;
    if (seconds >= 3600)
        parts << QString::asprintf("%02lld", seconds / 3600);
    parts << QString::asprintf("%02lld", (seconds % 3600) / 60) << QString::asprintf("%02lld", seconds % 60);
    return parts.join(u':');
}

QString TimerList::durationText(double interval)
{
    const qint64 seconds = std::isfinite(interval) ? qint64(std::clamp(interval, -1e15, 1e15)) : 0;
    return pantry::Int::duration(seconds).string();
}

double TimerList::tickDelay(double absoluteTime)
{
    // At 12.25 the wait is 0.75; at exactly 12.0 it is 1.0 and not 0, so a tick on the boundary
    // does not fire again at once.
    return std::floor(absoluteTime) + 1.0 - absoluteTime;
}

void TimerList::loadItems(std::function<void()> completion)
{
    // The completion runs even when the list is gone by then, so it must guard whatever it
    // captures itself.
    manager_.items([this, alive = std::weak_ptr<int>(alive_), completion = std::move(completion)](auto items) {
        if (!alive.expired())
            initialItems_ = std::move(items);
        if (completion)
            completion();
    });
}

void TimerList::viewDidLoad()
{
    auto startTicking = [this] {
        // The flag keeps a second call from starting another chain of ticks beside the first, as a
        // chain ends only with the list.
        if (!ticking_) {
            ticking_ = true;
            scheduleTick();
        }
    };
    // A fetch that found no timers still counts as done: the optional then holds an empty list,
    // and the add row shows without another fetch.
    if (initialItems_) {
        showItems(*initialItems_);
        startTicking();
        return;
    }
    manager_.items([this, alive = std::weak_ptr<int>(alive_), startTicking](auto items) {
        if (alive.expired())
            return;
        showItems(items);
        startTicking();
    });
}

void TimerList::showItems(const QList<CookingTimers::Item>& items)
{
    // Items and texts change together between begin and end, so a view never reads a row whose
    // texts are missing. The reset is also what makes the screen fit its window again.
    beginResetModel();
    items_.clear();
    items_.reserve(items.size() + 1);
    items_.append(CookingTimers::Item(Action::addRow()));
    items_.append(items);
    durations_.clear();
    timeLeft_.clear();
    for (qsizetype row = 0; row < items_.size(); ++row) {
        const bool addRow = row == 0;
        // The add row takes empty texts to keep the three lists aligned by row.
        durations_ << (addRow ? QString() : durationText(items_[row].interval));
        timeLeft_ << (addRow ? QString() : timeLeftText(items_[row].timer->remaining()).value_or(QString()));
    }
    endResetModel();
}

void TimerList::scheduleTick()
{
    platform::NotificationCenter::default_().post(tickNotification);
    // The delay is worked out anew after each tick, so a late one does not push back those that
    // follow.
    platform::Queue::main().after(tickDelay(platform::Clock::absoluteTime()),
                                  [this, alive = std::weak_ptr<int>(alive_)] {
                                      if (!alive.expired())
                                          scheduleTick();
                                  });
}

void TimerList::tick()
{
    int first = -1;
    int last = -1;
    for (int row = 1; row < items_.size(); ++row) {
        QString text = timeLeftText(items_[row].timer->remaining()).value_or(QString());
        if (text == timeLeft_[row])
            continue;
        timeLeft_[row] = std::move(text);
        // One range from the first to the last changed row is signalled: changes in rows 1 and 3
        // report 1 to 3, row 2 included. A finished timer's text stays empty and stops causing
        // signals.
        if (first < 0)
            first = row;
        last = row;
    }
    if (first >= 0)
        emit dataChanged(index(first), index(last), {TimeLeftRole, FinishedRole});
}

void TimerList::cancelTimer(int row)
{
    // Turns away the add row and rows that a newer, shorter list no longer has.
    if (row < 1 || row >= items_.size())
        return;
    manager_.cancel(items_[row].identifier);
    refetch();
    // Queued, so the update starts after this call has returned; the list may be gone by then.
    platform::Queue::main().async([this, alive = std::weak_ptr<int>(alive_)] {
        if (!alive.expired())
            cookingTimers_.updateLiveActivitiesIfEnabled();
    });
}

void TimerList::refetch()
{
    manager_.items([this, alive = std::weak_ptr<int>(alive_)](auto items) {
        if (!alive.expired())
            showItems(items);
    });
}

int TimerList::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : int(items_.size());
}

QVariant TimerList::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= items_.size())
        return {};
    const int row = index.row();
    const CookingTimers::Item& item = items_[row];
    switch (role) {
    case IsAddRowRole:
        return row == 0;
    case IdentifierRole:
        return item.identifier;
    case Qt::DisplayRole:
    case TitleRole:
        return item.title;
    case DurationRole:
        return durations_[row];
    case TimeLeftRole:
        return timeLeft_[row];
    case FinishedRole:
        // The add row's time text is empty too, so the row number must rule it out.
        return row > 0 && timeLeft_[row].isEmpty();
    default:
        return {};
    }
}

QHash<int, QByteArray> TimerList::roleNames() const
{
    return {{IsAddRowRole, "isAddRow"}, {IdentifierRole, "identifier"}, {TitleRole, "title"},
            {DurationRole, "duration"}, {TimeLeftRole, "timeLeft"},     {FinishedRole, "finished"}};
}

} // namespace nimo
