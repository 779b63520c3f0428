#pragma once

#include "platform/cloud/CloudTypes.h"

#include <QString>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

namespace platform {

class CloudServer;
class CloudContainer;
class PasswordSource;
class Queue;

// The cloud account of this desktop: a sync server's address and the account name (its
// password lives in the keyring), or, for one machine, the user's name and the embedded
// cloud file.
struct CloudAccount {
    QString userName;
    QString databasePath;
    QString server = {}; // "host[:port][/database]" or a postgresql:// address

    bool usesServer() const { return !server.isEmpty(); }
    bool isValid() const { return !userName.isEmpty() && (usesServer() || !databasePath.isEmpty()); }
    // Which account this is, however its server's address is written: the user on the server
    // the address leads to, or the user of the one machine's cloud file, wherever that lies.
    // Empty without an account.
    QString identity() const;
    // Under which service and name the password is kept in the keyring.
    static const QString keyringService;
    QString passwordKey() const { return userName + QLatin1Char('@') + server; }
    // From the device's account settings (the "accounts" defaults suite, keys "cloud.user",
    // "cloud.server" and "cloud.database"); empty when none is configured.
    static CloudAccount fromSettings();
    // Makes this the desktop's account: the password goes to the password source, the rest
    // to the settings.
    Result<void> makeCurrent(const QString& password, PasswordSource& passwords) const;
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
    void fetchRecords(
        std::vector<CloudRecordID> ids,
        std::function<void(const CloudRecordID&, const std::optional<CloudRecord>&, const std::optional<CloudError>&)>
            perRecord,
        Completion completion);
    // Fails as a whole with PartialFailure (code 2) when any item failed; perRecordResult,
    // when given, tells which.
    void modifyRecords(std::vector<CloudRecord> saves, std::vector<CloudRecordID> deletions, SavePolicy policy,
                       std::function<void(const CloudRecord&, double)> perRecordProgress,
                       std::function<void(const CloudRecordID&, const std::optional<CloudError>&)> perRecordResult,
                       Completion completion);

private:
    friend class CloudContainer;
    CloudDatabase(CloudContainer& container, Scope scope) : container_(container), scope_(scope) { }
    CloudContainer& container_;
    Scope scope_;
};

class CloudContainer : public std::enable_shared_from_this<CloudContainer> {
public:
    // Posted (object: the container) when the account changes, and when its server is lost
    // or comes back.
    static const QString accountChangedNotification;
    // Posted (object: the container), from any thread, when the server tells of changes made
    // elsewhere, and when a lost connection to it is back.
    static const QString remoteChangeNotification;
    // Posted (object: the container), from the server's listening thread, when changes made
    // elsewhere stop coming at once while the server is still reached, as it cut its answer to
    // listening (userInfo reasonKey: why), and when they come at once again (no userInfo).
    static const QString listeningChangedNotification;
    static const QString reasonKey;

    CloudContainer(QString identifier, CloudAccount account,
                   std::shared_ptr<PasswordSource> passwords = nullptr); // none: the keyring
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
    // The account's identity(), worked out once per account.
    QString accountIdentity() const;

    CloudDatabase& privateCloudDatabase() { return private_; }
    CloudDatabase& sharedCloudDatabase() { return shared_; }
    // Joins a share the user was invited to.
    void acceptShare(const CloudRecordID& share, CloudDatabase::Completion completion);
    // An invitation to the user's shared zone, as a token only the server can check; the
    // completion runs on the cloud queue.
    void createInvitation(const QString& zoneName, CloudParticipant::Permission permission, bool singleUse,
                          std::function<void(const Result<QString>& token)> completion);
    void revokeInvitation(const QString& token, CloudDatabase::Completion completion);

    // For the mirroring, on the queue every cloud operation of this container runs on: the
    // cloud itself, reached on first use. Fails without an account (NotAuthenticated) and
    // while the server cannot be reached.
    Result<std::shared_ptr<CloudServer>> server();
    Queue& queue() const { return *queue_; }
    // What the last contact with the cloud said of the account (failures that speak of neither
    // the account nor the connection say nothing); tells observers of a change.
    void noteOutcome(const std::optional<CloudError>& error);
    CloudAccountStatus lastStatus() const;

private:
    void useAccount(const CloudAccount& account);
    // The account's state as `error` (none: available) says, whatever the failure.
    void noteStatus(const std::optional<CloudError>& error);
    // What the server's listening thread tells: a connection out of reach, or back, changes the
    // account's state; a cut of listening alone does not, and is told on its own.
    void noteListening(const std::optional<CloudError>& lost);
    // One request to the server on the cloud queue; its failure goes to the completion.
    void onServer(std::function<Result<void>(CloudServer& server)> request, CloudDatabase::Completion completion);

    QString identifier_;
    CloudAccount account_;
    QString identity_;
    std::shared_ptr<PasswordSource> passwords_;
    std::shared_ptr<CloudServer> server_;
    CloudAccountStatus status_ = CloudAccountStatus::CouldNotDetermine;
    bool listeningCut_ = false;
    std::shared_ptr<Queue> queue_;
    CloudDatabase private_{*this, CloudDatabase::Scope::Private};
    CloudDatabase shared_{*this, CloudDatabase::Scope::Shared};
    mutable std::mutex mutex_;
};

} // namespace platform
