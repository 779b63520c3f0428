/*
 * Keeps a local event store in step with a CalDAV account. Local commits enter an outbox that is
 * written to disk, and a short delay later a run on the serial queue first pulls the server's
 * changes, merging them with what waits, and then pushes the outbox. For each item the store
 * remembers href, ETag and the server's text, which serve as the condition of the next upload and
 * as the base of a three-way merge. The mutex guards the state shared with callers and is released
 * before network requests, while the client belongs to the queue.
 */
#include "platform/calendar/CalDavStore.h"

#include "platform/calendar/CalDavClient.h"
#include "platform/calendar/ItemMerge.h"
#include "platform/dispatch/Queue.h"
#include "platform/keyring/PasswordSource.h"
#include "platform/log/Categories.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMutex>
#include <QSaveFile>
#include <QScopeGuard>
#include <QSet>
#include <QUuid>
#include <atomic>

namespace platform {

using ICalendarFile::ItemRecord;

namespace {

// Marks calendars that belong to the account; creating() leaves those of any other source alone.
const QString sourceIdentifier = QStringLiteral("caldav");
constexpr double periodSeconds = 300;
// Gathers commits made in quick succession into one run, and also delays the first run after
// make().
constexpr double afterCommitSeconds = 0.5;
constexpr int batch = 200;

// What the store last had from the server for one item.
struct Known {
    // Empty for an item the server has not been seen to hold; push() then makes up an address for
    // it.
    QString href;
    // The version that base was read from. The two have to change together, or an upload would
    // pass its condition with a merge made on the wrong text.
    QString etag;
    QByteArray base; // the server's resource, for merging with changes made here
};

struct CollectionState {
    QString syncToken;
    QString ctag;
    QHash<QString, Known> items; // by UID
};

struct Pending {
    QString calendar;
    bool removed = false;
    // Identifies the commit that made this entry, so that push() can tell whether the item was
    // saved again during its upload.
    quint64 generation = 0;
};

// Gives a title to a calendar without a display name: "/cal/home/work/" becomes "work". An href of
// slashes only gives an empty string.
QString lastSegment(const QString& href)
{
    QString trimmed = href;
    while (trimmed.endsWith(u'/'))
        trimmed.chop(1);
    return trimmed.section(u'/', -1);
}

} // namespace

struct CalDavStore::Sync {
    CalDavAccount account;
    std::shared_ptr<PasswordSource> passwords;
    std::shared_ptr<Queue> queue = Queue::serial(QStringLiteral("calendar.sync"));
    QString statePath;

    // Guards the fields from here to lastError. It is not recursive, so nothing that locks it may
    // be called while it is held; code copies what it needs, lets go and then talks to the server.
    mutable QMutex mutex;
    QString home;
    QHash<QString, CollectionState> collections; // by collection href
    QHash<QString, Pending> outbox;              // by UID
    // Grows with each outbox entry and is compared only within one run of the program, so it is
    // not written to disk.
    quint64 generation = 0;
    State state = State::noAccount;
    QString lastError;

    // Used on `queue` only.
    std::unique_ptr<CalDavClient> client;
    // The password the client was built with; a different one from the keyring means a new client.
    QString clientPassword;
    // True while a run after a commit is waiting; set by the committing thread and cleared on the
    // queue.
    std::atomic<bool> scheduled = false;

    // Reads fields that other threads change, so the mutex must be held, as save() requires.
    QJsonObject toJson() const
    {
        QJsonObject collectionsJson;
        for (auto [href, collection] : collections.asKeyValueRange()) {
            QJsonObject items;
            for (auto [uid, known] : collection.items.asKeyValueRange())
                items.insert(
                    uid,
                    QJsonObject{{"href", known.href}, {"etag", known.etag}, {"base", QString::fromUtf8(known.base)}});
            collectionsJson.insert(
                href, QJsonObject{{"token", collection.syncToken}, {"ctag", collection.ctag}, {"items", items}});
        }
        QJsonObject outboxJson;
        for (auto [uid, pending] : outbox.asKeyValueRange())
            outboxJson.insert(uid, QJsonObject{{"calendar", pending.calendar}, {"removed", pending.removed}});
        return {{"home", home}, {"collections", collectionsJson}, {"outbox", outboxJson}};
    }

