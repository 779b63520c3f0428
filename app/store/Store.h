#pragma once

#include "app/store/SharingController.h"
#include "platform/cloud/CloudTypes.h"
#include "platform/notifications/NotificationCenter.h"
#include "platform/objects/ObjectID.h"
#include "platform/objects/StoreError.h"
#include "platform/result/Result.h"

#include <QString>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace platform {
class CloudContainer;
class MirroringContainer;
class Context;
class ManagedObject;
class PersistentStore;
} // namespace platform

namespace nimo {

// The synchronised store: the recipe collection, feed subscriptions and bookmarks in a
// private store ("Larder.sqlite") and, while an account is signed in and sync is on, the
// collection shared with the user ("Shared.sqlite"). Used on the main queue; its background
// context only through perform calls. The app and the share extension each run one over
// the same files.
class Store : public std::enable_shared_from_this<Store>, public SharingControllerDelegate {
public:
    static const QString didReloadNotification;                         // "Store.didReload"
    static const QString cloudAccountAvailabilityDidChangeNotification; // "Store.CloudAccountAvailabilityDidChange"
    static const QString sharingStatusDidChangeNotification;            // "Store.SharingStatusDidChange"
    // The cloud did not take changes of this device: they were undone (a read-only share, or
    // another refusal of the server), or stay on this device only (beyond the account's
    // limits, until they are sent with a later sync); userInfo "count" and "message", a text
    // for the user.
    static const QString changesRefusedNotification; // "Store.changesRefused"
    // Changes that stayed on this device beyond the account's limits went after all; userInfo
    // "count" and "message", a text for the user.
    static const QString keptChangesSentNotification; // "Store.keptChangesSent"
    // Changes made on other desktops no longer come at once, as the sync server cut its answer
    // to the desktop's listening for them, or they come at once again; userInfo "message", a
    // text for the user.
    static const QString listeningChangedNotification; // "Store.listeningChanged"
    // A save has waited this long for the store's files (a network folder that stopped
    // answering): posted on the main queue with userInfo "waiting" true, then with false once
    // that save is done.
    static const QString saveIsWaitingNotification; // "Store.saveIsWaiting"
    static double saveWaitingAfter;                 // seconds
    // The start of invitation links, which carry a token the sync server checks.
    static const QString invitationPrefix; // "nimo://invitation/"
    // The share type of the collection's share.
    static const QString shareType; // "recipe.nimo.Recipes"

    // How long the account check at start waits for the cloud before it goes on with what
    // it knew; a later answer is taken as an account change.
    static double accountCheckTimeout;

    using ShareHandler = std::function<void(const std::optional<platform::CloudRecord>& share)>;
    using ShareCompletion = std::function<void(
        const std::optional<platform::ObjectIDList>& objects, const std::optional<platform::CloudRecord>& share,
        std::shared_ptr<platform::CloudContainer> container, const std::optional<platform::CloudError>& error)>;
    // What the sharing screen shows: the collection's share, or, without one, how to make it.
    struct SharingSheet {
        std::optional<platform::CloudRecord> share;
        std::shared_ptr<platform::CloudContainer> container;
        // Makes the share when there is none; the completion runs on the main queue.
        std::function<void(ShareCompletion completion)> prepare;
        // Private shares whose participants may be given read-write access.
        int availablePermissions = AllowPrivate | AllowReadWrite;
        // Told when the share is saved or stopped: the store.
        std::weak_ptr<SharingControllerDelegate> delegate;
        // Where the screen is anchored (no arrow), when the user tapped a view.
        std::weak_ptr<ShareSourceView> sourceView;
    };

    // The process's store, made on first use. Tests may put another in its place.
    static Store& shared();
    static void setShared(std::shared_ptr<Store> store);
    // A new store, set up and observing the sync switch.
    static std::shared_ptr<Store> make();

    ~Store();
    Store(const Store&) = delete;
    Store& operator=(const Store&) = delete;

    // The container, made and loaded on first use.
    platform::MirroringContainer& persistentContainer();
    const std::shared_ptr<platform::CloudContainer>& cloudContainer() const { return cloud_; }
    std::shared_ptr<platform::Context> viewContext();
    // One batch context per load; the same one until the next load.
    std::shared_ptr<platform::Context> backgroundContext();
    // Waits until the work handed to the background context so far, the saves among it, has
    // run: its queue ends with the program, and what is still waiting there would be lost.
    // Main queue.
    void finishPendingWork();

