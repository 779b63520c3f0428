#pragma once

#include "platform/cloud/CloudContainer.h"
#include "platform/cloud/MirroringContainer.h"
#include "platform/dispatch/DispatchDriver.h"
#include "platform/dispatch/Queue.h"
#include "platform/notifications/NotificationCenter.h"
#include "platform/objects/Context.h"
#include "platform/objects/Model.h"
#include "platform/objects/PersistentStore.h"
#include "platform/objects/PersistentStoreCoordinator.h"

#include <memory>
#include <vector>

namespace nimo::test {

// Recipes with pictures and tags; recipes, pictures and tags may also be shared.
inline std::shared_ptr<platform::Model> mirroredModel()
{
    using platform::DeleteRule;
    auto model = std::make_shared<platform::Model>("Mirrored", 1);
    model->entity("Recipe")
        .string("title")
        .string("notes")
        .boolean("favorite")
        .toMany("images", "Image", "recipe", DeleteRule::Cascade)
        .toMany("tags", "Tag", "recipes");
    model->entity("Image").binary("data").int16("index").toOne("recipe", "Recipe", "images");
    model->entity("Tag").string("title").toMany("recipes", "Recipe", "tags");
    model->entity("Feed").string("url");
    model->addConfiguration("Shared", {"Recipe", "Image", "Tag"});
    return model;
}

// One device: its own store files mirrored through its cloud container, with what the
// mirroring reported (its events and the count of changes the cloud refused).
struct MirroredDevice {
    std::shared_ptr<platform::CloudContainer> cloud;
    std::unique_ptr<platform::MirroringContainer> container;
    std::shared_ptr<platform::Context> view;
    std::vector<platform::MirroringEvent> events;
    int refused = 0;
    platform::NotificationCenter::Token eventToken;
    platform::NotificationCenter::Token refusalToken;

    MirroredDevice(const QString& folder, std::shared_ptr<platform::CloudContainer> signedIn,
                   bool withSharedStore = false)
        : cloud(std::move(signedIn))
    {
        using namespace platform;
        container = std::make_unique<MirroringContainer>("Mirrored", mirroredModel(), cloud);
        StoreDescription larder;
        larder.path = folder + "/Larder.sqlite";
        larder.historyTracking = true;
        larder.cloudOptions = CloudOptions{"test.container", CloudOptions::Private};
        std::vector<StoreDescription> descriptions{larder};
        if (withSharedStore) {
            StoreDescription shared = larder;
            shared.path = folder + "/Shared.sqlite";
            shared.configuration = "Shared";
            shared.cloudOptions->databaseScope = CloudOptions::Shared;
            descriptions.push_back(shared);
        }
        container->setPersistentStoreDescriptions(descriptions);
        auto& center = NotificationCenter::default_();
        eventToken = center.addObserver(
            MirroringContainer::eventChangedNotification, container.get(), [this](const Notification& n) {
                events.push_back(n.userInfo.value(MirroringContainer::eventKey).value<MirroringEvent>());
            });
        refusalToken = center.addObserver(
            MirroringContainer::changesRefusedNotification, container.get(),
            [this](const Notification& n) { refused += n.userInfo.value(MirroringContainer::countKey).toInt(); });
        container->loadPersistentStores({});
        view = container->viewContext();
        view->setAutomaticallyMergesChangesFromParent(true);
        view->setMergePolicy(MergePolicy::PropertyObjectTrump);
    }

    std::shared_ptr<platform::PersistentStore> store(int index) const
    {
        return container->persistentStoreCoordinator()->persistentStores().at(size_t(index));
    }

    std::vector<platform::ManagedObject::Ptr> recipes(int storeIndex = 0)
    {
        platform::FetchRequest request("Recipe");
        request.affectedStores = std::vector{store(storeIndex)};
        request.sortDescriptors = {{"title"}};
        return view->fetch(request).objects;
    }

    // Runs the mirroring, then lets the view context merge what it imported.
    void sync(platform::DispatchDriver& driver)
    {
        container->synchronize();
        driver.runPending();
    }

    // Waits for work queued on the cloud queue (database operations, sharing).
    void settle()
    {
        cloud->queue().sync([] {});
    }
};

} // namespace nimo::test