    // Runs from the constructor, before another thread can reach the fields, and so takes no lock.
    // A missing or unreadable file leaves everything empty, and the next run then fetches each
    // collection whole.
    void load()
    {
        QFile file(statePath);
        if (!file.open(QIODevice::ReadOnly))
            return;
        const QJsonObject json = QJsonDocument::fromJson(file.readAll()).object();
        home = json.value("home").toString();
        const QJsonObject collectionsJson = json.value("collections").toObject();
        for (auto it = collectionsJson.begin(); it != collectionsJson.end(); ++it) {
            const QJsonObject c = it.value().toObject();
            CollectionState collection{c.value("token").toString(), c.value("ctag").toString(), {}};
            const QJsonObject items = c.value("items").toObject();
            for (auto item = items.begin(); item != items.end(); ++item) {
                const QJsonObject k = item.value().toObject();
                collection.items.insert(item.key(), {k.value("href").toString(), k.value("etag").toString(),
                                                     k.value("base").toString().toUtf8()});
            }
            collections.insert(it.key(), std::move(collection));
        }
        const QJsonObject outboxJson = json.value("outbox").toObject();
        // Waiting changes survive a restart and get new generation numbers in the order they are
        // read.
        for (auto it = outboxJson.begin(); it != outboxJson.end(); ++it)
            outbox.insert(it.key(), {it.value().toObject().value("calendar").toString(),
                                     it.value().toObject().value("removed").toBool(), ++generation});
        // A known home means the server was reached before, so the local copy counts as usable
        // right away, ahead of the first run.
        if (!home.isEmpty())
            state = State::offline;
    }

