#pragma once

#include "platform/cloud/CloudContainer.h"
#include "platform/cloud/CloudTypes.h"
#include "platform/objects/Container.h"
#include "platform/objects/ManagedObject.h"
#include "platform/objects/ObjectID.h"

#include <QHash>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace platform {

class PersistentStore;

// A container whose stores with cloud options are mirrored to the cloud: a private-scope
// store to the user's own zone, a shared-scope store from and to the zones others shared
// with the user. Local saves are exported from the store's history; cloud changes are
// imported through a context of the container, so other contexts merge them as any save.
// Each account has a mirror of its own (AccountMirrors): loading the stores for an account
// puts another account's mirror aside, and a container mirrors only for the account it was
// loaded for; after an account change, load the stores again in a new container.
class MirroringContainer : public Container {
public:
    // Posted on the cloud queue, object: the container, userInfo eventKey: a MirroringEvent.
    static const QString eventChangedNotification;
    static const QString eventKey;
    // Posted on the cloud queue (object: the container) when the cloud did not take local
    // changes, once for each reason. userInfo: countKey how many; codeKey the CloudError code
    // and reasonKey the cloud's words of the first; undoneKey whether the objects were brought
    // back to the cloud's version; sharedKey whether they were in a shared-scope store;
    // objectsKey the objects (an ObjectIDList), titlesKey the titles of records whose objects
    // are gone here. Not undone: a deletion that took along changes another device made since
    // this one last saw the record (ServerRecordChanged); what can never fit
    // (LimitExceeded), which stays as it is on this device only and is not sent again until it
    // changes; and what the cloud may take later (QuotaExceeded, NetworkFailure), which stays
    // too and is sent again with later syncs and after a while on their own, told once.
    static const QString changesRefusedNotification;
    // What the cloud may hold or not, as its answer was lost (ServerResponseLost), stays too and
    // is told once, and goes again as unsureSaveSeconds says.
    // Posted the same way, with incomingKey true, when pictures of records the cloud sent could
    // not come (too slow a line, or a picture the cloud does not hold): the records are here
    // without them, and they are fetched again with later syncs. With incomingKey true, countKey
    // 0 and no objects, when a sync stopped because the cloud answered what no cloud would or
    // did not answer in time, and nothing else told of it: once, until a sync ends otherwise.
    static const QString incomingKey;
    // Posted on the cloud queue (object: the container) when changes the cloud kept back for
    // the account's limits went after all. userInfo: countKey how many, sharedKey.
    static const QString keptChangesSentNotification;
    static const QString countKey;
    static const QString codeKey;
    static const QString reasonKey;
    static const QString undoneKey;
    static const QString sharedKey;
    static const QString objectsKey;
    static const QString titlesKey;
    // The zone a private-scope store mirrors into (owned by the current user).
    static const QString zoneName;
    // Transaction author of the mirroring's own imports.
    static const QString mirroringAuthor;
    // The most changes of one zone that one sync reads, whatever the cloud says the zone holds:
    // the records an account holds as servers ship (200,000), five times over for those
    // deleted since. A later sync goes on where it stopped.
    static qint64 mostChangesPerSync;
    // How long a save whose answer was lost on its way back (the cloud may hold it or not)
    // waits before it goes again, doubling each time; after a few times it waits for the
    // device's next change.
    static double unsureSaveSeconds;

    MirroringContainer(QString name, std::shared_ptr<const Model> model,
                       std::shared_ptr<CloudContainer> cloud = CloudContainer::default_());
    ~MirroringContainer() override;

    void loadPersistentStores(const LoadHandler& handler) override;
    const std::shared_ptr<CloudContainer>& cloudContainer() const { return cloud_; }

    // Exports and imports every mirrored store now and waits for the end.
    void synchronize();

    // The shares mirrored into a store, from the store itself (works offline).
    std::vector<CloudRecord> fetchShares(const std::shared_ptr<PersistentStore>& store) const;
    // The share that holds each object, for the objects that are in one.
    QHash<ObjectID, CloudRecord> fetchShares(const ObjectIDList& objects) const;

    using ShareCompletion = std::function<void(const std::optional<ObjectIDList>&, const std::optional<CloudRecord>&,
                                               std::shared_ptr<CloudContainer>, const std::optional<CloudError>&)>;
    // Puts objects into a share: with none, makes the zone-wide share of the private zone.
    // The completion runs on the cloud queue.
    void share(const std::vector<ManagedObject::Ptr>& objects, const std::optional<CloudRecord>& share,
               ShareCompletion completion);
    void share(const ObjectIDList& objects, const std::optional<CloudRecord>& share, ShareCompletion completion);
    // Joins a share and imports it into the shared-scope store.
    void acceptShareInvitation(const CloudRecordID& share,
                               std::function<void(const std::optional<CloudError>&)> completion);
    // The same for an invitation token that the server checks.
    void acceptShareInvitation(const QString& token, std::function<void(const std::optional<CloudError>&)> completion);

private:
    struct Engine;
    std::shared_ptr<CloudContainer> cloud_;
    std::shared_ptr<Engine> engine_;
};

} // namespace platform
