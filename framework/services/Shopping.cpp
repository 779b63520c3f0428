/*
 * Keeps the grocery list in one reminders list of the calendar store and turns ingredient text
 * into items for it. A store change, a changed setting or a finished add marks the list as stale;
 * refetchIfNeeded() then fetches once for the marks made so far and posts the result to listeners.
 * Additions run on a serial queue inside a transaction that holds refetches back until the batch
 * is through. Callbacks that may outlive the instance check a weak pointer to `alive_` before they
 * touch a member. Until a list has been set, fetch() yields nothing and add() does nothing.
 */
#include "framework/services/Shopping.h"

#include "framework/ingredients/IngredientReader.h"
#include "framework/model/Settings.h"
#include "framework/services/ServiceCalendar.h"
#include "framework/text/LanguageDetection.h"
#include "platform/dispatch/Queue.h"
#include "platform/log/Categories.h"

#include <QHash>
#include <QPointer>

namespace pantry {

using platform::EntityType;
using platform::EventStore;
using platform::Reminder;

namespace {

// Holds a pointer rather than the object so that replaceShared() can swap it; the swap destroys
// the old instance, and references taken from shared() before it end there.
std::unique_ptr<Shopping>& sharedShopping()
{
    static std::unique_ptr<Shopping> instance;
    return instance;
}

// Decides whether an instance already held can stand for a freshly read one. Differences in other
// fields do not count.
bool sameContent(const Reminder& a, const Reminder& b)
{
    return a.title == b.title && a.notes == b.notes && a.completed == b.completed;
}

// Missing notes and notes of blanks both come out empty, which addAll() takes as "no amount".
QString trimmedNotes(const Reminder& reminder)
{
    return reminder.notes.value_or(QString()).trimmed();
}

// The lemmatizer sees the title with its case intact; lowering comes afterwards, so that titles
// differing in case still meet under one key.
QString mergeKey(const QString& title, const QString& language)
{
    return String::lemmatized(title, language).toLower();
}

void logFailure(const QString& what, const platform::Result<void>& result)
{
    if (!result)
        qCWarning(lcServices) << "NIMO-ERROR:" << what << ":" << result.error().message;
}

} // namespace

// Creates the instance on first use, and anew after replaceShared() was given null.
Shopping& Shopping::shared()
{
    auto& slot = sharedShopping();
    if (!slot)
        slot = std::make_unique<Shopping>();
    return *slot;
}

void Shopping::replaceShared(std::unique_ptr<Shopping> shopping)
{
    sharedShopping() = std::move(shopping);
}

Shopping::Shopping(std::shared_ptr<EventStore> store)
    : store_(std::move(store)),
      alert_(QStringLiteral("groceries.AccessDenied"), QStringLiteral("Access to Reminders was denied."),
             QStringLiteral("groceries.AccessDeniedMessage"),
             QStringLiteral("Nimo uses Reminders to manage your grocery list. Please allow Nimo to access Reminders."))
{
    // Asking for the status already opens the service store when none was passed in.
    if (authorized())
        loadList(false);
    // A changed list name needs loadList(true), since loadList(false) is content with the list
    // already held.
    Settings::shared().add(std::weak_ptr<const void>(alive_), Settings::remindersListKey,
                           [this, alive = std::weak_ptr<int>(alive_)] {
                               if (alive.expired())
                                   return;
                               loadList(true);
                               if (authorized())
                                   setNeedsRefetch();
                           });
}

Shopping::~Shopping()
{
    // Ending the subscription and the liveness first turns later callbacks away; the sync below
    // then waits for a block that is already running.
    storeObserver_.reset();
    alive_.reset();
    // Work already past its liveness check must finish before the members it uses go.
    queue_->sync([] {});
}

std::shared_ptr<EventStore> Shopping::store()
{
    if (!store_)
        store_ = serviceStore();
    return store_;
}

void Shopping::setCalendar(std::shared_ptr<const platform::Calendar> calendar)
{
    // The old subscription ends before anything else, so an instance without a list hears of no
    // store changes.
    storeObserver_.reset();
    calendar_ = std::move(calendar);
    if (!calendar_)
        return;
    storeObserver_ = platform::NotificationCenter::default_().addObserver(
        EventStore::changedNotification, store().get(), [this, alive = std::weak_ptr<int>(alive_)](const auto&) {
            if (!alive.expired())
                storeChanged();
        });
}

// The store is asked each time, so a grant or withdrawal takes effect at the next call. Anything
// short of full access counts as none.
bool Shopping::authorized()
{
    return store()->authorizationStatus(EntityType::reminder) == EventStore::AuthorizationStatus::fullAccess;
}

void Shopping::requestStoreAccess(std::function<void(bool)> completion)
{
    store()->requestFullAccess(EntityType::reminder, std::move(completion));
}

// The handler is called on the main queue even when the instance is gone by then. After a grant
// the list is loaded first, so the handler can already work with it.
void Shopping::requestAccess(QWidget* sender, std::function<void(bool)> handler)
{
    // The answer comes later, when the screen that asked may be gone: the alert then has no place.
    requestStoreAccess([this, sender = QPointer<QWidget>(sender), alive = std::weak_ptr<int>(alive_),
                        handler = std::move(handler)](bool granted) {
        platform::Queue::main().async([this, sender, alive, handler, granted] {
            if (!alive.expired()) {
                if (granted)
                    loadList(false);
                else
                    alert_.present(sender);
            }
            handler(granted);
        });
    });
}

// With access the handler runs at once, before this returns; otherwise it runs later on the main
// queue, or not at all when access is denied.
void Shopping::whenAuthorized(QWidget* sender, std::function<void()> handler)
{
    if (authorized()) {
        handler();
        return;
    }
    requestAccess(sender, [handler = std::move(handler)](bool granted) {
        if (granted)
            handler();
    });
}

QList<std::shared_ptr<const platform::Calendar>> Shopping::calendars()
{
    return authorized() ? store()->calendars(EntityType::reminder) : QList<std::shared_ptr<const platform::Calendar>>();
}

// Finds the list by the title in the settings and makes it when there is none, whatever `create`
// says: the flag only forces a new search although a list is already held.
bool Shopping::loadList(bool create)
{
    if (!create && calendar_)
        return true;
    if (!authorized())
        return false;
    for (const auto& calendar : calendars()) {
        if (calendar->title == Settings::shared().remindersList()) {
            setCalendar(calendar);
            return true;
        }
    }
    if (auto made = createServiceCalendar(*store(), EntityType::reminder, Settings::shared().remindersList())) {
        setCalendar(made);
        return true;
    }
    qCWarning(lcServices) << "NIMO-ERROR: the grocery list could not be created";
    // When no list of a new name can be made, the former one stays in use and the result is still
    // true.
    return bool(calendar_);
}

// Reads the list and hands it over on the main queue, but without access or a list the handler
// gets an empty one at once, on the calling thread, and `reminders_` stays as it was.
void Shopping::fetch(std::function<void(ReminderList)> handler)
{
    if (!authorized() || !calendar_) {
        handler({});
        return;
    }
    store()->fetchReminders({calendar_}, [old = reminders_, alive = std::weak_ptr<int>(alive_), this,
                                          handler = std::move(handler)](ReminderList fetched) {
        ReminderList ordered;
        // Two passes group the items by state and keep the store's order within each group.
        for (bool completed : {false, true})
            for (const auto& reminder : fetched)
                if (reminder->completed == completed)
                    ordered.append(reminder);
        for (auto& reminder : ordered) {
            const auto match = std::find_if(old.cbegin(), old.cend(), [&](const auto& o) {
                return o->calendarItemIdentifier() == reminder->calendarItemIdentifier();
            });
            if (match == old.cend())
                continue;
            // An item keeps its known instance where possible, so pointers held elsewhere stay
            // current: equal content needs no work, changed content is refreshed into the old
            // object. The fetched instance takes over only when that refresh fails.
            if (sameContent(**match, *reminder) || (*match)->refresh())
                reminder = *match;
        }
        // The list is replaced on the main queue and before the handler runs, so whoever is told
        // by post() finds the same items in reminders().
        platform::Queue::main().async([this, alive, ordered, handler] {
            if (!alive.expired())
                reminders_ = ordered;
            handler(ordered);
        });
    });
}

void Shopping::storeChanged()
{
    if (authorized())
        setNeedsRefetch();
}

void Shopping::refresh()
{
    if (authorized())
        setNeedsRefetch();
}

// Several calls in a row cost one fetch: the first block to run on the main queue clears the flag,
// and the others find nothing to do.
void Shopping::setNeedsRefetch()
{
    needsRefetch_ = true;
    platform::Queue::main().async([this, alive = std::weak_ptr<int>(alive_)] {
        if (!alive.expired())
            refetchIfNeeded();
    });
}

void Shopping::refetchIfNeeded()
{
    // The transaction is tested first so that the flag survives it; exchanging first would lose a
    // mark made while items are being added.
    if (inTransaction_ || !needsRefetch_.exchange(false))
        return;
    if (!authorized() || !calendar_) {
        post({});
        return;
    }
    fetch([this, alive = std::weak_ptr<int>(alive_)](ReminderList list) {
        if (!alive.expired())
            post(list);
    });
}

void Shopping::post(const ReminderList& reminders)
{
    platform::NotificationCenter::default_().post(listChangedNotification, this,
                                                  {{notificationUserInfoListKey, QVariant::fromValue(reminders)}});
}

void Shopping::set(Reminder& reminder, bool completed)
{
    if (!authorized() || reminder.completed == completed)
        return;
    reminder.completed = completed;
    if (auto saved = store()->save(reminder, true); !saved) {
        // The tick was set before saving because save() takes the object itself; a failure puts it
        // back to match the store.
        reminder.completed = !completed;
        logFailure(QStringLiteral("a grocery item could not be ticked"), saved);
    }
}

void Shopping::update(Reminder& reminder, const QString& text, const QString& amount)
{
    if (!authorized())
        return;
    reminder.title = text;
    reminder.notes = amount;
    if (auto saved = store()->save(reminder, true); !saved) {
        // Drops the edits that could not be saved by reading the stored state back into the
        // object.
        reminder.refresh();
        logFailure(QStringLiteral("a grocery item could not be saved"), saved);
    }
}

// Splits each ingredient line into title and amount at the edge of the amount's range. Group
// titles and lines that yield neither part are left out.
ReminderList Shopping::reminders(const QString& fromIngredientsString)
{
    if (!authorized())
        return {};
    ReminderList items;
    for (const Parser::Ingredient& ingredient : String::ingredientsList(fromIngredientsString)) {
        if (ingredient.isGroupTitle)
            continue;
        const QString& line = ingredient.string;
        QString title;
        std::optional<QString> amount;
        if (const auto range = ingredient.amountAndUnitRange(); !range) {
            title = line.trimmed();
        } else if (ingredient.reversed) {
            // Ranges count from the start of the whole text, so the line's own start is taken off.
            // In "Flour 200 g" with the amount at 6, the title is "Flour" and the amount "200 g".
            const qsizetype start = range->location - ingredient.range.location;
            title = start >= 0 && start <= line.size() ? line.left(start).trimmed() : line.trimmed();
            amount = start >= 0 && start < line.size() ? line.mid(start).trimmed() : QString();
        } else {
            // The title begins where the amount and unit end: "200 g flour" with an end of 5 gives
            // "200 g" and "flour".
            const qsizetype end = range->end() - ingredient.range.location;
            if (end >= 0 && end < line.size()) {
                title = line.mid(end).trimmed();
                amount = line.left(end);
            } else {
                // Nothing follows the amount, so the line is kept as an item without a title.
                amount = line;
            }
        }
        if (title.trimmed().isEmpty() && amount.value_or(QString()).trimmed().isEmpty())
            continue;
        auto reminder = store()->newReminder();
        reminder->title = title;
        reminder->notes = amount;
        reminder->completed = true;
        items.append(std::move(reminder));
    }
    return items;
}

// Null without access, so callers must check. The item is neither saved nor put into the list
// here.
std::shared_ptr<Reminder> Shopping::makeEmptyItem()
{
    return authorized() ? store()->newReminder() : nullptr;
}

// Without a language nothing is folded. With a language but no `merge`, only the given items fold
// among themselves, as the index starts empty; with both, the open items of the list are fetched
// to seed it.
void Shopping::add(const ReminderList& reminders, bool merge, const std::optional<QString>& language)
{
    if (!authorized() || !calendar_)
        return;
    // Set before the fetch as well, so that store changes arriving meanwhile start no refetch of
    // their own. The end of addAll() clears it.
    inTransaction_ = true;
    if (!merge || !language) {
        addAll(reminders, language, {});
        return;
    }
    // The items held are empty until a screen fetched them (Groceries not yet shown since the
    // start) and stale after another program's change: the merge goes by what the list holds now.
    fetch([this, alive = std::weak_ptr<int>(alive_), reminders, language](const ReminderList& list) {
        if (alive.expired())
            return;
        QHash<QString, std::shared_ptr<Reminder>> index;
        for (const auto& item : list) {
            const QString title = item->title.value_or(QString());
            // Ticked items take no part, and among open ones with the same key the first receives
            // the amounts.
            if (!item->completed && !title.trimmed().isEmpty() && !index.contains(mergeKey(title, *language)))
                index.insert(mergeKey(title, *language), item);
        }
        addAll(reminders, language, std::move(index));
    });
}

void Shopping::addAll(const ReminderList& reminders, const std::optional<QString>& language,
                      QHash<QString, std::shared_ptr<Reminder>> index)
{
    // The store and the list are settled here, before the queue takes over, so the whole batch
    // goes to the list that was current at the call.
    auto store = this->store();
    queue_->async([this, alive = std::weak_ptr<int>(alive_), store, calendar = calendar_, reminders, language,
                   index = std::move(index)]() mutable {
        for (const auto& reminder : reminders) {
            const QString title = reminder->title.value_or(QString());
            // Items without a title share the empty key, so amounts given alone fold together.
            if (language) {
                const QString key = mergeKey(title, *language);
                if (const auto existing = index.value(key)) {
                    const QString was = trimmedNotes(*existing), added = trimmedNotes(*reminder);
                    if (was.isEmpty() && added.isEmpty())
                        continue;
                    // Amounts are joined as text, not summed: "200 g" and "100 g" become "200 g +
                    // 100 g".
                    if (!was.isEmpty() && !added.isEmpty()) {
                        if (!alive.expired())
                            update(*existing, existing->title.value_or(QString()), was + QStringLiteral(" + ") + added);
                        continue;
                    }
                } else {
                    // Entering the new item lets later ones of the same batch fold into it.
                    index.insert(key, reminder);
                }
            }
            // Reached by new titles, and also when only one of two equal titles has an amount:
            // "salt" without one and "salt" with "5 g" stay separate items.
            reminder->calendar = calendar;
            reminder->completed = false;
            if (!alive.expired())
                logFailure(QStringLiteral("a grocery item could not be added"), store->save(*reminder, true));
        }
        // Runs after the last save. Clearing the transaction before marking the list matters, as
        // the refetch would otherwise be turned away.
        platform::Queue::main().after(0.1, [this, alive] {
            if (alive.expired())
                return;
            inTransaction_ = false;
            if (authorized())
                setNeedsRefetch();
        });
    });
}

// Removes matching items without writing each one, then commits once. Items not yet saved are
// skipped, and `reminders_` keeps its entries until the next fetch replaces it.
void Shopping::removeAll(const std::function<bool(const Reminder&)>& which)
{
    if (!authorized())
        return;
    for (const auto& reminder : reminders_) {
        if (!reminder->isNew() && which(*reminder))
            logFailure(QStringLiteral("a grocery item could not be removed"), store()->remove(*reminder, false));
    }
    logFailure(QStringLiteral("the grocery list could not be written"), store()->commit());
}

void Shopping::clearCompleted()
{
    removeAll([](const Reminder& reminder) { return reminder.completed; });
}

void Shopping::deleteAll()
{
    removeAll([](const Reminder&) { return true; });
}

std::shared_ptr<Reminder> EKReminder::singleton(const std::shared_ptr<Reminder>& reminder)
{
    for (const auto& item : Shopping::shared().reminders())
        if (platform::sameItem(*item, *reminder))
            return item;
    return reminder;
}

void EKReminder::refreshIfNeeded(const std::shared_ptr<Reminder>& reminder)
{
    const auto listed = singleton(reminder);
    // singleton() returns its argument when the list has no such item, so the pointer test leaves
    // those items alone.
    if (listed != reminder && !sameContent(*listed, *reminder))
        reminder->refresh();
}

} // namespace pantry
