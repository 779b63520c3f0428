/*
 * Opens the library's files, gives out the two contexts that read and write them, and saves those
 * contexts. The process-wide store is built in two steps, construction and then setUp(), which
 * registers its observers; the files open later, when an accessor first needs the container. Every
 * opening or reopening runs through loadStore(), which replaces the container, the store pointers,
 * the load error and the background context together, so anything kept from before a reload is out
 * of date. The saves here end in saveContext(), which reports slow and failed ones. Members are
 * used on the main queue, while work on the background context runs in its perform calls.
 */
#include "app/store/Store.h"

#include "app/store/AppGroupPaths.h"
#include "app/store/LocalStore.h"
#include "app/store/RecipeObject.h"
#include "app/store/StoreModel.h"
#include "framework/model/Settings.h"
#include "framework/services/AppLinks.h"
#include "framework/ui/Localized.h"
#include "platform/cloud/CloudContainer.h"
#include "platform/cloud/MirroringContainer.h"
#include "platform/dispatch/Queue.h"
#include "platform/log/Categories.h"
#include "platform/log/Log.h"
#include "platform/objects/Container.h"
#include "platform/objects/Context.h"
#include "platform/objects/PersistentStore.h"
#include "platform/objects/PersistentStoreCoordinator.h"

#include <QUuid>
#include <atomic>