    std::shared_ptr<platform::PersistentStore> privatePersistentStore();
    std::shared_ptr<platform::PersistentStore> sharedPersistentStore();
    // The shared store while the user takes part in someone else's collection and it is
    // loaded, else the private store. Null when the private store could not be opened.
    std::shared_ptr<platform::PersistentStore> activePersistentStore();
    // Why the private store could not be opened at the last load, or that its file was
    // damaged and replaced by what could be read of it (code Salvaged, the store is loaded);
    // none when it opened as it was.
    const std::optional<platform::StoreError>& loadError() const { return loadError_; }
    // Why nothing can be saved into the library, in the user's words, while the private store
    // could not be opened: another program holds it, it cannot be written, or it cannot be
    // reached. None while it is open.
    std::optional<QString> closedReason();

    // (Re)opens the stores: in the given container, or in a new one when none is given.
    void loadStore(std::shared_ptr<platform::MirroringContainer> container, bool postNotification);
    void removeStores();

    // Each saves when there are changes and returns the failure (its code a
    // platform::StoreError::Code), which is also logged. A failed save leaves the view
    // context's changes in place: the caller tells the user and rolls back.
    [[nodiscard]] platform::Result<void> saveViewContext();
    // Only from inside a perform call of the background context.
    [[nodiscard]] platform::Result<void> saveBackgroundContext();

    // Changes saved objects of the store on the background context and saves them there, so that
    // the window goes on while the store's folder is slow to answer (a save that waits long says
    // so, see saveIsWaitingNotification); the view context shows the change once it is stored.
    // `change` runs on the background queue for each object that is still there; `done` on the
    // main queue with how the save ended.
    using Change =
        std::function<void(platform::Context& context, const std::shared_ptr<platform::ManagedObject>& object)>;
    void changeInBackground(const platform::ObjectIDList& objects, Change change,
                            std::function<void(const platform::Result<void>& saved)> done);

    // Saves a context of either store on its own queue when it has changes; a failure is
    // logged and returned. A background context then drops its unsaved changes, so that
    // the next batch does not fail on them again.
    [[nodiscard]] static platform::Result<void> saveContext(platform::Context& context);

    const QString& appTransactionAuthorName() const { return appTransactionAuthorName_; }

    // Records every save of the background context in the app group's defaults for the app
    // to merge (set by the share extension before it saves). Follows the background context
    // across reloads.
    bool postsContextDidChangeToUserDefaults() const { return postsContextDidChangeToUserDefaults_; }
    void setPostsContextDidChangeToUserDefaults(bool value);
    // Brings the share extension's recorded saves into the view context.
    void mergeExtensionSaves();
    // From now on brings them in as soon as another process commits to the store files (the
    // running app, while the share program saves).
    void mergeExtensionSavesOnRemoteChange();

    // Gives every recipe of the active store that has no id one, once per process kind.
    void migrateRecipeIds();

    // Cloud account and sync state.
    bool hasCloudAccount() const { return hasCloudAccount_; }
    // The last answer about the account; temporarily unavailable while its server cannot be
    // reached, which keeps hasCloudAccount() as it was.
    platform::CloudAccountStatus accountStatus() const { return accountStatus_; }
    // Why the last answer was not that the account is available, when there was a reason.
    const std::optional<platform::CloudError>& accountError() const { return accountError_; }
    bool didFirstCheck() const { return didFirstCheck_; }
    // Run once after the first account check; at once when that is done already.
    void setAccountStatusAvailable(std::function<void()> callback);
    // Asks the cloud whether an account is signed in and waits, at most
    // accountCheckTimeout, for the answer.
    void checkAccountStatus();
    // An account change: checked off the main queue, applied on it (reloading the stores
    // when the account came or went).
    void cloudAccountChanged();
    bool isSyncing() const { return isSyncing_; }
    // Told on the main queue whenever isSyncing changes.
    void setSyncingStateChangedHandler(std::function<void()> handler)
    {
        syncingStateChangedHandler_ = std::move(handler);
    }

