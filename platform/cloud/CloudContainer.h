#pragma once

#include "platform/cloud/CloudTypes.h"

#include <QString>
#include <functional>
#include <mutex>
#include <memory>
#include <optional>
#include <vector>

namespace platform {

class CloudServer;
class CloudContainer;
class Queue;

// The cloud account of this device: the user's name and the cloud database file.
struct CloudAccount {
    QString userName;
    QString databasePath;

    bool isValid() const { return !userName.isEmpty() && !databasePath.isEmpty(); }
    // From the device's account settings (the "accounts" defaults suite, keys
    // "cloud.user" and "cloud.database"); empty when none is configured.
    static CloudAccount fromSettings();
};

// One database of a container as the signed-in user sees it. Operations run on the
// container's queue; their handlers are called there.
class CloudDatabase {
public:
    enum class Scope { Private = 2, Shared = 3 };
    enum class SavePolicy { ChangedKeys, AllKeys };
    using Completion = std::function<void(const std::optional<CloudError>&)>;

    Scope databaseScope() const { return scope_; }

    void fetchAllRecordZones(std::function<void(const CloudZoneID&, const std::optional<CloudError>&)> perZone,
                             Completion completion);
    void fetchRecords(std::vector<CloudRecordID> ids,
                      std::function<void(const CloudRecordID&, const std::optional<CloudRecord>&,
                                         const std::optional<CloudError>&)> perRecord,
                      Completion completion);
    // Fails as a whole with PartialFailure (code 2) when any item failed; perRecordResult,
    // when given, tells which.
    void modifyRecords(std::vector<CloudRecord> saves, std::vector<CloudRecordID> deletions, SavePolicy policy,
                       std::function<void(const CloudRecord&, double)> perRecordProgress,
                       std::function<void(const CloudRecordID&, const std::optional<CloudError>&)> perRecordResult,
                       Completion completion);

private:
    friend class CloudContainer;
    CloudDatabase(CloudContainer& container, Scope scope) : container_(container), scope_(scope) {}
    CloudContainer& container_;
    Scope scope_;
};

class CloudContainer : public std::enable_shared_from_this<CloudContainer> {
public:
    // Posted (object: the container) when the account changes.
    static const QString accountChangedNotification;

    CloudContainer(QString identifier, CloudAccount account);
    ~CloudContainer();
    CloudContainer(const CloudContainer&) = delete;
    CloudContainer& operator=(const CloudContainer&) = delete;

    // The container of this device's account settings; replaceable for tests.
    static std::shared_ptr<CloudContainer> default_();
    static void setDefault(std::shared_ptr<CloudContainer> container);

    const QString& containerIdentifier() const { return identifier_; }
    void accountStatus(std::function<void(CloudAccountStatus, const std::optional<CloudError>&)> completion);
    // Signs in or out; posts accountChangedNotification.
    void setAccount(const CloudAccount& account);
    CloudAccount account() const;

    CloudDatabase& privateCloudDatabase() { return private_; }
    CloudDatabase& sharedCloudDatabase() { return shared_; }
    // Joins a share the user was invited to.
    void acceptShare(const CloudRecordID& share, CloudDatabase::Completion completion);

    // For the mirroring: the cloud itself (null without a usable account) and the queue
    // every cloud operation of this container runs on.
    std::shared_ptr<CloudServer> server() const;
    Queue& queue() const { return *queue_; }

private:
    QString identifier_;
    CloudAccount account_;
    std::shared_ptr<CloudServer> server_;
    std::shared_ptr<Queue> queue_;
    CloudDatabase private_{*this, CloudDatabase::Scope::Private};
    CloudDatabase shared_{*this, CloudDatabase::Scope::Shared};
    mutable std::mutex mutex_;
};

} // namespace platform