    // Called with `mutex` held.
    void save() const
    {
        // QSaveFile writes beside the old file and replaces it in commit(), so an interrupted
        // write leaves the previous state intact.
        QSaveFile file(statePath);
        if (!file.open(QIODevice::WriteOnly) ||
            file.write(QJsonDocument(toJson()).toJson(QJsonDocument::Compact)) < 0 || !file.commit())
            qCWarning(lcCalendar) << "The calendar account's queue could not be kept:" << file.errorString();
    }
};

// The timer is started here and not in the constructor because it needs a weak pointer, which
// exists only once a shared pointer owns the store.
std::shared_ptr<CalDavStore> CalDavStore::make(const QString& folder, CalDavAccount account,
                                               std::shared_ptr<PasswordSource> passwords)
{
    std::shared_ptr<CalDavStore> store(new CalDavStore(folder, std::move(account), std::move(passwords)));
    startSynchronizing(store, afterCommitSeconds);
    return store;
}

// Each run arms the next one when it is over, so the period counts from the end of a run. The
// waiting task holds only a weak pointer: it does not keep the store alive, and the chain ends
// when the store is gone.
void CalDavStore::startSynchronizing(const std::weak_ptr<CalDavStore>& weak, double delay)
{
    auto self = weak.lock();
    if (!self)
        return;
    self->sync_->queue->after(delay, [weak] {
        if (auto store = weak.lock()) {
            (void)store->synchronize();
            startSynchronizing(weak, periodSeconds);
        }
    });
}

CalDavStore::CalDavStore(const QString& folder, CalDavAccount account, std::shared_ptr<PasswordSource> passwords)
    : EventStore(folder,
                 {{sourceIdentifier, account.user + u'@' + account.server.host(), CalendarSource::Type::calDAV, true}}),
      sync_(std::make_unique<Sync>())
{
    // Moved only now, because the base class above still reads the user and host from it for the
    // name of the source.
    sync_->account = std::move(account);
    sync_->passwords = std::move(passwords);
    sync_->statePath = folder + QStringLiteral("/sync.json");
    sync_->load();
}

// When the last reference is dropped inside a task of the queue, this already is the right thread
// and the client goes with the other members.
CalDavStore::~CalDavStore()
{
    // The client lives on the queue's thread: it goes there too.
    if (!sync_->queue->isCurrent())
        sync_->queue->sync([this] { sync_->client.reset(); });
}

// Offline counts as full access, since the local copy can be read and changes wait in the outbox.
// Being unable to reach a server never seen before, or having no account, leaves the answer open.
EventStore::AuthorizationStatus CalDavStore::authorizationStatus(EntityType) const
{
    QMutexLocker lock(&sync_->mutex);
    switch (sync_->state) {
    case State::unauthorized:
        return AuthorizationStatus::denied;
    case State::offline:
    case State::synchronized:
        return AuthorizationStatus::fullAccess;
    default:
        return AuthorizationStatus::notDetermined;
    }
}

// Answers by trying a full run and reading the state it leaves. The completion is called on the
// queue's thread, and with false if the store has gone by then.
void CalDavStore::requestFullAccess(EntityType type, AccessCompletion completion)
{
    sync_->queue->async(
        [weak = std::weak_ptr<EventStore>(shared_from_this()), type, completion = std::move(completion)] {
            auto self = std::static_pointer_cast<CalDavStore>(weak.lock());
            if (!self) {
                completion(false);
                return;
            }
            (void)self->synchronize();
            completion(self->authorizationStatus(type) == AuthorizationStatus::fullAccess);
        });
}

CalDavStore::State CalDavStore::state() const
{
    QMutexLocker lock(&sync_->mutex);
    return sync_->state;
}

QString CalDavStore::lastError() const
{
    QMutexLocker lock(&sync_->mutex);
    return sync_->lastError;
}

int CalDavStore::pendingChanges() const
{
    QMutexLocker lock(&sync_->mutex);
    return int(sync_->outbox.size());
}

// Entries are keyed by UID, so a later change replaces an earlier one: an item saved and then
// removed before the next run leaves a single removal. The outbox is on disk before this returns,
// unless writing it fails.
void CalDavStore::committed(const QString& calendarIdentifier, const QStringList& saved, const QStringList& removed)
{
    {
        QMutexLocker lock(&sync_->mutex);
        for (const QString& uid : saved)
            sync_->outbox.insert(uid, {calendarIdentifier, false, ++sync_->generation});
        for (const QString& uid : removed)
            sync_->outbox.insert(uid, {calendarIdentifier, true, ++sync_->generation});
        sync_->save();
    }
    // Only the commit that turns the flag from false to true plans a run; ten commits within half
    // a second lead to one.
    if (!sync_->scheduled.exchange(true)) {
        sync_->queue->after(afterCommitSeconds, [weak = std::weak_ptr<EventStore>(shared_from_this())] {
            if (auto self = std::static_pointer_cast<CalDavStore>(weak.lock())) {
                // Cleared before the run and not after it: a commit made while the run is busy
                // then plans another, instead of waiting for the next period.
                self->sync_->scheduled = false;
                (void)self->synchronize();
            }
        });
    }
}

// Blocks the caller until the queue has done the whole run. The steps build on each other:
// account, password, client, home, collections, pull, push. The first failure ends the run, and
// whatever is still in the outbox waits for the next one.
Result<void> CalDavStore::synchronize()
{
    Result<void> result;
    sync_->queue->sync([&] {
        Sync& s = *sync_;
        // Takes the mutex itself, so it must be called without it. With a known home the failure
        // leaves the store offline and usable; without one the server counts as unreachable. Code
        // -1 marks problems found before any request and ends as noAccount.
        const auto fail = [&](const Error& error) {
            QMutexLocker lock(&s.mutex);
            s.lastError = error.message;
            if (error.code == CalDavClient::unauthorized)
                s.state = State::unauthorized;
            else if (error.code == CalDavClient::unreachable || error.code == CalDavClient::otherOrigin ||
                     error.code == 0)
                s.state = s.home.isEmpty() ? State::unreachable : State::offline;
            else
                s.state = State::noAccount;
            qCInfo(lcCalendar) << "Calendar account not synchronised:" << error.message;
            result = error;
        };
        const CalDavAccount& account = s.account;
        if (!account.server.isValid() || account.user.isEmpty())
            return fail({QStringLiteral("No calendar account is set up."), -1});
        if (account.server.scheme() != u"https" && !CalDavClient::isLoopback(account.server))
            return fail(
                {QStringLiteral(
                     "The calendar server must be reached over https, so that the password is not sent in the clear."),
                 -1});
        // Asked for on each run, so a password changed in the keyring takes effect without a
        // restart.
        auto password = s.passwords->password(CalDavAccount::keyringService, account.keyringKey());
        if (!password)
            return fail({password.error().message, -1});
        if (!s.client || s.clientPassword != *password) {
            s.client = std::make_unique<CalDavClient>(account.server, account.user, *password);
            s.clientPassword = *password;
        }
        QString home;
        {
            QMutexLocker lock(&s.mutex);
            home = s.home;
        }
        // The two requests that find the home are made once; later runs use the kept value.
        if (home.isEmpty()) {
            auto found = s.client->calendarHome();
            if (!found)
                return fail(found.error());
            home = *found;
            QMutexLocker lock(&s.mutex);
            s.home = home;
        }
        auto collections = s.client->collections(home);
        if (!collections)
            return fail(collections.error());
        // Pulling comes first so that waiting changes are merged with the server's latest version
        // and its ETag is known. Uploads in push() then meet a failed precondition only if the
        // server changed in between.
        if (auto pulled = pull(*collections); !pulled)
            return fail(pulled.error());
        if (auto pushed = push(); !pushed)
            return fail(pushed.error());
        QMutexLocker lock(&s.mutex);
        s.state = State::synchronized;
        s.lastError.clear();
    });
    return result;
}

// Makes the calendar on the server before it exists here, so a failure leaves no local calendar
// behind. It needs a full run first, because that sets up the client and finds the home.
Result<void> CalDavStore::creating(Calendar& calendar)
{
    if (calendar.sourceIdentifier != sourceIdentifier)
        return {};
    Result<void> result;
    sync_->queue->sync([&] {
        if (auto reached = synchronize(); !reached) {
            result = reached;
            return;
        }
        QString home;
        {
            QMutexLocker lock(&sync_->mutex);
            home = sync_->home;
        }
        // The home ends in a slash, so "/cal/ann/" and a new UUID give "/cal/ann/<uuid>/".
        const QString href = home + QUuid::createUuid().toString(QUuid::WithoutBraces) + u'/';
        result = sync_->client->makeCalendar(href, calendar.title, calendar.color,
                                             calendar.allowedEntityType == EntityType::reminder);
        if (!result)
            return;
        // The href becomes the identifier, since pull() and push() use the identifier as the
        // address of the collection.
        calendar.calendarIdentifier = href;
        QMutexLocker lock(&sync_->mutex);
        // Entered at once with no items: push() notes uploaded items only for collections it finds
        // here, and pull() drops only those.
        sync_->collections.insert(href, {});
        sync_->save();
    });
    return result;
}

// Brings over each collection in turn and then removes the calendars the server no longer lists.
// An error in one collection returns before that clean-up.
Result<void> CalDavStore::pull(const QList<CalDavClient::Collection>& collections)
{
    QSet<QString> onServer;
    for (const auto& collection : collections) {
        onServer.insert(collection.href);
        Calendar calendar;
        calendar.calendarIdentifier = collection.href;
        calendar.title = collection.displayName.isEmpty() ? lastSegment(collection.href) : collection.displayName;
        calendar.color = collection.color;
        calendar.sourceIdentifier = sourceIdentifier;
        // A collection that takes only to-dos holds reminders; one that takes both kinds, or does
        // not say, holds events.
        calendar.allowedEntityType = collection.todos && !collection.events ? EntityType::reminder : EntityType::event;
        calendar.allowsContentModifications = collection.writable;
        if (auto pulled = pull(collection, calendar); !pulled)
            return pulled;
    }
    // A collection deleted on the server goes here too, with what waited for it.
    for (const QString& identifier : calendarIdentifiers()) {
        if (onServer.contains(identifier))
            continue;
        {
            QMutexLocker lock(&sync_->mutex);
            // A calendar with no entry here did not come from the server, so its absence there
            // means nothing and it stays.
            if (!sync_->collections.remove(identifier))
                continue;
            sync_->outbox.removeIf([&](const auto& pending) { return pending.value().calendar == identifier; });
            sync_->save();
        }
        drop(identifier);
    }
    return {};
}

// Finds what changed, fetches those items, merges them with waiting local changes, applies the
// result and only then stores the new token.
Result<void> CalDavStore::pull(const CalDavClient::Collection& collection, const Calendar& calendar)
{
    Sync& s = *sync_;
    const EntityType type = calendar.allowedEntityType;
    // A working copy: an error on the way returns without storing it, so the old token stays and
    // the next run asks for the same changes again.
    CollectionState state;
    {
        QMutexLocker lock(&s.mutex);
        state = s.collections.value(collection.href);
    }
    // A new title, colour or write permission has to be applied even if no item changed, so it
    // also rules out the short cuts below.
    const auto present = this->calendar(collection.href);
    const bool sameInfo = present && present->title == calendar.title && present->color == calendar.color &&
                          present->allowsContentModifications == calendar.allowsContentModifications;
    // Nothing changed on the server since the last look: one request for every collection.
    if (sameInfo && !collection.syncToken.isEmpty() && collection.syncToken == state.syncToken)
        return {};
    // Servers without sync tokens are judged by their ctag instead; an empty ctag is no proof and
    // leads to a full listing.
    if (sameInfo && collection.syncToken.isEmpty() && !collection.ctag.isEmpty() && collection.ctag == state.ctag)
        return {};

    // The server names items by href and the state holds them by UID, so this index leads back.
    QHash<QString, QString> uidByHref;
    for (auto [uid, known] : state.items.asKeyValueRange())
        uidByHref.insert(known.href, uid);
    QList<CalDavClient::Member> changed;
    QStringList removedHrefs;
    QString token = collection.syncToken;
    bool complete = false;
    if (!collection.syncToken.isEmpty()) {
        auto changes = s.client->changesSince(collection.href, state.syncToken);
        // The server no longer accepts the token, so the collection is read from the start. With
        // an empty token a second try would send the same request, and the error stands.
        if (!changes && changes.error().code == CalDavClient::invalidSyncToken && !state.syncToken.isEmpty()) {
            state.syncToken.clear();
            changes = s.client->changesSince(collection.href, {});
        }
        if (!changes)
            return changes.error();
        changed = changes->changed;
        removedHrefs = changes->removed;
        // The token that came with the changes describes the state after exactly those changes, so
        // it takes precedence over the one from the earlier listing.
        if (!changes->syncToken.isEmpty())
            token = changes->syncToken;
        // True when no token was sent, including after the retry above: the answer then lists the
        // whole collection.
        complete = state.syncToken.isEmpty();
    } else {
        auto members = s.client->members(collection.href);
        if (!members)
            return members.error();
        changed = *members;
        complete = true;
    }
    // A full listing does not mention removals, so they follow from what is absent. With a and b
    // known and a and c listed, b is removed, and c is fetched as new.
    if (complete) {
        QSet<QString> listed;
        for (const auto& member : changed)
            listed.insert(member.href);
        for (const QString& href : uidByHref.keys())
            if (!listed.contains(href))
                removedHrefs.append(href);
    }

    QStringList fetch;
    for (const auto& member : changed) {
        const QString uid = uidByHref.value(member.href);
        // Fetches an item that is unknown, has no ETag to compare or has a different one. An item
        // just uploaded from here comes back with the ETag noted by push() and is not downloaded
        // again.
        if (uid.isEmpty() || member.etag.isEmpty() || state.items.value(uid).etag != member.etag)
            fetch.append(member.href);
    }
    QList<ItemRecord> records;
    QStringList removedUids;
    ICalendarFile::TimeZones zones;
    // Asks for the items in portions: 450 hrefs go out as 200, 200 and 50.
    for (qsizetype i = 0; i < fetch.size(); i += batch) {
        auto resources = s.client->resources(collection.href, fetch.mid(i, batch));
        if (!resources)
            return resources.error();
        for (const auto& resource : *resources) {
            auto theirs = ICalendarFile::readResource(resource.data, type, zones);
            if (!theirs) {
                qCWarning(lcCalendar) << "A calendar item of the server could not be read:" << resource.href;
                continue;
            }
            const QString uid = theirs->uid;
            std::optional<Pending> pending;
            {
                QMutexLocker lock(&s.mutex);
                if (s.outbox.contains(uid))
                    pending = s.outbox.value(uid);
            }
            // Only a waiting save can be merged; for a waiting removal, or a record that is no
            // longer here, the server's version is taken.
            const auto ours = pending && !pending->removed ? record(collection.href, uid) : std::nullopt;
            if (ours) {
                ICalendarFile::TimeZones baseZones;
                // The server's text from before both edits, which lets the merge tell who changed
                // what. Without it the merge gets a null base.
                const QByteArray baseData = state.items.value(uid).base;
                const auto base =
                    baseData.isEmpty() ? std::nullopt : ICalendarFile::readResource(baseData, type, baseZones);
                // The outbox entry stays, so push() sends the merged item afterwards.
                records.append(ICalendarFile::merged(base ? &*base : nullptr, *ours, *theirs, type, zones));
            } else {
                if (pending) {
                    // Their edit is newer than the copy removed here: it stays.
                    QMutexLocker lock(&s.mutex);
                    s.outbox.remove(uid);
                }
                records.append(*theirs);
            }
            // The base is the server's own text even after a merge, because the local part of the
            // merged item has not reached the server yet.
            state.items.insert(uid, {resource.href, resource.etag, resource.data});
        }
    }
    for (const QString& href : std::as_const(removedHrefs)) {
        // An href that was never stored here has no UID, and there is nothing to remove.
        const QString uid = uidByHref.value(href);
        if (uid.isEmpty())
            continue;
        // Removed there: a change waiting here was made before this store saw the removal, so
        // the removal stands. Saved again after that, the item goes back as a new one.
        QMutexLocker lock(&s.mutex);
        s.outbox.remove(uid);
        state.items.remove(uid);
        removedUids.append(uid);
    }
    if (!sameInfo || !records.isEmpty() || !removedUids.isEmpty()) {
        // Applied before the token is stored: if the local store fails, the next run gets the same
        // changes once more.
        if (auto applied = apply(calendar, records, removedUids, zones); !applied)
            return applied;
    }
    state.syncToken = token;
    state.ctag = collection.ctag;
    QMutexLocker lock(&s.mutex);
    s.collections.insert(collection.href, std::move(state));
    s.save();
    return {};
}

// Works through a copy of the outbox, so commits can go on while requests run. An error that
// cannot be settled ends the loop; that entry and those after it stay in the outbox.
Result<void> CalDavStore::push()
{
    Sync& s = *sync_;
    QHash<QString, Pending> outbox;
    {
        QMutexLocker lock(&s.mutex);
        outbox = s.outbox;
    }
    if (outbox.isEmpty())
        return {};
    // Done with one item: forgets it unless it was saved again meanwhile, and notes what the server holds.
    const auto finish = [&](const QString& uid, const Pending& pending, const std::optional<Known>& known) {
        QMutexLocker lock(&s.mutex);
        // If the entry copied with generation 7 was saved again during its upload, the outbox now
        // holds generation 8, and that newer change stays for the next run.
        if (s.outbox.value(uid).generation == pending.generation)
            s.outbox.remove(uid);
        auto collection = s.collections.find(pending.calendar);
        if (collection == s.collections.end())
            return;
        if (known)
            collection->items.insert(uid, *known);
        else
            collection->items.remove(uid);
    };
    // Writes the state on every way out, early error returns included, so items already sent are
    // not sent again after a restart.
    const auto keep = qScopeGuard([&] {
        QMutexLocker lock(&s.mutex);
        s.save();
    });
    for (auto [uid, pending] : outbox.asKeyValueRange()) {
        const auto calendar = this->calendar(pending.calendar);
        Known known;
        {
            QMutexLocker lock(&s.mutex);
            known = s.collections.value(pending.calendar).items.value(uid);
        }
        // The calendar was dropped meanwhile, so there is no place left to send the change.
        if (!calendar) {
            finish(uid, pending, std::nullopt);
            continue;
        }
        const EntityType type = calendar->allowedEntityType;
        if (pending.removed) {
            // Made and removed here before the server heard of it, so no request is needed.
            if (known.href.isEmpty()) {
                finish(uid, pending, std::nullopt);
                continue;
            }
            auto removed = s.client->remove(known.href, known.etag);
            // An item already gone from the server is as good as deleted.
            if (removed || removed.error().code == CalDavClient::notFound) {
                finish(uid, pending, std::nullopt);
                continue;
            }
            if (removed.error().code != CalDavClient::preconditionFailed)
                return removed;
            // Changed there since this copy was read: their edit stays.
            auto theirs = s.client->resource(known.href);
            if (!theirs)
                return theirs.error();
            ICalendarFile::TimeZones zones;
            if (auto item = ICalendarFile::readResource(theirs->data, type, zones)) {
                if (auto applied = apply(*calendar, {*item}, {}, zones); !applied)
                    return applied;
            }
            // Notes their version as the known one, so the next pull finds the same ETag and does
            // not fetch it again.
            finish(uid, pending, Known{known.href, theirs->etag, theirs->data});
            continue;
        }
        auto ours = record(pending.calendar, uid);
        if (!ours) {
            // There is no local record to send, so the entry is closed and what is known of the
            // server stays as it was.
            finish(uid, pending, known.href.isEmpty() ? std::nullopt : std::optional<Known>(known));
            continue;
        }
        // A new item is named after its UID, encoded so that a slash in it cannot open a deeper
        // path: "a/b" gives "a%2Fb.ics". A known item keeps the address the server gave it.
        const QString href =
            known.href.isEmpty()
                ? pending.calendar + QString::fromLatin1(QUrl::toPercentEncoding(uid)) + QStringLiteral(".ics")
                : known.href;
        // Allows three uploads, attempts 0, 1 and 2. If the third is refused as well, the error is
        // returned and the change waits for a later run.
        for (int attempt = 0;; ++attempt) {
            const QByteArray data = ICalendarFile::writeResource(*ours, timeZones(pending.calendar));
            // An empty ETag makes this a creation that fails if the address is taken; otherwise
            // the server must still hold the known version.
            auto put = s.client->put(href, data, known.etag);
            if (put) {
                // What was just sent becomes the base for later merges. If the server returned no
                // ETag, the next listing that names one differs from it and the item is fetched.
                finish(uid, pending, Known{href, *put, data});
                break;
            }
            if (put.error().code != CalDavClient::preconditionFailed || attempt == 2)
                return put.error();
            // Someone changed it since the copy this change was made on: merge and try again.
            auto theirs = s.client->resource(href);
            if (!theirs && theirs.error().code == CalDavClient::notFound && !known.etag.isEmpty()) {
                // Removed there since the copy this change was made on: the removal stands.
                if (auto applied = apply(*calendar, {}, {uid}, {}); !applied)
                    return applied;
                finish(uid, pending, std::nullopt);
                break;
            }
            if (!theirs && theirs.error().code == CalDavClient::notFound) {
                // No ETag was held and nothing is at the address any more, so the next round tries
                // again to create the item.
                known.etag.clear();
                continue;
            }
            if (!theirs)
                return theirs.error();
            ICalendarFile::TimeZones zones;
            const auto item = ICalendarFile::readResource(theirs->data, type, zones);
            if (!item)
                return Error{QStringLiteral("The server's copy of an item could not be read: ") + href};
            ICalendarFile::TimeZones baseZones;
            // An item that was new here has no common base, and the merge then has only the two
            // versions to compare.
            const auto base =
                known.base.isEmpty() ? std::nullopt : ICalendarFile::readResource(known.base, type, baseZones);
            const ItemRecord joined = ICalendarFile::merged(base ? &*base : nullptr, *ours, *item, type, zones);
            // The merged item is stored here before it is uploaded, so both sides end up with the
            // same content once the upload succeeds.
            if (auto applied = apply(*calendar, {joined}, {}, zones); !applied)
                return applied;
            // The next round sends the ETag of the version just merged, so it succeeds unless the
            // server changed yet again; in that case this version is the base of the next merge.
            known = Known{href, theirs->etag, theirs->data};
            ours = joined;
        }
    }
    return {};
}

} // namespace platform
