#include "app/store/Store.h"

#include "framework/model/Settings.h"
#include "platform/bundle/Bundle.h"
#include "platform/cloud/CloudContainer.h"
#include "platform/cloud/MirroringContainer.h"
#include "platform/dispatch/Queue.h"
#include "platform/log/Categories.h"
#include "platform/objects/Context.h"

#include <chrono>
#include <condition_variable>
#include <mutex>

namespace nimo {

double Store::accountCheckTimeout = 3.0;

namespace {

// The answer of one account check, shared with the cloud queue that gives it.
struct AccountAnswer {
    std::mutex mutex;
    std::condition_variable arrived;
    std::optional<platform::CloudAccountStatus> status;
    std::optional<platform::CloudError> error;
    bool abandoned = false;
};

} // namespace

void Store::setHasCloudAccount(bool value)
{
    if (value == hasCloudAccount_)
        return;
    hasCloudAccount_ = value;
    std::weak_ptr<Store> weak = weak_from_this();
    platform::Queue::main().async([weak] {
        if (auto store = weak.lock())
            platform::NotificationCenter::default_().post(cloudAccountAvailabilityDidChangeNotification, store.get());
    });
}

void Store::setAccountStatusAvailable(std::function<void()> callback)
{
    accountStatusAvailable_ = std::move(callback);
    if (didFirstCheck_ && accountStatusAvailable_) {
        auto run = std::move(accountStatusAvailable_);
        accountStatusAvailable_ = nullptr;
        run();
    }
}

namespace {

// What an answer says about the account: known to be there, known to be gone, or not known
// now (the cloud is out of reach), which keeps what was known before, so that an unreachable
// server never looks like a signed-out account. A server that turns the account away for the
// connections it holds elsewhere took its login: it is there, and syncs once one is free.
bool availability(platform::CloudAccountStatus status, const std::optional<platform::CloudError>& error, bool before)
{
    switch (status) {
    case platform::CloudAccountStatus::Available:
        return true;
    case platform::CloudAccountStatus::NoAccount:
    case platform::CloudAccountStatus::Restricted:
        return false;
    default:
        return before || (error && error->code == platform::CloudError::RequestRateLimited);
    }
}

// The recipes whose objects the server did not take, by title in quotes as the user knows
// them: a picture stands for its recipe; a recipe gone here, by the title its record had.
QString recipeNames(const QVariantMap& refusal, Store& store)
{
    using platform::MirroringContainer;
    QStringList titles;
    for (const QString& title : refusal.value(MirroringContainer::titlesKey).toStringList())
        titles << QStringLiteral("“%1”").arg(title);
    for (const platform::ObjectID& id : refusal.value(MirroringContainer::objectsKey).value<platform::ObjectIDList>()) {
        auto object = store.viewContext()->existingObject(id);
        if (object && object->entityName() == QLatin1String("RecipeImageObject"))
            object = object->toOne(QStringLiteral("recipe"));
        if (object && object->entityName() == QLatin1String("RecipeObject"))
            titles << QStringLiteral("“%1”").arg(object->string(QStringLiteral("title")).value_or(QString()));
    }
    titles.removeDuplicates();
    return titles.join(QStringLiteral(", "));
}

// What the user is told of a sync the server ended, of pictures that did not come down, and of
// changes the server did not take: a read-only share, the server's own reason for undoing them, what never fits, that
// they stay on this desktop until the server takes them (beyond the account's limits, a
// recipe or picture too large for a slow line, or a server that answered what no server
// would), that the server's answer to them was lost, or that a deletion here took along changes
// made elsewhere.
QString refusalMessage(const QVariantMap& refusal, Store& store)
{
    using platform::CloudError;
    using platform::MirroringContainer;
    const auto text = [](const char* key, const char* english) {
        return platform::Bundle::main().localizedString(QString::fromLatin1(key), QString::fromUtf8(english));
    };
    const QString reason = refusal.value(MirroringContainer::reasonKey).toString();
    const int code = refusal.value(MirroringContainer::codeKey).toInt();
    QString names = recipeNames(refusal, store);
    if (names.isEmpty())
        names = text("sync.someChanges", "Some changes");
    // A sync the server ended, with no change of its own to name.
    if (refusal.value(MirroringContainer::incomingKey).toBool() &&
        refusal.value(MirroringContainer::countKey).toInt() == 0)
        return text("sync.stopped", "The sync with the sync server stopped before it finished (%1). Nothing is lost: "
                                    "Nimo tries again with the next sync.")
            .arg(reason);
    if (refusal.value(MirroringContainer::incomingKey).toBool())
        return text("sync.pictureNotFetched", "The picture of %1 could not come from the sync server (%2). The recipe "
                                              "is here without it, and Nimo fetches it again by itself.")
            .arg(names, reason);
    if (!refusal.value(MirroringContainer::undoneKey).toBool()) {
        if (code == CloudError::ServerRecordChanged)
            return text("sync.deletedOverChanges", "%1 was deleted here after another desktop changed it: those "
                                                   "changes are gone with it.")
                .arg(names);
        if (code == CloudError::LimitExceeded)
            return text("sync.refusedTooLarge", "The sync server refused %1 (%2). The change stays on this desktop "
                                                "only: make it smaller to sync it.")
                .arg(names, reason);
        if (code == CloudError::InternalError)
            return text("sync.refusedWrongAnswer", "%1 did not reach the sync server: it answered as no sync server "
                                                   "would (%2). The change stays on this desktop, and Nimo sends it "
                                                   "again with the next sync.")
                .arg(names, reason);
        if (code == CloudError::ServerResponseLost)
            return text("sync.answerLost", "%1 went to the sync server, but its answer was lost on the way back (%2): "
                                           "the server may hold the change or not. The change stays on this desktop; "
                                           "Nimo sends it again a few times, and then with your next change.")
                .arg(names, reason);
        if (code == CloudError::NetworkFailure)
            return text("sync.refusedSlow", "%1 could not reach the sync server (%2). The change stays on this "
                                            "desktop, and Nimo sends it again by itself.")
                .arg(names, reason);
        return text("sync.refusedKept", "The sync server takes no more from your account (%1). Your changes stay on "
                                        "this desktop until it takes them: Nimo sends them again by itself.")
            .arg(reason);
    }
    if (refusal.value(MirroringContainer::sharedKey).toBool() && code == CloudError::PermissionFailure)
        return text("sync.refused", "You can read this shared collection but not change it: your changes were undone.");
    return text("sync.refusedByServer", "The sync server did not take your changes, so they were undone (%1).")
        .arg(reason);
}

// What the user is told when changes made on other desktops stop coming at once, and when they
// come at once again.
QString listeningMessage(const QVariantMap& note, Store&)
{
    const auto text = [](const char* key, const char* english) {
        return platform::Bundle::main().localizedString(QString::fromLatin1(key), QString::fromUtf8(english));
    };
    if (!note.contains(platform::CloudContainer::reasonKey))
        return text("sync.listeningAgain", "Changes made on your other desktops reach this one at once again.");
    return text("sync.notListening", "Changes made on your other desktops no longer reach this one at once: the sync "
                                     "server cut the connection that waits for them (%1). Nimo connects it again by "
                                     "itself; until then they come when this desktop syncs its own changes.")
        .arg(note.value(platform::CloudContainer::reasonKey).toString());
}

// Passes a notification of the cloud on, from the thread that posts it to the main queue, as one
// of the store with its count and a text for the user, made there: it names the store's
// objects.
platform::NotificationCenter::Token relay(const QString& name, const void* sender, const QString& storeName,
                                          std::weak_ptr<Store> weak,
                                          std::function<QString(const QVariantMap&, Store&)> messageOf)
{
    return platform::NotificationCenter::default_().addObserver(
        name, sender, [weak, storeName, messageOf](const platform::Notification& note) {
            const QVariantMap userInfo = note.userInfo;
            platform::Queue::main().async([weak, storeName, messageOf, userInfo] {
                if (auto store = weak.lock())
                    platform::NotificationCenter::default_().post(
                        storeName, store.get(),
                        {{QStringLiteral("count"), userInfo.value(platform::MirroringContainer::countKey).toInt()},
                         {QStringLiteral("message"), messageOf(userInfo, *store)}});
            });
        });
}

} // namespace

void Store::checkAccountStatus()
{
    auto answer = std::make_shared<AccountAnswer>();
    std::weak_ptr<Store> weak = weak_from_this();
    cloud_->accountStatus(
        [answer, weak](platform::CloudAccountStatus status, const std::optional<platform::CloudError>& error) {
            std::lock_guard lock(answer->mutex);
            answer->status = error && status == platform::CloudAccountStatus::Available
                                 ? platform::CloudAccountStatus::CouldNotDetermine
                                 : status;
            answer->error = error;
            answer->arrived.notify_all();
            // The caller stopped waiting: the answer is news, as an account change would be.
            if (answer->abandoned)
                platform::Queue::main().async([weak, status = *answer->status, error] {
                    if (auto store = weak.lock())
                        store->applyAccountStatus(status, error);
                });
        });
    platform::CloudAccountStatus status = platform::CloudAccountStatus::CouldNotDetermine;
    {
        std::unique_lock lock(answer->mutex);
        const auto limit = std::chrono::duration<double>(accountCheckTimeout);
        if (answer->arrived.wait_for(lock, limit, [&] { return answer->status.has_value(); })) {
            status = *answer->status;
            accountError_ = answer->error;
        } else {
            answer->abandoned = true;
            accountError_.reset();
            qCWarning(lcStore).noquote() << QStringLiteral(
                "NIMO-ERROR: the cloud account could not be determined in time");
        }
    }
    const bool available = availability(status, accountError_, hasCloudAccount_);
    accountStatus_ = status;
    setHasCloudAccount(available);
    platform::Queue::main().async([weak, available] {
        auto store = weak.lock();
        if (!store)
            return;
        store->setHasCloudAccount(available);
        if (!store->didFirstCheck_) {
            auto run = std::move(store->accountStatusAvailable_);
            store->accountStatusAvailable_ = nullptr;
            store->didFirstCheck_ = true;
            if (run)
                run();
        }
    });
}

void Store::cloudAccountChanged()
{
    // The check runs on the cloud's queue and reports back; the main queue never waits on it.
    std::weak_ptr<Store> weak = weak_from_this();
    cloud_->accountStatus(
        [weak](platform::CloudAccountStatus status, const std::optional<platform::CloudError>& error) {
            platform::Queue::main().async([weak, status, error] {
                if (auto store = weak.lock())
                    store->applyAccountStatus(status, error);
            });
        });
}

void Store::applyAccountStatus(platform::CloudAccountStatus status, const std::optional<platform::CloudError>& error)
{
    const bool before = hasCloudAccount_;
    const auto codeOf = [](const std::optional<platform::CloudError>& e) { return e ? int(e->code) : 0; };
    const bool statusChanged = status != accountStatus_ || codeOf(error) != codeOf(accountError_);
    accountStatus_ = status;
    accountError_ = error;
    setHasCloudAccount(availability(status, error, before));
    // Another account has a mirror of its own: the stores are loaded again for it.
    if (before != hasCloudAccount_ || (persistentContainer_ && cloud_->accountIdentity() != loadedAccount_))
        loadStore(nullptr, true);
    // Reachable or not, and why: what the sync settings show changes. A change of the account's
    // availability has told them already.
    if (statusChanged && before == hasCloudAccount_)
        platform::NotificationCenter::default_().post(cloudAccountAvailabilityDidChangeNotification, this);
}

void Store::observeListening()
{
    listeningListener_ = relay(platform::CloudContainer::listeningChangedNotification, cloud_.get(),
                               listeningChangedNotification, weak_from_this(), listeningMessage);
}

void Store::observeMirroringEvents(platform::MirroringContainer& container)
{
    eventListener_.reset();
    refusedListener_.reset();
    sentListener_.reset();
    if (!hasCloudAccount_ || !pantry::Settings::shared().iCloudSyncEnabled())
        return;
    const int token = ++eventToken_;
    std::weak_ptr<Store> weak = weak_from_this();
    // Events come on the cloud's queue; the counter and the indicator are main-queue state.
    eventListener_ = platform::NotificationCenter::default_().addObserver(
        platform::MirroringContainer::eventChangedNotification, &container,
        [weak, token](const platform::Notification& note) {
            const QVariant value = note.userInfo.value(platform::MirroringContainer::eventKey);
            if (!value.canConvert<platform::MirroringEvent>())
                return;
            const auto event = value.value<platform::MirroringEvent>();
            platform::Queue::main().async([weak, token, event] {
                if (auto store = weak.lock())
                    store->handleCloudKitEvent(event, token);
            });
        });
    refusedListener_ = relay(platform::MirroringContainer::changesRefusedNotification, &container,
                             changesRefusedNotification, weak, refusalMessage);
    sentListener_ = relay(platform::MirroringContainer::keptChangesSentNotification, &container,
                          keptChangesSentNotification, weak, [](const QVariantMap&, Store&) {
                              return platform::Bundle::main().localizedString(
                                  QStringLiteral("sync.keptSent"),
                                  QStringLiteral("The changes that stayed on this desktop have now reached the "
                                                 "sync server."));
                          });
}

void Store::handleCloudKitEvent(const platform::MirroringEvent& event, int token)
{
    if (!hasCloudAccount_ || !pantry::Settings::shared().iCloudSyncEnabled()) {
        syncStack_ = 0;
        updateSyncingState();
        return;
    }
    if (token != eventToken_)
        return;
    if (event.error && event.error->code != platform::CloudError::PartialFailure) {
        qCWarning(lcStore).noquote() << QStringLiteral("NIMO-ERROR: ") + event.error->localizedDescription();
        std::weak_ptr<Store> weak = weak_from_this();
        platform::Queue::main().async([weak] {
            if (auto store = weak.lock()) {
                store->fixError_ = true;
                store->fixSharedDataIfNeeded();
            }
        });
    }
    syncStack_ += event.endDate ? -1 : 1;
    updateSyncingState();
}

void Store::setIsSyncing(bool value)
{
    if (value == isSyncing_)
        return;
    isSyncing_ = value;
    std::weak_ptr<Store> weak = weak_from_this();
    platform::Queue::main().async([weak] {
        if (auto store = weak.lock(); store && store->syncingStateChangedHandler_)
            store->syncingStateChangedHandler_();
    });
}

void Store::updateSyncingState()
{
    if (syncStack_ >= 1 && !isSyncing_) {
        setIsSyncing(true);
    } else if (syncStack_ <= 0 && isSyncing_) {
        auto store = shared_from_this();
        platform::Queue::main().after(1.0, [store] {
            if (store->syncStack_ == 0 && store->isSyncing_)
                store->setIsSyncing(false);
        });
    }
}

} // namespace nimo
