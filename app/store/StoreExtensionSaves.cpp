#include "app/store/Store.h"

#include "app/store/StoreModel.h"
#include "framework/model/SharedDefaults.h"
#include "platform/dispatch/Queue.h"
#include "platform/objects/Context.h"
#include "platform/objects/Model.h"
#include "platform/objects/PersistentStoreCoordinator.h"

namespace nimo {

namespace {

const QStringList changeKinds = {QStringLiteral("inserted"), QStringLiteral("updated"), QStringLiteral("deleted")};

// The save notification's object IDs as lists of values, the form the records take.
QVariantMap recordable(const QVariantMap& userInfo)
{
    QVariantMap lists;
    for (auto it = userInfo.begin(); it != userInfo.end(); ++it) {
        if (!it.value().canConvert<platform::ObjectIDList>())
            continue;
        QVariantList members;
        for (const auto& id : it.value().value<platform::ObjectIDList>())
            members << QVariant::fromValue(id);
        lists.insert(it.key(), members);
    }
    return lists;
}

std::optional<QUrl> uriOf(const QVariant& member)
{
    if (!member.canConvert<platform::ObjectID>())
        return std::nullopt;
    const auto id = member.value<platform::ObjectID>();
    if (id.isNull() || id.isTemporaryID())
        return std::nullopt;
    return id.uriRepresentation();
}

// Keeps only the change kinds a save has and the URIs that name objects of this store's
// entities; records are read from a file any process of the group can write.
pantry::NSUserDefaults::SaveChanges ownChanges(const pantry::NSUserDefaults::SaveChanges& record,
                                               const platform::PersistentStoreCoordinator& coordinator)
{
    const auto& model = *StoreModel::synchronised();
    pantry::NSUserDefaults::SaveChanges checked;
    for (auto it = record.begin(); it != record.end(); ++it) {
        if (!changeKinds.contains(it.key()))
            continue;
        QList<QUrl> uris;
        for (const auto& uri : it.value()) {
            const auto id = coordinator.managedObjectID(uri);
            if (!id.isNull() && model.entityNamed(id.entityName()))
                uris << uri;
        }
        checked.insert(it.key(), uris);
    }
    return checked;
}

} // namespace

void Store::setPostsContextDidChangeToUserDefaults(bool value)
{
    if (value == postsContextDidChangeToUserDefaults_)
        return;
    postsContextDidChangeToUserDefaults_ = value;
    observeBackgroundSaves();
}

void Store::observeBackgroundSaves()
{
    backgroundSaveObserver_.reset();
    if (!postsContextDidChangeToUserDefaults_ || !backgroundContext_)
        return;
    backgroundSaveObserver_ = platform::NotificationCenter::default_().addObserver(
        platform::Context::didSaveObjectsNotification, backgroundContext_.get(),
        [](const platform::Notification& note) {
            pantry::NSUserDefaults::extensionDidSave(pantry::NSUserDefaults::nimo(), recordable(note.userInfo), uriOf);
        });
}

void Store::mergeExtensionSaves()
{
    const auto records = pantry::NSUserDefaults::getExtensionSaves(pantry::NSUserDefaults::nimo());
    if (!records)
        return;
    auto view = viewContext();
    QList<pantry::NSUserDefaults::SaveChanges> checked;
    for (const auto& record : *records)
        checked << ownChanges(record, *view->coordinator());
    view->perform([view, checked] {
        for (const auto& record : checked)
            platform::Context::mergeChanges(record, {view});
    });
}

void Store::mergeExtensionSavesOnRemoteChange()
{
    std::weak_ptr<Store> weak = weak_from_this();
    // Told on the watcher's queue; the view context is the main queue's.
    remoteChangeObserver_ = platform::NotificationCenter::default_().addObserver(
        platform::PersistentStoreCoordinator::storeRemoteChangeNotification, nullptr,
        [weak](const platform::Notification&) {
            platform::Queue::main().async([weak] {
                if (auto store = weak.lock())
                    store->mergeExtensionSaves();
            });
        });
}

} // namespace nimo
