#include "platform/cloud/CloudContainer.h"

#include "platform/cloud/CloudServer.h"
#include "platform/defaults/Defaults.h"
#include "platform/dispatch/Queue.h"
#include "platform/notifications/NotificationCenter.h"

namespace platform {

const QString CloudContainer::accountChangedNotification = QStringLiteral("CloudAccountChanged");

namespace {

std::shared_ptr<CloudContainer>& defaultSlot()
{
    static std::shared_ptr<CloudContainer> container;
    return container;
}

std::mutex& defaultMutex()
{
    static std::mutex mutex;
    return mutex;
}

CloudError noAccount()
{
    return CloudError{CloudError::NotAuthenticated, QStringLiteral("No cloud account is signed in"), {}};
}

} // namespace

CloudAccount CloudAccount::fromSettings()
{
    const auto settings = Defaults::suite(QStringLiteral("accounts"));
    if (!settings)
        return {};
    return {settings->value(QStringLiteral("cloud.user")).toString(), settings->value(QStringLiteral("cloud.database")).toString()};
}

CloudContainer::CloudContainer(QString identifier, CloudAccount account)
    : identifier_(std::move(identifier)), queue_(Queue::serial(QStringLiteral("cloud")))
{
    setAccount(account);
}

CloudContainer::~CloudContainer() = default;

std::shared_ptr<CloudContainer> CloudContainer::default_()
{
    std::lock_guard lock(defaultMutex());
    auto& slot = defaultSlot();
    if (!slot)
        slot = std::make_shared<CloudContainer>(QStringLiteral("default"), CloudAccount::fromSettings());
    return slot;
}

void CloudContainer::setDefault(std::shared_ptr<CloudContainer> container)
{
    std::lock_guard lock(defaultMutex());
    defaultSlot() = std::move(container);
}

void CloudContainer::setAccount(const CloudAccount& account)
{
    {
        std::lock_guard lock(mutex_);
        account_ = account;
        server_ = account.isValid() ? CloudServer::open(account.databasePath) : nullptr;
    }
    NotificationCenter::default_().post(accountChangedNotification, this);
}

CloudAccount CloudContainer::account() const
{
    std::lock_guard lock(mutex_);
    return account_;
}

std::shared_ptr<CloudServer> CloudContainer::server() const
{
    std::lock_guard lock(mutex_);
    return server_;
}

void CloudContainer::accountStatus(std::function<void(CloudAccountStatus, const std::optional<CloudError>&)> completion)
{
    queue_->async([this, completion = std::move(completion)] {
        if (server())
            completion(CloudAccountStatus::Available, std::nullopt);
        else
            completion(CloudAccountStatus::NoAccount, std::nullopt);
    });
}

void CloudContainer::acceptShare(const CloudRecordID& share, CloudDatabase::Completion completion)
{
    queue_->async([this, share, completion = std::move(completion)] {
        const auto cloud = server();
        const auto error = cloud ? cloud->accept(account().userName, share) : std::optional<CloudError>(noAccount());
        if (completion)
            completion(error);
    });
}

void CloudDatabase::fetchAllRecordZones(std::function<void(const CloudZoneID&, const std::optional<CloudError>&)> perZone,
                                        Completion completion)
{
    container_.queue().async([this, perZone = std::move(perZone), completion = std::move(completion)] {
        const auto cloud = container_.server();
        if (!cloud) {
            completion(noAccount());
            return;
        }
        const QString user = container_.account().userName;
        for (CloudZoneID zone : cloud->zones(user, int(scope_))) {
            if (zone.ownerName == user)
                zone.ownerName = CloudZoneID::currentUser;
            if (perZone)
                perZone(zone, std::nullopt);
        }
        completion(std::nullopt);
    });
}

void CloudDatabase::fetchRecords(std::vector<CloudRecordID> ids,
                                 std::function<void(const CloudRecordID&, const std::optional<CloudRecord>&,
                                                    const std::optional<CloudError>&)> perRecord,
                                 Completion completion)
{
    container_.queue().async([this, ids = std::move(ids), perRecord = std::move(perRecord), completion = std::move(completion)] {
        const auto cloud = container_.server();
        if (!cloud) {
            completion(noAccount());
            return;
        }
        CloudError partial{CloudError::PartialFailure, QStringLiteral("Some records could not be fetched"), {}};
        for (const auto& id : ids) {
            std::optional<CloudError> error;
            auto record = cloud->fetch(container_.account().userName, id, error);
            if (record) {
                record->recordID.zoneID = id.zoneID;
                record->currentUserName = container_.account().userName;
            }
            if (error)
                partial.partialErrors.insert(id.recordName, error->code);
            if (perRecord)
                perRecord(id, record, error);
        }
        completion(partial.partialErrors.isEmpty() ? std::nullopt : std::optional<CloudError>(partial));
    });
}

void CloudDatabase::modifyRecords(std::vector<CloudRecord> saves, std::vector<CloudRecordID> deletions, SavePolicy,
                                  std::function<void(const CloudRecord&, double)> perRecordProgress,
                                  std::function<void(const CloudRecordID&, const std::optional<CloudError>&)> perRecordResult,
                                  Completion completion)
{
    container_.queue().async([this, saves = std::move(saves), deletions = std::move(deletions),
                              perRecordProgress = std::move(perRecordProgress), perRecordResult = std::move(perRecordResult),
                              completion = std::move(completion)] {
        const auto cloud = container_.server();
        if (!cloud) {
            completion(noAccount());
            return;
        }
        const auto results = cloud->modify(container_.account().userName, saves, deletions, container_.containerIdentifier());
        CloudError partial{CloudError::PartialFailure, QStringLiteral("Some records could not be saved"), {}};
        for (size_t i = 0; i < results.size(); ++i) {
            const auto& result = results[i];
            if (i < saves.size() && perRecordProgress)
                perRecordProgress(saves[i], result.error ? 0.0 : 1.0);
            if (result.error)
                partial.partialErrors.insert(result.recordID.recordName, result.error->code);
            if (perRecordResult)
                perRecordResult(result.recordID, result.error);
        }
        if (completion)
            completion(partial.partialErrors.isEmpty() ? std::nullopt : std::optional<CloudError>(partial));
    });
}

} // namespace platform
