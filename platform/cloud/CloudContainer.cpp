/*
 * Holds one account, the connection to its cloud and the account's last known status, and runs the
 * requests to that cloud on one serial queue. A request gets its connection from server(), which
 * opens it on first use, to a Postgres server or to a local SQLite file, and the result goes to a
 * completion on the queue. What a contact says of the account ends up in the status, and a change
 * of status is posted as a notification. The mutex guards the fields alone and is free while the
 * code connects, posts or calls a completion.
 */
#include "platform/cloud/CloudContainer.h"

#include "platform/cloud/CloudServer.h"
#include "platform/cloud/PostgresCloudServer.h"
#include "platform/cloud/ServerAddress.h"
#include "platform/cloud/SqliteCloudServer.h"
#include "platform/defaults/Defaults.h"
#include "platform/dispatch/Queue.h"
#include "platform/keyring/PasswordSource.h"
#include "platform/log/Categories.h"
#include "platform/notifications/NotificationCenter.h"

#include <utility>

namespace platform {

const QString CloudAccount::keyringService = QStringLiteral("Nimo sync");

const QString CloudContainer::accountChangedNotification = QStringLiteral("CloudAccountChanged");
const QString CloudContainer::remoteChangeNotification = QStringLiteral("CloudRemoteChange");
const QString CloudContainer::listeningChangedNotification = QStringLiteral("CloudListeningChanged");
const QString CloudContainer::reasonKey = QStringLiteral("reason");

namespace {

// The static is built on the first call, so the slot is ready even for code that runs while other
// files' statics are still being set up.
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

const QString userKey = QStringLiteral("cloud.user");
const QString serverKey = QStringLiteral("cloud.server");
const QString databaseKey = QStringLiteral("cloud.database");

// Every code but NotAuthenticated reads as temporarily unavailable, even one that says nothing of
// the connection; noteOutcome() holds those back before they get here.
CloudAccountStatus statusFor(const std::optional<CloudError>& error)
{
    if (!error)
        return CloudAccountStatus::Available;
    return error->code == CloudError::NotAuthenticated ? CloudAccountStatus::NoAccount
                                                       : CloudAccountStatus::TemporarilyUnavailable;
}

} // namespace

CloudAccount CloudAccount::fromSettings()
{
    const auto settings = Defaults::suite(QStringLiteral("accounts"));
    if (!settings)
        return {};
    // One reading of the file: an account is never pieced together from two saves.
    const QVariantMap stored = settings->dictionaryRepresentation();
    // The order is that of the struct's fields, user, database path, server, and not that of the
    // keys above. All three are strings, so a swap would compile.
    return {stored.value(userKey).toString(), stored.value(databaseKey).toString(), stored.value(serverKey).toString()};
}

QString CloudAccount::identity() const
{
    if (!isValid())
        return {};
    if (!usesServer())
        return userName;
    // Two spellings of one server give one identity, because the parsed destination is used; an
    // address that does not parse stands as it was written. The user "ada" becomes "ada@" and the
    // destination here, but plain "ada" with a cloud file.
    const auto address = ServerAddress::parse(server);
    return userName + QLatin1Char('@') + (address ? address->destination : server);
}

Result<void> CloudAccount::makeCurrent(const QString& password, PasswordSource& passwords) const
{
    const auto settings = Defaults::suite(QStringLiteral("accounts"));
    if (!settings)
        return Error{QStringLiteral("The account settings cannot be written"), 0};
    // The password goes first: when it cannot be stored, the settings still name the previous
    // account. An account with a cloud file has no use for a password, and the one given is
    // ignored.
    if (usesServer())
        if (auto stored = passwords.setPassword(keyringService, passwordKey(), password); !stored)
            return stored.error();
    // The three keys change together, so a reader never sees a new user with the old server.
    if (!settings->set(QVariantMap{{userKey, userName}, {serverKey, server}, {databaseKey, databasePath}}))
        return Error{QStringLiteral("The account settings cannot be written"), 0};
    return {};
}

CloudContainer::CloudContainer(QString identifier, CloudAccount account, std::shared_ptr<PasswordSource> passwords)
    : identifier_(std::move(identifier)),
      passwords_(passwords ? std::move(passwords) : PasswordSource::keyring()),
      queue_(Queue::serial(QStringLiteral("cloud")))
{
    // Called directly, without the queue and the notification of setAccount(), as nobody else can
    // hold this object yet.
    useAccount(account);
}

CloudContainer::~CloudContainer()
{
    // The server's own threads may still tell of changes; they end with it, off the lock.
    std::shared_ptr<CloudServer> server;
    {
        std::lock_guard lock(mutex_);
        // Only the pointer changes hands under the lock. The local is declared outside this block,
        // so it lets go of the server once the guard is gone. By then the weak pointers in the
        // callbacks made by server() no longer lock, and a late call from the server does nothing.
        server = std::move(server_);
    }
}

std::shared_ptr<CloudContainer> CloudContainer::default_()
{
    std::lock_guard lock(defaultMutex());
    auto& slot = defaultSlot();
    // Made under the lock, so two threads asking at once get the same container. After
    // setDefault() with a null pointer the next call reads the settings again.
    if (!slot)
        slot = std::make_shared<CloudContainer>(QStringLiteral("default"), CloudAccount::fromSettings());
    return slot;
}

void CloudContainer::setDefault(std::shared_ptr<CloudContainer> container)
{
    std::lock_guard lock(defaultMutex());
    defaultSlot() = std::move(container);
}

void CloudContainer::useAccount(const CloudAccount& account)
{
    // Declared before the guard so that it is destroyed after it: the old connection is let go
    // with mutex_ free. One of its threads may be inside noteListening() and want that mutex, and
    // a close that waited for the thread under the lock would never end.
    std::shared_ptr<CloudServer> previous;
    std::lock_guard lock(mutex_);
    account_ = account;
    identity_ = account.identity();
    previous = std::move(server_);
    // CouldNotDetermine means that this account has not been tried yet; noteStatus() then takes
    // the first answer as no change and posts nothing.
    status_ = account.isValid() ? CloudAccountStatus::CouldNotDetermine : CloudAccountStatus::NoAccount;
}

void CloudContainer::setAccount(const CloudAccount& account)
{
    // Connections of the old account close on the cloud queue, never under a caller's feet.
    queue_->sync([this, account] { useAccount(account); });
    // Posted after the switch, so an observer that asks for account() or accountIdentity() gets
    // the new one.
    NotificationCenter::default_().post(accountChangedNotification, this);
}

CloudAccount CloudContainer::account() const
{
    std::lock_guard lock(mutex_);
    return account_;
}

QString CloudContainer::accountIdentity() const
{
    std::lock_guard lock(mutex_);
    return identity_;
}

CloudAccountStatus CloudContainer::lastStatus() const
{
    std::lock_guard lock(mutex_);
    return status_;
}

// Gives the open connection, or makes one for the current account. It belongs on the cloud queue,
// where requests run one after another and so do not open two connections side by side.
Result<std::shared_ptr<CloudServer>> CloudContainer::server()
{
    // A copy of the account, so that connecting, which can take long, runs with mutex_ free and
    // account() or lastStatus() need not wait for it. The copy also serves to tell at the end
    // whether the account is still the same.
    CloudAccount account;
    {
        std::lock_guard lock(mutex_);
        if (server_)
            return server_;
        account = account_;
    }
    if (!account.isValid()) {
        noteOutcome(noAccount());
        return Error{noAccount().message, CloudError::NotAuthenticated};
    }
    // A filler, since a Result holds a value or an error from the start; both branches below
    // replace it.
    Result<std::shared_ptr<CloudServer>> opened = Error{};
    if (account.usesServer()) {
        const auto password = passwords_->password(CloudAccount::keyringService, account.passwordKey());
        // A missing password is logged and no more: the connection is tried with an empty one, and
        // the outcome of that attempt sets the status.
        if (!password)
            qCWarning(lcCloud) << "No password for the sync account:" << password.error().message;
        // Weak, as the container owns the server and the server keeps these callbacks: a shared
        // pointer would be a cycle that keeps both alive. It locks only when the container itself
        // is owned by a shared_ptr; otherwise the callbacks do nothing.
        std::weak_ptr<CloudContainer> weak = weak_from_this();
        opened = PostgresCloudServer::connect(
            account.server, account.userName, password.valueOr(QString()),
            [weak] {
                if (auto container = weak.lock())
                    NotificationCenter::default_().post(remoteChangeNotification, container.get());
            },
            [weak](const std::optional<Error>& lost) {
                if (auto container = weak.lock())
                    container->noteListening(lost ? std::optional<CloudError>(CloudError::from(*lost)) : std::nullopt);
            });
    } else {
        opened = SqliteCloudServer::open(account.databasePath, account.userName);
    }
    // Must come before the lock below: noteStatus() takes mutex_ itself, and a std::mutex cannot
    // be locked twice by one thread.
    noteOutcome(opened ? std::nullopt : std::optional<CloudError>(CloudError::from(opened.error())));
    if (!opened)
        return opened.error();
    // The connection is kept only when user, server and path are still those it was opened for. If
    // not, the caller gets it for this one request, and the next call connects for the new
    // account.
    std::lock_guard lock(mutex_);
    if (account_.userName == account.userName && account_.server == account.server &&
        account_.databasePath == account.databasePath)
        server_ = *opened;
    return *opened;
}

void CloudContainer::noteOutcome(const std::optional<CloudError>& error)
{
    // Only failures that speak of the account or the connection change its state.
    if (error && error->code != CloudError::NotAuthenticated && !error->isTransient())
        return;
    // Reached without an error too: a success is what brings the status back to Available.
    noteStatus(error);
}

void CloudContainer::noteStatus(const std::optional<CloudError>& error)
{
    // account() takes mutex_ and frees it again, so it has to be asked before the block below
    // locks it.
    const CloudAccountStatus status = account().isValid() ? statusFor(error) : CloudAccountStatus::NoAccount;
    CloudAccountStatus before;
    {
        // Reading the old status and writing the new one under one lock means that, of two threads
        // reporting the same change, only one sees a difference and posts it.
        std::lock_guard lock(mutex_);
        before = status_;
        status_ = status;
    }
    // Logged once per change and not for each failed request. A first failure after
    // CouldNotDetermine is logged here, although no notification follows it.
    if (error && status != before)
        qCWarning(lcCloud) << "The cloud is out of reach:" << error->message;
    // The first answer is no change: the account was unknown until then.
    if (before != status && before != CloudAccountStatus::CouldNotDetermine)
        NotificationCenter::default_().post(accountChangedNotification, this);
}

void CloudContainer::noteListening(const std::optional<CloudError>& lost)
{
    // Three cases. Without an error the connection is back: the status is updated and an earlier
    // cut is declared over. A transient error changes the status and ends at the return below,
    // leaving listeningCut_ as it was. Any other error leaves the status alone and is posted as a
    // cut of listening.
    if (!lost || lost->isTransient())
        noteOutcome(lost);
    if (lost && lost->isTransient())
        return;
    bool told;
    {
        std::lock_guard lock(mutex_);
        // The exchange gives the flag as it was before. The return of listening is therefore
        // posted only after a cut, even when a transient loss came in between, while each further
        // cut is posted again with its own reason.
        told = std::exchange(listeningCut_, bool(lost));
    }
    if (lost)
        NotificationCenter::default_().post(listeningChangedNotification, this, {{reasonKey, lost->message}});
    else if (told)
        NotificationCenter::default_().post(listeningChangedNotification, this);
}

void CloudContainer::accountStatus(std::function<void(CloudAccountStatus, const std::optional<CloudError>&)> completion)
{
    queue_->async([this, completion = std::move(completion)] {
        const auto connected = server();
        std::optional<CloudError> error =
            connected ? std::nullopt : std::optional<CloudError>(CloudError::from(connected.error()));
        // A connection kept from an earlier request does not prove that the cloud still answers,
        // so check() asks it each time.
        if (connected)
            if (auto answered = (*connected)->check(); !answered)
                error = CloudError::from(answered.error());
        // What the check answers is the account's state: a login cut off for what the server
        // sent keeps it out of reach until one gets in, as the server's being out of reach does.
        noteStatus(error);
        // Called without a test, unlike the completions of onServer(), so an empty function must
        // not be passed in.
        completion(account().isValid() ? statusFor(error) : CloudAccountStatus::NoAccount, error);
    });
}

void CloudContainer::onServer(std::function<Result<void>(CloudServer& server)> request,
                              CloudDatabase::Completion completion)
{
    queue_->async([this, request = std::move(request), completion = std::move(completion)] {
        // Of the two steps only connecting touches the account's status, inside server(). A
        // failure of the request itself goes to the completion and nowhere else.
        const auto cloud = server();
        const Result<void> done = cloud ? request(**cloud) : Result<void>(cloud.error());
        if (completion)
            completion(done ? std::nullopt : std::optional<CloudError>(CloudError::from(done.error())));
    });
}

void CloudContainer::acceptShare(const CloudRecordID& share, CloudDatabase::Completion completion)
{
    onServer([share](CloudServer& server) { return server.accept(share); }, std::move(completion));
}

void CloudContainer::createInvitation(const QString& zoneName, CloudParticipant::Permission permission, bool singleUse,
                                      std::function<void(const Result<QString>& token)> completion)
{
    queue_->async([this, zoneName, permission, singleUse, completion = std::move(completion)] {
        // Does not go through onServer(), whose requests give back no value, because the token has
        // to reach the completion. That completion must not be empty.
        const auto cloud = server();
        completion(cloud ? (*cloud)->createInvitation(zoneName, permission, singleUse)
                         : Result<QString>(cloud.error()));
    });
}

void CloudContainer::revokeInvitation(const QString& token, CloudDatabase::Completion completion)
{
    onServer([token](CloudServer& server) { return server.revokeInvitation(token); }, std::move(completion));
}

void CloudDatabase::fetchAllRecordZones(
    std::function<void(const CloudZoneID&, const std::optional<CloudError>&)> perZone, Completion completion)
{
    container_.queue().async([this, perZone = std::move(perZone), completion = std::move(completion)] {
        const auto finish = [&](const std::optional<CloudError>& error) {
            if (completion)
                completion(error);
        };
        const auto cloud = container_.server();
        if (!cloud)
            return finish(CloudError::from(cloud.error()));
        // The scope travels as its number, 2 for private and 3 for shared; CloudServer::zones()
        // compares with the same 2.
        const auto zones = (*cloud)->zones(int(scope_));
        container_.noteOutcome(zones ? std::nullopt : std::optional<CloudError>(CloudError::from(zones.error())));
        if (!zones)
            return finish(CloudError::from(zones.error()));
        const QString user = (*cloud)->userName();
        // A copy of each zone, as its owner may be rewritten. For the user "ada" a zone owned by
        // "ada" goes out under the placeholder CloudZoneID::currentUser, while one owned by "bob"
        // keeps that name.
        for (CloudZoneID zone : *zones) {
            if (zone.ownerName == user)
                zone.ownerName = CloudZoneID::currentUser;
            if (perZone)
                perZone(zone, std::nullopt);
        }
        finish(std::nullopt);
    });
}

void CloudDatabase::fetchRecords(
    std::vector<CloudRecordID> ids,
    std::function<void(const CloudRecordID&, const std::optional<CloudRecord>&, const std::optional<CloudError>&)>
        perRecord,
    Completion completion)
{
    container_.queue().async(
        [this, ids = std::move(ids), perRecord = std::move(perRecord), completion = std::move(completion)] {
            const auto finish = [&](const std::optional<CloudError>& error) {
                if (completion)
                    completion(error);
            };
            const auto cloud = container_.server();
            if (!cloud)
                return finish(CloudError::from(cloud.error()));
            CloudError partial{CloudError::PartialFailure, QStringLiteral("Some records could not be fetched"), {}};
            for (const auto& id : ids) {
                auto fetched = (*cloud)->fetch(id);
                // An error of the fetch ends the whole request, and the ids after it get no
                // perRecord call. A record that merely does not exist is an empty optional
                // instead: it is noted for that id and the loop goes on.
                if (!fetched) {
                    container_.noteOutcome(CloudError::from(fetched.error()));
                    return finish(CloudError::from(fetched.error()));
                }
                std::optional<CloudRecord> record = *fetched;
                std::optional<CloudError> error;
                if (record) {
                    // The record goes back under the zone as the caller wrote it, so an id with
                    // the placeholder owner matches the one asked for.
                    record->recordID.zoneID = id.zoneID;
                    record->currentUserName = (*cloud)->userName();
                } else {
                    error = CloudError{CloudError::UnknownItem, QStringLiteral("Record not found"), {}};
                    partial.partialErrors.insert(id.recordName, error->code);
                }
                if (perRecord)
                    perRecord(id, record, error);
            }
            // A success for the account even when records were missing, since the cloud did answer
            // every fetch.
            container_.noteOutcome(std::nullopt);
            finish(partial.partialErrors.isEmpty() ? std::nullopt : std::optional<CloudError>(partial));
        });
}

void CloudDatabase::modifyRecords(
    std::vector<CloudRecord> saves, std::vector<CloudRecordID> deletions, SavePolicy,
    std::function<void(const CloudRecord&, double)> perRecordProgress,
    std::function<void(const CloudRecordID&, const std::optional<CloudError>&)> perRecordResult, Completion completion)
{
    container_.queue().async([this, saves = std::move(saves), deletions = std::move(deletions),
                              perRecordProgress = std::move(perRecordProgress),
                              perRecordResult = std::move(perRecordResult), completion = std::move(completion)] {
        const auto cloud = container_.server();
        if (!cloud) {
            if (completion)
                completion(CloudError::from(cloud.error()));
            return;
        }
        // No device: these saves are nobody's mirror, and every device fetches them.
        const auto results = (*cloud)->modify(saves, deletions, {}, QString());
        container_.noteOutcome(results ? std::nullopt : std::optional<CloudError>(CloudError::from(results.error())));
        if (!results) {
            if (completion)
                completion(CloudError::from(results.error()));
            return;
        }
        CloudError partial{CloudError::PartialFailure, QStringLiteral("Some records could not be saved"), {}};
        // Counts on the results listing the saves first, in the order given, and the deletions
        // after them. With two saves and one deletion, results 0 and 1 report progress for
        // saves[0] and saves[1], and result 2 goes to perRecordResult alone.
        for (size_t i = 0; i < results->size(); ++i) {
            const auto& result = (*results)[i];
            // Progress comes once per save, after the whole batch has been answered: 1.0 when it
            // was stored, 0.0 when it failed.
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