namespace nimo {

const QString Store::didReloadNotification = QStringLiteral("Store.didReload");
const QString Store::cloudAccountAvailabilityDidChangeNotification =
    QStringLiteral("Store.CloudAccountAvailabilityDidChange");
const QString Store::sharingStatusDidChangeNotification = QStringLiteral("Store.SharingStatusDidChange");
const QString Store::changesRefusedNotification = QStringLiteral("Store.changesRefused");
const QString Store::keptChangesSentNotification = QStringLiteral("Store.keptChangesSent");
const QString Store::listeningChangedNotification = QStringLiteral("Store.listeningChanged");
const QString Store::invitationPrefix = QStringLiteral("nimo://invitation/");
const QString Store::saveIsWaitingNotification = QStringLiteral("Store.saveIsWaiting");
// Long past what a save on a local disk takes, soon enough that the user does not wonder.
double Store::saveWaitingAfter = 2.0;

namespace {

// Returns the pointer by reference, so that shared() and setShared() work on the same one; as a
// local static it is made at the first call, whatever the order in which other statics are set up.
std::shared_ptr<Store>& sharedStore()
{
    static std::shared_ptr<Store> instance;
    return instance;
}

// A save under way, told on the main queue once it has waited long and again when it is done.
class WaitingSave {
public:
    // The timer shares the state rather than the object, so it may fire after the save has ended.
    // With a limit of 2.0 s, a save of 0.5 s has set done by then, the exchange from running fails
    // and nothing is posted; a save of 5 s is still running at 2.0 s and is told.
    WaitingSave() : state_(std::make_shared<std::atomic<State>>(State::running))
    {
        platform::Queue::main().after(Store::saveWaitingAfter, [state = state_] {
            State running = State::running;
            if (state->compare_exchange_strong(running, State::told))
                tell(true);
        });
    }
    ~WaitingSave()
    {
        // Sets done and learns the earlier state in one atomic step, so false is posted only when
        // the timer got there first. It also arrives after true: the timer's block changes the
        // state and posts true in one turn of the main queue, and this block can only run after
        // that turn.
        if (state_->exchange(State::done) == State::told)
            platform::Queue::main().async([] { tell(false); });
    }
    // A copy would share the state, and the first of the two to be destroyed would report the save
    // as done.
    WaitingSave(const WaitingSave&) = delete;
    WaitingSave& operator=(const WaitingSave&) = delete;

private:
    // Moves from running to done, or from running through told to done; nothing leaves done.
    enum class State { running, told, done };
    static void tell(bool waiting)
    {
        platform::NotificationCenter::default_().post(Store::saveIsWaitingNotification, nullptr,
                                                      {{QStringLiteral("waiting"), waiting}});
    }
    std::shared_ptr<std::atomic<State>> state_;
};

void configure(platform::Context& context, const QString& author)
{
    context.setMergePolicy(platform::MergePolicy::PropertyObjectTrump);
    context.setTransactionAuthor(author);
    context.setAutomaticallyMergesChangesFromParent(true);
}

} // namespace

// The pointer is filled only once make() has returned, so nothing that setUp() runs directly may
// call shared(): it would find the pointer empty and start a second store. The reference is good
// until setShared() puts another store in place.
Store& Store::shared()
{
    auto& instance = sharedStore();
    if (!instance)
        instance = make();
    return *instance;
}

// After a null pointer, the next shared() makes a new store.
void Store::setShared(std::shared_ptr<Store> store)
{
    sharedStore() = std::move(store);
}

// setUp() cannot be part of the constructor, because weak_from_this() gives an empty pointer until
// a shared_ptr owns the store, and the observers would then never reach it.
std::shared_ptr<Store> Store::make()
{
    std::shared_ptr<Store> store(new Store());
    store->setUp();
    return store;
}

// The author name is new for each Store object, so the saves of two stores over the same files can
// be told apart.
Store::Store()
    : appTransactionAuthorName_(QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper()),
      cloud_(platform::CloudContainer::default_())
{
}

Store::~Store() = default;

void Store::setUp()
{
    std::weak_ptr<Store> weak = weak_from_this();
    // Switching sync on or off changes which files are opened and how, so the stores are reopened
    // in a new container and the screens are told.
    pantry::Settings::shared().add(std::weak_ptr<const void>(weak), pantry::Settings::iCloudSyncEnabledKey, [weak] {
        if (auto store = weak.lock())
            store->loadStore(nullptr, true);
    });
    // Comes before the account check, which makes the cloud's first connection; what that
    // connection reports about listening would otherwise be missed.
    observeListening();
    checkAccountStatus();
    accountObserver_ = platform::NotificationCenter::default_().addObserver(
        platform::CloudContainer::accountChangedNotification, cloud_.get(), [weak](const platform::Notification&) {
            // Moves to the main queue before touching the store, whichever queue the notification
            // came on.
            platform::Queue::main().async([weak] {
                if (auto store = weak.lock())
                    store->cloudAccountChanged();
            });
        });
    // "recipe:" links name recipes by title; the framework resolves them through this hook.
    pantry::Storables::recipeIdFromTitle() = [](const QString& title) -> std::optional<QString> {
        const auto recipe = RecipeObject::findTitle(title);
        return recipe ? recipe->id() : std::nullopt;
    };
}

// Later calls return the container already there, even when its files could not be opened; only
// loadStore() tries again. The first load posts no reload notification, as nothing was shown
// before it.
platform::MirroringContainer& Store::persistentContainer()
{
    if (!persistentContainer_) {
        loadStore(
            std::make_shared<platform::MirroringContainer>(QStringLiteral("Nimo"), StoreModel::synchronised(), cloud_),
            false);
        std::weak_ptr<Store> weak = weak_from_this();
        platform::Queue::main().async([weak] {
            if (auto store = weak.lock())
                store->migrateRecipeIds();
        });
    }
    return *persistentContainer_;
}

std::shared_ptr<platform::Context> Store::viewContext()
{
    return persistentContainer().viewContext();
}

std::shared_ptr<platform::Context> Store::backgroundContext()
{
    persistentContainer();
    return backgroundContext_;
}

// Reads the member instead of calling backgroundContext(), so that a library not opened yet is not
// opened just to wait for it. The empty block runs after those queued earlier. The `done` handlers
// of changeInBackground() are still to come then, as they wait for the main queue that this call
// blocks.
void Store::finishPendingWork()
{
    if (backgroundContext_)
        backgroundContext_->performAndWait([] {});
}

std::shared_ptr<platform::PersistentStore> Store::privatePersistentStore()
{
    persistentContainer();
    return privateStore_.lock();
}

// Null when the stores were loaded without mirroring, as well as when the shared file failed to
// open.
std::shared_ptr<platform::PersistentStore> Store::sharedPersistentStore()
{
    persistentContainer();
    return sharedStore_.lock();
}

std::shared_ptr<platform::PersistentStore> Store::activePersistentStore()
{
    persistentContainer();
    if (pantry::Settings::shared().iCloudContainer() == pantry::Settings::Container::shared)
        if (auto shared = sharedStore_.lock())
            return shared;
    return privateStore_.lock();
}

// Asking for the private store first makes sure a load has been tried, so loadError_ has its
// result. A salvaged file counts as open here: it leaves both a store and an error, and the store
// decides.
std::optional<QString> Store::closedReason()
{
    if (privatePersistentStore())
        return std::nullopt;
    const auto words = [](const char* key) { return pantry::localized::text(QString::fromLatin1(key)); };
    switch (loadError_ ? loadError_->code : platform::StoreError::Unreachable) {
    case platform::StoreError::InUse:
        return words("store.InUse") + QLatin1Char(' ') + words("store.InUseText");
    case platform::StoreError::ReadOnly:
        return words("store.ReadOnly");
    default:
        return words("recipe.libraryUnreachable");
    }
}

void Store::removeStores()
{
    if (!persistentContainer_)
        return;
    // The view context lets go of its objects before the stores they came from are removed.
    persistentContainer_->viewContext()->reset();
    const auto coordinator = persistentContainer_->persistentStoreCoordinator();
    for (const auto& store : coordinator->persistentStores())
        coordinator->removePersistentStore(store);
}

// The old stores are closed only when no container is given. Store pointers and error are cleared
// first, so that a failed load leaves null stores and its own reason, not those of the load
// before.
void Store::loadStore(std::shared_ptr<platform::MirroringContainer> container, bool postNotification)
{
    if (!container)
        removeStores();
    privateStore_.reset();
    sharedStore_.reset();
    loadError_.reset();
    if (!container)
        container =
            std::make_shared<platform::MirroringContainer>(QStringLiteral("Nimo"), StoreModel::synchronised(), cloud_);
    // Set before the files are opened, so that an accessor called during the load finds this
    // container and does not begin another load.
    persistentContainer_ = container;
    loadedAccount_ = cloud_->accountIdentity();
    observeMirroringEvents(*container);
    syncStack_ = 0;
    updateSyncingState();
    // hasCloudAccount_ starts out true, so a load before the first account answer mirrors whenever
    // the sync switch is on.
    const bool mirrored = hasCloudAccount_ && pantry::Settings::shared().iCloudSyncEnabled();

    // loadFiles() takes the first description as its template, which an empty list would not have.
    if (container->persistentStoreDescriptions().empty())
        qFatal("###loadStore(using:postNotification:): Failed to retrieve a persistent store description.");
    share_.reset();
    if (const auto folder = AppGroupPaths::storeFolderURL()) {
        loadFiles(container, *folder, mirrored);
    } else {
        // The library cannot be reached: no store is loaded, and the user hears why.
        loadError_ = AppGroupPaths::noStoreFolder();
        reportUnresolvedError(*loadError_);
    }

    // The contexts are set up even when no file was opened, so callers get a context in either
    // case and learn of the failure from closedReason() or from a null store.
    const auto view = container->viewContext();
    configure(*view, appTransactionAuthorName_);
    // The screens read one consistent state of the library, which moves on with every save
    // they make and every save they merge.
    // A folder that dropped since the files opened leaves the view reading the newest state
    // unpinned, which is still the library; the process goes on.
    if (const auto error = view->setQueryGenerationFromToken(platform::QueryGenerationToken::Current))
        qCWarning(lcStore).noquote()
            << "store: ###loadStore(using:postNotification:): Failed to pin viewContext to the current generation:"
            << error->description();
    backgroundContext_ = container->newBackgroundContext();
    configure(*backgroundContext_, appTransactionAuthorName_);
    observeBackgroundSaves();

    // Posted last, when stores and contexts are all in place, so that a receiver can read from
    // them at once.
    if (postNotification)
        platform::NotificationCenter::default_().post(didReloadNotification, this);
    afterLoad();
}

void Store::loadFiles(const std::shared_ptr<platform::MirroringContainer>& container, const QString& folder,
                      bool mirrored)
{
    platform::StoreDescription privateDescription = container->persistentStoreDescriptions().front();
    privateDescription.path = folder + QStringLiteral("/Larder.sqlite");
    privateDescription.historyTracking = true;
    privateDescription.remoteChangeNotifications = true;
    // Cleared so that without mirroring the file is opened as a local one, whatever the template
    // held.
    privateDescription.cloudOptions.reset();
    std::vector<platform::StoreDescription> descriptions{privateDescription};
    if (mirrored) {
        descriptions.front().cloudOptions =
            platform::CloudOptions{cloud_->containerIdentifier(), platform::CloudOptions::Private};
        // Copied after the private description is complete, so it takes over history tracking and
        // remote change notices; only configuration, path and cloud scope differ.
        platform::StoreDescription sharedDescription = descriptions.front();
        sharedDescription.configuration = QStringLiteral("Shared");
        sharedDescription.path = folder + QStringLiteral("/Shared.sqlite");
        sharedDescription.cloudOptions =
            platform::CloudOptions{cloud_->containerIdentifier(), platform::CloudOptions::Shared};
        descriptions.push_back(sharedDescription);
    }
    container->setPersistentStoreDescriptions(std::move(descriptions));

    container->loadPersistentStores([this, container](const platform::StoreDescription& description,
                                                      const std::optional<platform::StoreError>& error) {
        // Without mirroring there are no cloud options, and the store counts as the private one.
        const bool isShared =
            description.cloudOptions && description.cloudOptions->databaseScope == platform::CloudOptions::Shared;
        if (error) {
            reportUnresolvedError(*error);
            // Only a failure of the private file is kept, since the library stays usable without
            // the shared one.
            if (!isShared)
                loadError_ = error;
            // A damaged file was replaced by what could be read of it, or its damaged log kept
            // aside: the user is told, and works on with that.
            if (!error->storeLoaded())
                return;
        }
        auto store = container->persistentStoreCoordinator()->persistentStore(description.path);
        if (isShared) {
            sharedStore_ = store;
            const auto shares = container->fetchShares(store);
            if (!shares.empty())
                share_ = shares.front();
        } else {
            privateStore_ = store;
        }
    });
}

// Waits for the next turn of the main queue, so that the code that asked for the load goes on
// first. The blocks hold the store weakly, and the repair is tried only if a share was found, one
// second later.
void Store::afterLoad()
{
    std::weak_ptr<Store> weak = weak_from_this();
    platform::Queue::main().async([weak] {
        auto store = weak.lock();
        if (!store)
            return;
        store->checkShareStatus([weak](const std::optional<platform::CloudRecord>& share) {
            if (!share)
                return;
            platform::Queue::main().after(1.0, [weak] {
                if (auto store = weak.lock())
                    store->fixSharedDataIfNeeded();
            });
        });
    });
}

platform::Result<void> Store::saveContext(platform::Context& context)
{
    if (!context.hasChanges())
        return {};
    std::optional<platform::StoreError> error;
    {
        // The inner block ends the watch as soon as save() returns, before the failure is
        // reported.
        const WaitingSave watched;
        error = context.save();
    }
    if (!error)
        return {};
    reportUnresolvedError(*error);
    // Resetting also drops the objects loaded in the background context, so a batch must not go on
    // using them after a failed save. The view context keeps its changes for the caller to roll
    // back.
    if (context.concurrencyType() == platform::Context::ConcurrencyType::PrivateQueue)
        context.reset();
    return platform::Error{error->description(), error->code};
}

// Takes IDs, as objects belong to the context that loaded them. Of three IDs with one deleted
// meanwhile, `change` runs twice, followed by one save and one `done`. The block keeps its own
// hold on the context, so a reload in between does not take it away.
void Store::changeInBackground(const platform::ObjectIDList& objects, Change change,
                               std::function<void(const platform::Result<void>& saved)> done)
{
    auto background = backgroundContext();
    background->perform([background, objects, change = std::move(change), done = std::move(done)] {
        for (const platform::ObjectID& id : objects)
            if (auto object = background->existingObject(id))
                change(*background, object);
        const auto saved = saveContext(*background);
        platform::Queue::main().async([done, saved] {
            if (done)
                done(saved);
        });
    });
}

platform::Result<void> Store::saveViewContext()
{
    return saveContext(*viewContext());
}

platform::Result<void> Store::saveBackgroundContext()
{
    // Saves the context of the latest load. A block that captured its context earlier passes that
    // one to saveContext(), as changeInBackground() does.
    return saveContext(*backgroundContext());
}

} // namespace nimo
