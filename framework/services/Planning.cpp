#include "framework/services/Planning.h"

#include "framework/model/DateTime.h"
#include "framework/model/RecipeStore.h"
#include "framework/model/Settings.h"
#include "framework/model/SharedDefaults.h"
#include "framework/services/AppLinks.h"
#include "framework/services/ServiceCalendar.h"
#include "platform/appgroup/AppGroup.h"
#include "platform/calendar/CalDavStore.h"
#include "platform/dispatch/Queue.h"
#include "platform/keyring/PasswordSource.h"
#include "platform/log/Categories.h"
#include "platform/ui/Symbols.h"

#include <QColor>
#include <QCryptographicHash>
#include <QPointer>
#include <algorithm>

namespace pantry {

using platform::EntityType;
using platform::EventStore;

namespace {

std::unique_ptr<Planning>& sharedPlanning()
{
    static std::unique_ptr<Planning> instance;
    return instance;
}

std::optional<QString> linkText(const std::optional<QUrl>& url)
{
    return url ? std::optional<QString>(url->toString(QUrl::FullyEncoded)) : std::nullopt;
}

} // namespace

std::shared_ptr<const platform::Calendar> createServiceCalendar(EventStore& store, EntityType type,
                                                                const QString& title)
{
    auto calendar = store.newCalendar(type);
    calendar->title = title;
    calendar->color = QColor(224, 96, 80);
    for (auto sourceType : {platform::CalendarSource::Type::calDAV, platform::CalendarSource::Type::local}) {
        for (const auto& source : store.sources()) {
            if (source.sourceType != sourceType)
                continue;
            calendar->sourceIdentifier = source.sourceIdentifier;
            calendar->calendarIdentifier.clear();
            if (auto saved = store.saveCalendar(*calendar, true))
                return store.calendar(calendar->calendarIdentifier);
            else
                qCWarning(lcServices) << "A calendar could not be made on" << source.title << ":"
                                      << saved.error().message;
        }
    }
    return nullptr;
}

std::shared_ptr<EventStore> serviceStore()
{
    static QMutex mutex;
    static std::shared_ptr<EventStore> store;
    QMutexLocker lock(&mutex);
    if (store)
        return store;
    const QString folder = platform::AppGroup::containerPath(appGroupIdentifier) + QStringLiteral("/Calendars");
    const QUrl server(Settings::shared().calendarAccountServer());
    const QString user = Settings::shared().calendarAccountUser();
    if (server.isValid() && !server.isEmpty() && !user.isEmpty()) {
        platform::CalDavAccount account{server, user};
        const QString key = QString::fromLatin1(
            QCryptographicHash::hash(account.keyringKey().toUtf8(), QCryptographicHash::Sha1).toHex().left(16));
        store = platform::CalDavStore::make(folder + QStringLiteral("/CalDAV/") + key, account,
                                            platform::PasswordSource::keyring());
    } else {
        store = EventStore::make(folder);
    }
    return store;
}

QIcon Planning::Image::breakfast()
{
    return platform::Symbols::icon(Name::breakfast);
}

QIcon Planning::Image::lunch()
{
    return platform::Symbols::icon(Name::lunch);
}

QIcon Planning::Image::dinner()
{
    return platform::Symbols::icon(Name::dinner);
}

Planning& Planning::shared()
{
    auto& slot = sharedPlanning();
    if (!slot)
        slot = std::make_unique<Planning>();
    return *slot;
}

void Planning::replaceShared(std::unique_ptr<Planning> planning)
{
    sharedPlanning() = std::move(planning);
}

Planning::Planning(std::shared_ptr<EventStore> store)
    : store_(std::move(store)),
      queue_(platform::Queue::serial(QStringLiteral("app.nimo.calendar.store"))),
      alert_(QStringLiteral("plan.AccessDenied"), QStringLiteral("Access to Calendar was denied."),
             QStringLiteral("plan.AccessDeniedMessage"),
             QStringLiteral("Nimo uses Calendar to manage your meal planning. Please allow Nimo to access Calendar."))
{
    if (authorized()) {
        loadCalendar(false);
        fetch([](EventList) {});
    }
    Settings::shared().add(std::weak_ptr<const void>(alive_), Settings::calendarKey,
                           [this, alive = std::weak_ptr<int>(alive_)] {
                               if (alive.expired())
                                   return;
                               loadCalendar(true);
                               if (authorized())
                                   setNeedsRefetch();
                           });
}

Planning::~Planning()
{
    storeObserver_.reset();
    alive_.reset();
    // Work already past its liveness check must finish before the members it uses go.
    queue_->sync([] {});
}

QDateTime Planning::fetchStartDate() const
{
    return Date::today().addDays(past);
}

QDateTime Planning::fetchEndDate() const
{
    return Date::today().addDays(future);
}

std::shared_ptr<EventStore> Planning::store()
{
    if (!store_)
        store_ = serviceStore();
    return store_;
}

std::shared_ptr<const platform::Calendar> Planning::calendar() const
{
    QMutexLocker lock(&calendarMutex_);
    return calendar_;
}

void Planning::setCalendar(std::shared_ptr<const platform::Calendar> calendar)
{
    storeObserver_.reset();
    const bool present = bool(calendar);
    {
        QMutexLocker lock(&calendarMutex_);
        calendar_ = std::move(calendar);
    }
    if (!present)
        return;
    storeObserver_ = platform::NotificationCenter::default_().addObserver(
        EventStore::changedNotification, store().get(), [this, alive = std::weak_ptr<int>(alive_)](const auto&) {
            if (!alive.expired())
                storeChanged();
        });
}

bool Planning::authorized()
{
    return store()->authorizationStatus(EntityType::event) == EventStore::AuthorizationStatus::fullAccess;
}

void Planning::requestStoreAccess(std::function<void(bool)> completion)
{
    store()->requestFullAccess(EntityType::event, std::move(completion));
}

void Planning::requestAccess(QWidget* sender, std::function<void(bool)> handler)
{
    // The answer comes later, when the screen that asked may be gone: the alert then has no place.
    requestStoreAccess([this, sender = QPointer<QWidget>(sender), alive = std::weak_ptr<int>(alive_),
                        handler = std::move(handler)](bool granted) {
        platform::Queue::main().async([this, sender, alive, handler, granted] {
            if (!alive.expired()) {
                if (granted)
                    loadCalendar(false);
                else
                    alert_.present(sender);
            }
            handler(granted);
        });
    });
}

void Planning::whenAuthorized(QWidget* sender, std::function<void()> handler)
{
    requestAccess(sender, [handler = std::move(handler)](bool granted) {
        if (granted)
            handler();
    });
}

QList<std::shared_ptr<const platform::Calendar>> Planning::calendars()
{
    if (!authorized())
        return {};
    auto list = store()->calendars(EntityType::event);
    list.removeIf([](const auto& calendar) { return !calendar->allowsContentModifications; });
    std::stable_sort(list.begin(), list.end(), [](const auto& a, const auto& b) {
        return QString::compare(a->title, b->title, Qt::CaseSensitive) < 0;
    });
    return list;
}

bool Planning::loadCalendar(bool create)
{
    if (!create && calendar())
        return true;
    if (!authorized())
        return false;
    for (const auto& calendar : calendars()) {
        if (calendar->title == Settings::shared().calendar()) {
            setCalendar(calendar);
            return true;
        }
    }
    if (auto made = createServiceCalendar(*store(), EntityType::event, Settings::shared().calendar())) {
        setCalendar(made);
        return true;
    }
    qCWarning(lcServices) << "NIMO-ERROR: the meal plan calendar could not be created";
    return granted();
}

void Planning::createNote(const QString& text, const QDateTime& date)
{
    plan(QStringLiteral("note"), text, date);
}

void Planning::create(const RecipeStore& recipe, const QDateTime& date)
{
    const auto id = recipe.id();
    if (!id)
        return;
    // A meal needs a name wherever calendars show it: an untitled recipe, blank or missing, is
    // planned as a recipe.
    const QString title = recipe.title().value_or(QString());
    plan(*id,
         title.trimmed().isEmpty() ? AccessAlert::text(QStringLiteral(".Recipe"), QStringLiteral("Recipe")) : title,
         date);
}

void Planning::plan(const QString& recipeId, const QString& title, const QDateTime& date)
{
    const auto calendar = this->calendar();
    if (!calendar)
        return;
    auto event = store()->newEvent();
    event->calendar = calendar;
    event->title = title;
    event->startDate = date;
    event->endDate = date.addSecs(3600);
    event->url = linkText(URL::url(recipeId, *event));
    if (auto saved = store()->save(*event, true); !saved) {
        qCWarning(lcServices) << "NIMO-ERROR: a planned event could not be saved:" << saved.error().message;
        return;
    }
    if (!event->url) {
        event->url = linkText(URL::url(recipeId, *event));
        if (auto saved = store()->save(*event, true); !saved) {
            qCWarning(lcServices) << "NIMO-ERROR: a planned event could not get its link:" << saved.error().message;
            if (auto removed = store()->remove(*event, true); !removed)
                qCWarning(lcServices) << "NIMO-ERROR: an event without its link stays:" << removed.error().message;
            return;
        }
    }
    EventList list = events_;
    list.append(event);
    publish(sorted(std::move(list)));
}

void Planning::delete_(platform::Event& event)
{
    if (auto removed = store()->remove(event, true); !removed)
        qCWarning(lcServices) << "NIMO-ERROR: a planned event could not be removed:" << removed.error().message;
}

void Planning::publish(EventList events)
{
    events_ = std::move(events);
    platform::NotificationCenter::default_().post(listChangedNotification, this,
                                                  {{notificationUserInfoListKey, QVariant::fromValue(events_)}});
    recipeDays_.reset();
}

void Planning::storeChanged()
{
    if (authorized())
        setNeedsRefetch();
}

void Planning::setNeedsRefetch()
{
    needsRefetch_ = true;
    queue_->async([this, alive = std::weak_ptr<int>(alive_)] {
        if (alive.expired())
            return;
        if (needsRefetch_.exchange(false))
            fetch([](EventList) {});
    });
}

void Planning::fetch(std::function<void(EventList)> handler)
{
    const auto calendar = this->calendar();
    if (!authorized() || !calendar) {
        platform::Queue::main().async([handler = std::move(handler)] { handler({}); });
        return;
    }
    EventList planned = store()->events(fetchStartDate(), fetchEndDate(), {calendar});
    planned.removeIf([](const auto& event) { return !event->url || !event->url->startsWith(u"nimo:"); });
    planned = sorted(std::move(planned));
    platform::Queue::main().async([this, alive = std::weak_ptr<int>(alive_), planned, handler = std::move(handler)] {
        if (!alive.expired())
            publish(planned);
        handler(planned);
    });
}

EventList Planning::sorted(EventList events)
{
    std::stable_sort(events.begin(), events.end(), [](const auto& a, const auto& b) {
        if (a->startDate != b->startDate)
            return a->startDate < b->startDate;
        const auto ca = a->creationDate();
        const auto cb = b->creationDate();
        return ca && cb && *ca < *cb;
    });
    return events;
}

void Planning::buildRecipeDays()
{
    QHash<QString, QList<QDateTime>> days;
    for (const auto& event : events_) {
        if (!event->url || !event->startDate.isValid())
            continue;
        if (const auto id = URL::recipeId(*event->url))
            days[*id].append(event->startDate);
    }
    recipeDays_ = std::move(days);
}

QList<QDateTime> Planning::dates(const std::optional<QString>& recipeId, bool sorted)
{
    if (!recipeId)
        return {};
    if (!recipeDays_)
        buildRecipeDays();
    const QList<QDateTime> dates = recipeDays_->value(*recipeId);
    if (!sorted)
        return dates;
    const QDateTime today = Date::today();
    QList<QDateTime> upcoming, before;
    for (const QDateTime& date : dates)
        (date >= today ? upcoming : before).append(date);
    return upcoming + before;
}

EventList Planning::upcomingEvents() const
{
    const QDateTime today = Date::today();
    const QDateTime end = today.addSecs(172800);
    EventList upcoming;
    for (const auto& event : events_)
        if (event->startDate >= today && event->startDate < end)
            upcoming.append(event);
    return upcoming;
}

QStringList Planning::upcomingRecipeIds() const
{
    QStringList ids;
    for (const auto& event : upcomingEvents()) {
        if (!event->url)
            continue;
        if (const auto id = URL::recipeId(*event->url); id && !ids.contains(*id))
            ids.append(*id);
    }
    return ids;
}

} // namespace pantry
