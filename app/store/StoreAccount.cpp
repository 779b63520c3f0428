#include "app/store/Store.h"

#include "framework/model/Settings.h"
#include "platform/cloud/CloudContainer.h"
#include "platform/cloud/MirroringContainer.h"
#include "platform/dispatch/Queue.h"
#include "platform/log/Categories.h"

#include <chrono>
#include <condition_variable>
#include <mutex>

namespace nimo {

double Store::accountCheckTimeout = 10.0;

namespace {

// The answer of one account check, shared with the cloud queue that gives it.
struct AccountAnswer {
    std::mutex mutex;
    std::condition_variable arrived;
    std::optional<bool> available;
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

void Store::checkAccountStatus()
{
    auto answer = std::make_shared<AccountAnswer>();
    cloud_->accountStatus([answer](platform::CloudAccountStatus status, const std::optional<platform::CloudError>& error) {
        std::lock_guard lock(answer->mutex);
        answer->available = !error && status == platform::CloudAccountStatus::Available;
        answer->arrived.notify_all();
    });
    bool available = false;
    {
        std::unique_lock lock(answer->mutex);
        const auto limit = std::chrono::duration<double>(accountCheckTimeout);
        if (answer->arrived.wait_for(lock, limit, [&] { return answer->available.has_value(); }))
            available = *answer->available;
        else
            qCWarning(lcStore).noquote() << QStringLiteral("NIMO-ERROR: the cloud account could not be determined in time");
    }
    setHasCloudAccount(available);
    std::weak_ptr<Store> weak = weak_from_this();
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
    const bool before = hasCloudAccount_;
    checkAccountStatus();
    if (before == hasCloudAccount_)
        return;
    std::weak_ptr<Store> weak = weak_from_this();
    platform::Queue::main().async([weak] {
        if (auto store = weak.lock())
            store->loadStore(nullptr, true);
    });
}

void Store::observeMirroringEvents(platform::MirroringContainer& container)
{
    eventListener_.reset();
    if (!hasCloudAccount_ || !pantry::Settings::shared().iCloudSyncEnabled())
        return;
    const int token = ++eventToken_;
    std::weak_ptr<Store> weak = weak_from_this();
    // Events come on the cloud's queue; the counter and the indicator are main-queue state.
    eventListener_ = platform::NotificationCenter::default_().addObserver(
        platform::MirroringContainer::eventChangedNotification, &container, [weak, token](const platform::Notification& note) {
            const QVariant value = note.userInfo.value(platform::MirroringContainer::eventKey);
            if (!value.canConvert<platform::MirroringEvent>())
                return;
            const auto event = value.value<platform::MirroringEvent>();
            platform::Queue::main().async([weak, token, event] {
                if (auto store = weak.lock())
                    store->handleCloudKitEvent(event, token);
            });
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