    // Collection sharing. All on the main queue.
    const std::optional<platform::CloudRecord>& share() const { return share_; }
    // Finds the share, records the user's role and tells the app when it changed; checks
    // asked for while one runs are answered by one more run.
    void checkShareStatus(ShareHandler completion = nullptr);
    // Finds the share and hands the sharing screen what it shows; failures are logged and
    // show nothing. The tapped view, when given, is held weakly: it does not answer taps
    // (and a list row is dimmed) until 0.3 s after the share was found.
    void manageShare(const std::shared_ptr<ShareSourceView>& view,
                     std::function<void(const SharingSheet& sheet)> present);
    void createShare(ShareCompletion completion);
    // An invitation link to the collection's share, for the owner; the completion runs on
    // the main queue with the link or why there is none.
    void makeInvitation(bool readWrite, bool singleUse,
                        std::function<void(const platform::Result<QString>& link)> completion);
    // Accepts the share of an invitation link through the server, then checks the share's
    // status; the completion runs on the main queue.
    void acceptInvitation(const QString& link, std::function<void(const platform::Result<void>& accepted)> completion);
    // The sharing screen's reports: a saved or stopped share is checked again.
    void cloudSharingControllerFailedToSaveShare(const platform::CloudError& error) override;
    QString itemTitle() const override;
    void cloudSharingControllerDidSaveShare() override;
    void cloudSharingControllerDidStopSharing() override;
    // Whether newly made objects go to the collection's share: the shared store is active.
    bool sharesNewObjects();
    // Hands a newly made object to the collection's share while the shared store is active.
    void shareIfNeeded(const std::shared_ptr<platform::ManagedObject>& object);
    void shareIfNeeded(const std::shared_ptr<platform::ManagedObject>& object, ShareCompletion completion);
    // The same for saved objects by ID, which need not be loaded for it.
    void shareIfNeeded(const platform::ObjectIDList& objects, ShareCompletion completion = nullptr);

    // Puts objects of the shared store that no share holds back into the share, once per
    // process and only after a mirroring error.
    void fixSharedDataIfNeeded();
    bool needsFix() const { return needsFix_; }
    bool fixError() const { return fixError_; }

private:
    using FindCompletion = std::function<void(const std::optional<platform::CloudRecord>& share,
                                              const std::optional<platform::CloudError>& error)>;

    Store();
    void setUp();
    void observeBackgroundSaves();
    void setHasCloudAccount(bool value);
    void applyAccountStatus(platform::CloudAccountStatus status, const std::optional<platform::CloudError>& error);
    // Told from the cloud's first connection on, which the first account check makes.
    void observeListening();
    void observeMirroringEvents(platform::MirroringContainer& container);
    void handleCloudKitEvent(const platform::MirroringEvent& event, int token);
    void setIsSyncing(bool value);
    void updateSyncingState();
    void findShare(int containerSetting, FindCompletion completion);
    void raiseNewParticipants(platform::CloudRecord& share);
    void finishShareCheck(const std::optional<platform::CloudRecord>& share, int role, bool failed,
                          const std::vector<ShareHandler>& handlers);
    void afterLoad();
    // Opens the store files in the folder into the container, the shared one too when mirrored.
    void loadFiles(const std::shared_ptr<platform::MirroringContainer>& container, const QString& folder,
                   bool mirrored);
    void collectUnsharedObjects(platform::Context& context, const std::shared_ptr<platform::PersistentStore>& store);
    void shareUnsharedObjects(platform::ObjectIDList objects);

    std::optional<platform::StoreError> loadError_;
    // The account the stores were last loaded for.
    QString loadedAccount_;
    std::weak_ptr<platform::PersistentStore> privateStore_;
    std::weak_ptr<platform::PersistentStore> sharedStore_;
    const QString appTransactionAuthorName_;
    std::shared_ptr<platform::Context> backgroundContext_;
    std::shared_ptr<platform::CloudContainer> cloud_;
    std::shared_ptr<platform::MirroringContainer> persistentContainer_;

    std::optional<platform::CloudRecord> share_;
    bool needsCheckShareStatus_ = false;
    bool checkingShareStatus_ = false;
    std::vector<ShareHandler> checkSharingStatusHandlers_;

    bool hasCloudAccount_ = true;
    platform::CloudAccountStatus accountStatus_ = platform::CloudAccountStatus::CouldNotDetermine;
    std::optional<platform::CloudError> accountError_;
    std::function<void()> accountStatusAvailable_;
    bool didFirstCheck_ = false;
    platform::NotificationCenter::Token accountObserver_;
    platform::NotificationCenter::Token eventListener_;
    platform::NotificationCenter::Token refusedListener_;
    platform::NotificationCenter::Token sentListener_;
    platform::NotificationCenter::Token listeningListener_;
    int eventToken_ = 0;
    int syncStack_ = 0;
    std::function<void()> syncingStateChangedHandler_;
    bool isSyncing_ = false;
    bool fixError_ = false;
    bool needsFix_ = true;
    bool postsContextDidChangeToUserDefaults_ = false;
    platform::NotificationCenter::Token backgroundSaveObserver_;
    platform::NotificationCenter::Token remoteChangeObserver_;
};

} // namespace nimo
