/*
 * Finds, creates and joins the share of the recipe collection, and keeps the user's role in it up
 * to date. Work goes through two paths: findShare asks the cloud databases and remembers the
 * result in share_, and checkShareStatus turns that result into the stored role, notifications and
 * handler calls. The sharing screen, the invitation calls and the save callbacks lead back into
 * these two. shareIfNeeded later reads share_ to decide whether new objects join the collection,
 * so it depends on an earlier successful lookup.
 */
#include "app/store/Store.h"

#include "framework/model/Settings.h"
#include "platform/bundle/Bundle.h"
#include "platform/cloud/CloudContainer.h"
#include "platform/cloud/MirroringContainer.h"
#include "platform/defaults/Defaults.h"
#include "platform/dispatch/Queue.h"
#include "platform/log/Categories.h"
#include "platform/objects/ManagedObject.h"
#include "platform/objects/PersistentStore.h"

#include <QDebug>
#include <QRegularExpression>

namespace nimo {

const QString Store::shareType = QStringLiteral("recipe.nimo.Recipes");

namespace {

// Participants the owner's devices have already seen; each is raised to read-write once, so
// a permission the owner changes afterwards stands. Kept in the share (and, as devices did
// before, in this device's defaults).
const QString seenParticipantsKey = QStringLiteral("sync.share.participants-seen");
const QString seenParticipantsField = QStringLiteral("participantsSeen");

using Records = std::vector<platform::CloudRecord>;
using RecordsCompletion = std::function<void(const Records&, const std::optional<platform::CloudError>&)>;

// Joins the readable message and the numeric code, so that a log line can be matched to an error
// whatever the language of the message.
QString describe(const platform::CloudError& error)
{
    return QStringLiteral("%1 (%2)").arg(error.localizedDescription()).arg(int(error.code));
}

// The share records of the collection's zones in one database, delivered on the main queue.
void fetchCollectionShares(platform::CloudDatabase& database, RecordsCompletion completion)
{
    // Both callbacks of the zone fetch outlive this call, so they share the list through a
    // pointer: the first fills it, the second reads it.
    auto zones = std::make_shared<std::vector<platform::CloudZoneID>>();
    database.fetchAllRecordZones(
        [zones](const platform::CloudZoneID& zone, const std::optional<platform::CloudError>& error) {
            if (!error && zone.zoneName == platform::MirroringContainer::zoneName)
                zones->push_back(zone);
        },
        [&database, zones, completion](const std::optional<platform::CloudError>& error) {
            // Without a matching zone there is nothing to fetch. The completion still runs, with
            // an empty list and the error if there was one, so callers can tell "no zone" from
            // "failed".
            if (error || zones->empty()) {
                platform::Queue::main().async([completion, error] { completion({}, error); });
                return;
            }
            std::vector<platform::CloudRecordID> ids;
            // A zone-wide share has a fixed record name within its zone, so its ID can be built
            // without a query.
            for (const auto& zone : *zones)
                ids.push_back({platform::CloudRecord::zoneWideShareName, zone});
            auto records = std::make_shared<Records>();
            database.fetchRecords(
                ids,
                [records](const platform::CloudRecordID&, const std::optional<platform::CloudRecord>& record,
                          const std::optional<platform::CloudError>& itemError) {
                    if (record && !itemError)
                        records->push_back(*record);
                },
                [records, completion](const std::optional<platform::CloudError>& fetchError) {
                    // Unknown item and partial failure are answered as an empty list without an
                    // error. findShare then takes them as "no share here" and goes on, where
                    // another error would count as a failed lookup.
                    std::optional<platform::CloudError> reported = fetchError;
                    if (fetchError && (fetchError->code == platform::CloudError::UnknownItem ||
                                       fetchError->code == platform::CloudError::PartialFailure))
                        reported.reset();
                    const Records found = fetchError ? Records() : *records;
                    platform::Queue::main().async([completion, found, reported] { completion(found, reported); });
                });
        });
}

// Looks at the first record alone; an empty list or a first record that is no share gives none.
std::optional<platform::CloudRecord> firstShare(const Records& records)
{
    if (!records.empty() && records.front().isShare())
        return records.front();
    return std::nullopt;
}

// A share that names no participant for the current user counts as not owned, which
// checkShareStatus turns into the shared role.
bool isOwnedByCurrentUser(const platform::CloudRecord& share)
{
    const auto* participant = share.currentUserParticipant();
    return participant && participant->role == platform::CloudParticipant::Role::Owner;
}

// Serves both the sharing screen, through itemTitle, and the title field of a new share, so the
// two show the same text.
QString collectionTitle()
{
    return platform::Bundle::main().localizedString(QStringLiteral(".Recipes"), QStringLiteral("Recipes"));
}

} // namespace

// Changes the caller's record in place, so the share that findShare stores afterwards already
// carries the raised permissions, while the save to the server is still under way.
void Store::raiseNewParticipants(platform::CloudRecord& share)
{
    // The participants already seen are kept in the share itself, so that every device of
    // the owner knows them and a permission the owner lowered later stands on all of them.
    auto& defaults = platform::Defaults::standard();
    // The two lists are merged without duplicates. With a in the share, b in the defaults and
    // participants a, b and c, just c is raised, and the new list is a, b, c.
    QStringList seen = share.fields.value(seenParticipantsField).toStringList();
    for (const QString& user : defaults.value(seenParticipantsKey).toStringList())
        if (!seen.contains(user))
            seen << user;
    bool changed = false;
    for (auto& participant : share.participants) {
        if (participant.role == platform::CloudParticipant::Role::Owner || seen.contains(participant.userName))
            continue;
        seen << participant.userName;
        changed = true;
        participant.permission = platform::CloudParticipant::Permission::ReadWrite;
    }
    // With no new participant nothing is written, so repeated status checks cause no saves.
    if (!changed)
        return;
    share.fields.insert(seenParticipantsField, seen);
    defaults.set(seenParticipantsKey, seen);
    // Saving by changed keys sends the participants and the seen list without overwriting fields
    // this device did not touch.
    cloud_->privateCloudDatabase().modifyRecords(
        {share}, {}, platform::CloudDatabase::SavePolicy::ChangedKeys, nullptr, nullptr,
        [](const std::optional<platform::CloudError>& error) {
            if (error)
                qCInfo(lcStore).noquote()
                    << QStringLiteral("NIMO-CKShare: Error updating share: ") + error->localizedDescription();
            else
                qCInfo(lcStore).noquote()
                    << QStringLiteral("NIMO-CKShare: Successfully updated participant permissions to readWrite.");
        });
}

// Looks in the shared database first and in the private one second, so a collection the user has
// joined wins over one of their own. The completion gets a share, an error, or neither when both
// databases answered and hold none. It isn't called if the store goes away during the lookup.
void Store::findShare(int containerSetting, FindCompletion completion)
{
    persistentContainer();
    std::weak_ptr<Store> weak = weak_from_this();
    fetchCollectionShares(cloud_->sharedCloudDatabase(), [weak, containerSetting, completion](
                                                             const Records& records,
                                                             const std::optional<platform::CloudError>& sharedError) {
        auto store = weak.lock();
        if (!store)
            return;
        if (auto share = firstShare(records)) {
            store->share_ = share;
            completion(share, std::nullopt);
            return;
        }
        // When the server can't be asked and the stored role is participant, the share recorded
        // with the local shared store stands in, so sharing goes on working offline.
        if (sharedError && containerSetting == pantry::Settings::Container::shared) {
            if (auto sharedStore = store->sharedStore_.lock()) {
                const auto local = store->persistentContainer_->fetchShares(sharedStore);
                if (!local.empty()) {
                    store->share_ = local.front();
                    completion(store->share_, std::nullopt);
                    return;
                }
            }
        }
        // A failure of the shared database doesn't end the search. Its error is kept and reported
        // further down if the private database yields no share either.
        fetchCollectionShares(store->cloud_->privateCloudDatabase(),
                              [weak, containerSetting, sharedError, completion](
                                  const Records& records, const std::optional<platform::CloudError>& privateError) {
                                  auto store = weak.lock();
                                  if (!store)
                                      return;
                                  if (auto share = firstShare(records)) {
                                      // Only the owner may raise permissions, hence the test
                                      // before the record is changed and saved.
                                      if (isOwnedByCurrentUser(*share))
                                          store->raiseNewParticipants(*share);
                                      store->share_ = share;
                                      completion(share, std::nullopt);
                                  } else if (privateError) {
                                      // The same local fallback as above, for the owner and the
                                      // private store. For other roles the error is passed on, and
                                      // share_ keeps its last value.
                                      if (containerSetting == pantry::Settings::Container::owner) {
                                          if (auto privateStore = store->privateStore_.lock()) {
                                              const auto local = store->persistentContainer_->fetchShares(privateStore);
                                              if (!local.empty()) {
                                                  store->share_ = local.front();
                                                  completion(store->share_, std::nullopt);
                                                  return;
                                              }
                                          }
                                      }
                                      completion(std::nullopt, privateError);
                                  } else if (sharedError) {
                                      // The private database has no share, but the shared one
                                      // could not be read, so "not shared" is not proven.
                                      // Reporting the error keeps the role and share_ from being
                                      // reset by mistake.
                                      completion(std::nullopt, sharedError);
                                  } else {
                                      // The one place where share_ is cleared: both databases have
                                      // answered without an error and neither has a share.
                                      store->share_.reset();
                                      completion(std::nullopt, std::nullopt);
                                  }
                              });
    });
}

// Runs one check at a time. Calls that arrive meanwhile are merged: three calls during a running
// check lead to one further check, which answers the handlers of all three.
void Store::checkShareStatus(ShareHandler completion)
{
    // The handler is queued before the busy test, so a call that returns early still leaves it for
    // the next check.
    if (completion)
        checkSharingStatusHandlers_.push_back(std::move(completion));
    if (checkingShareStatus_) {
        needsCheckShareStatus_ = true;
        return;
    }
    checkingShareStatus_ = true;
    needsCheckShareStatus_ = false;
    // This check answers the handlers gathered so far. The member list is cleared explicitly
    // because a moved-from vector has no guaranteed content, and later handlers must start from an
    // empty list.
    auto handlers = std::move(checkSharingStatusHandlers_);
    checkSharingStatusHandlers_.clear();

    // With sync off no database is asked: the role becomes private at once and the handlers get no
    // share.
    if (!pantry::Settings::shared().iCloudSyncEnabled()) {
        finishShareCheck(std::nullopt, pantry::Settings::Container::private_, false, handlers);
        return;
    }
    std::weak_ptr<Store> weak = weak_from_this();
    findShare(pantry::Settings::shared().iCloudContainer(),
              [weak, handlers](const std::optional<platform::CloudRecord>& share,
                               const std::optional<platform::CloudError>& error) {
                  auto store = weak.lock();
                  if (!store)
                      return;
                  if (error) {
                      qCWarning(lcStore).noquote() << QStringLiteral("nimo = ") + describe(*error);
                      // The failed flag makes finishShareCheck ignore the private role given here,
                      // so a network error doesn't turn a participant or owner into a private
                      // user.
                      store->finishShareCheck(std::nullopt, pantry::Settings::Container::private_, true, handlers);
                      return;
                  }
                  int role = pantry::Settings::Container::private_;
                  if (share)
                      role = isOwnedByCurrentUser(*share) ? pantry::Settings::Container::owner
                                                          : pantry::Settings::Container::shared;
                  store->finishShareCheck(share, role, false, handlers);
              });
}

// Ends every check that reaches a result: stores the role, tells observers, answers the handlers
// and starts the check that was asked for meanwhile. A failed check changes no role, but its
// handlers are still called, without a share.
void Store::finishShareCheck(const std::optional<platform::CloudRecord>& share, int role, bool failed,
                             const std::vector<ShareHandler>& handlers)
{
    const int current = pantry::Settings::shared().iCloudContainer();
    if (!failed && role != current) {
        // The role is stored before the notifications go out, so observers that read the setting
        // see the new value.
        pantry::Settings::shared().setICloudContainer(role);
        auto& center = platform::NotificationCenter::default_();
        // A reload is announced when the role crosses the line to shared, in either direction.
        // From private to owner both sides of the comparison are equal, so just the status change
        // is posted.
        if ((current < pantry::Settings::Container::shared) != (role < pantry::Settings::Container::shared))
            center.post(didReloadNotification, this);
        QVariantMap info;
        if (share)
            info.insert(QStringLiteral("CKShare"), QVariant::fromValue(*share));
        center.post(sharingStatusDidChangeNotification, this, info);
    }
    for (const auto& handler : handlers)
        handler(share);
    // The flag falls after the handlers have run. A handler that asks for a new check therefore
    // queues it, and the lines below start it, instead of one check nesting inside another.
    checkingShareStatus_ = false;
    if (needsCheckShareStatus_)
        checkShareStatus();
}

// Looks up the current share before showing the sharing screen. The source view is blocked
// meanwhile, so a second tap can't open a second screen; on an error the screen isn't presented.
void Store::manageShare(const std::shared_ptr<ShareSourceView>& view,
                        std::function<void(const SharingSheet& sheet)> present)
{
    if (view) {
        if (view->isListCell())
            view->setContentAlpha(0.5);
        view->setUserInteractionEnabled(false);
    }
    std::weak_ptr<ShareSourceView> source = view;
    std::weak_ptr<Store> weak = weak_from_this();
    findShare(pantry::Settings::shared().iCloudContainer(),
              [weak, source, present](const std::optional<platform::CloudRecord>& share,
                                      const std::optional<platform::CloudError>& error) {
                  // Scheduled ahead of the store and error tests, so the view becomes usable again
                  // on those early returns too. The view is held weakly and may be gone by then.
                  platform::Queue::main().after(0.3, [source] {
                      if (auto view = source.lock()) {
                          if (view->isListCell())
                              view->setContentAlpha(1.0);
                          view->setUserInteractionEnabled(true);
                      }
                  });
                  auto store = weak.lock();
                  if (!store)
                      return;
                  if (error) {
                      qCWarning(lcStore).noquote() << QStringLiteral("Store.manageShare() ") + describe(*error);
                      return;
                  }
                  SharingSheet sheet;
                  sheet.share = share;
                  sheet.container = store->cloud_;
                  // Without a share the sheet gets a way to make one, so nothing is created in the
                  // cloud until the sheet calls prepare.
                  if (!share)
                      sheet.prepare = [weak](ShareCompletion completion) {
                          if (auto store = weak.lock())
                              store->createShare(std::move(completion));
                      };
                  sheet.delegate = std::static_pointer_cast<SharingControllerDelegate>(store);
                  sheet.sourceView = source;
                  present(sheet);
              });
}

void Store::cloudSharingControllerFailedToSaveShare(const platform::CloudError&)
{
    // The sharing screen shows the failure itself; the share stays as the last check found it.
}

QString Store::itemTitle() const
{
    return collectionTitle();
}

void Store::cloudSharingControllerDidSaveShare()
{
    // Looks the share up again, which brings share_ and the stored role in line with what was
    // saved.
    checkShareStatus();
}

void Store::cloudSharingControllerDidStopSharing()
{
    // Once the lookup finds no share in either database, share_ is cleared and the role returns to
    // private.
    checkShareStatus();
}

// Creates a share for the collection's whole zone rather than for single records. It doesn't set
// share_; that happens in the check after the sharing screen reports the save.
void Store::createShare(ShareCompletion completion)
{
    auto share = platform::CloudRecord::zoneWideShare(
        {platform::MirroringContainer::zoneName, platform::CloudZoneID::currentUser});
    share.fields.insert(platform::CloudRecord::shareTypeKey, shareType);
    share.fields.insert(platform::CloudRecord::titleKey, collectionTitle());
    // The callbacks use this copy instead of the store, so the completion can be given the
    // container even if the store has gone.
    auto cloud = cloud_;
    cloud_->privateCloudDatabase().modifyRecords(
        {share}, {}, platform::CloudDatabase::SavePolicy::AllKeys,
        [](const platform::CloudRecord&, double progress) {
            if (progress < 1.0)
                qCInfo(lcStore).noquote() << QStringLiteral("CloudKit error: Could not save record completely");
        },
        nullptr,
        [share, cloud, completion](const std::optional<platform::CloudError>& error) {
            // The objects argument stays empty in both cases because a zone-wide share isn't made
            // from a list of objects. The caller gets either the share with its container or the
            // error.
            platform::Queue::main().async([share, cloud, completion, error] {
                if (error)
                    completion(std::nullopt, std::nullopt, nullptr, error);
                else
                    completion(std::nullopt, share, cloud, std::nullopt);
            });
        });
}

// The link is the prefix followed by the token, the form that acceptInvitation takes apart again.
// An error is passed on unchanged, and the answer comes on the main queue.
void Store::makeInvitation(bool readWrite, bool singleUse,
                           std::function<void(const platform::Result<QString>& link)> completion)
{
    const auto permission = readWrite ? platform::CloudParticipant::Permission::ReadWrite
                                      : platform::CloudParticipant::Permission::ReadOnly;
    cloud_->createInvitation(platform::MirroringContainer::zoneName, permission, singleUse,
                             [completion](const platform::Result<QString>& token) {
                                 const platform::Result<QString> link =
                                     token ? platform::Result<QString>(invitationPrefix + *token)
                                           : platform::Result<QString>(token.error());
                                 platform::Queue::main().async([completion, link] { completion(link); });
                             });
}

void Store::acceptInvitation(const QString& link,
                             std::function<void(const platform::Result<void>& accepted)> completion)
{
    // A link without the prefix gives an empty token, which the pattern below refuses, so both
    // kinds of malformed link end in the same error. The pattern asks for 32 to 128 lowercase
    // hexadecimal digits.
    const QString token = link.startsWith(invitationPrefix) ? link.mid(invitationPrefix.size()) : QString();
    static const QRegularExpression wellFormed(QStringLiteral("^[0-9a-f]{32,128}$"));
    if (!wellFormed.match(token).hasMatch()) {
        // Answered through the queue rather than directly, so the completion runs after this
        // method has returned, as it does for a well-formed link.
        platform::Queue::main().async([completion] {
            completion(platform::Error{QStringLiteral("This is no invitation link"), 0});
        });
        return;
    }
    std::weak_ptr<Store> weak = weak_from_this();
    persistentContainer().acceptShareInvitation(
        token, [weak, completion](const std::optional<platform::CloudError>& error) {
            platform::Queue::main().async([weak, completion, error] {
                // The status check starts after a failure as well. The completion doesn't wait for
                // its result, so the new role may not be stored yet when the caller hears of the
                // acceptance.
                if (auto store = weak.lock())
                    store->checkShareStatus();
                if (error)
                    completion(platform::Error{error->localizedDescription(), int(error->code)});
                else
                    completion({});
            });
        });
}

void Store::shareIfNeeded(const std::shared_ptr<platform::ManagedObject>& object)
{
    shareIfNeeded(object, nullptr);
}

// Holds when a share is known and the active store is the shared one, the participant's case. An
// owner's objects live in the private store and aren't added one by one.
bool Store::sharesNewObjects()
{
    const auto shared = sharedStore_.lock();
    return share_ && shared && activePersistentStore() == shared;
}

// A null object is ignored, and the completion isn't called for it.
void Store::shareIfNeeded(const std::shared_ptr<platform::ManagedObject>& object, ShareCompletion completion)
{
    if (object)
        shareIfNeeded(platform::ObjectIDList{object->objectID()}, std::move(completion));
}

void Store::shareIfNeeded(const platform::ObjectIDList& objects, ShareCompletion completion)
{
    // Returns without calling the completion when the list is empty or new objects aren't to be
    // shared.
    if (objects.isEmpty() || !sharesNewObjects())
        return;
    persistentContainer_->share(objects, share_,
                                [completion](const std::optional<platform::ObjectIDList>& objects,
                                             const std::optional<platform::CloudRecord>& share,
                                             std::shared_ptr<platform::CloudContainer> container,
                                             const std::optional<platform::CloudError>& error) {
                                    // Without a completion the result, errors included, is dropped
                                    // here.
                                    if (!completion)
                                        return;
                                    platform::Queue::main().async([completion, objects, share, container, error] {
                                        completion(objects, share, container, error);
                                    });
                                });
}

} // namespace nimo
