/*
 * Finds objects of the shared store that belong to no share yet and adds them to the current one.
 * fixSharedDataIfNeeded starts the scan on a background context, collectUnsharedObjects gathers
 * the IDs there, and shareUnsharedObjects works them off on the main queue and then reloads the
 * store.
 */
#include "app/store/Store.h"

#include "app/store/RecipeObject.h"
#include "platform/cloud/MirroringContainer.h"
#include "platform/dispatch/Queue.h"
#include "platform/log/Categories.h"
#include "platform/objects/Context.h"
#include "platform/objects/PersistentStore.h"

#include <QElapsedTimer>

namespace nimo {

void Store::fixSharedDataIfNeeded()
{
    // The repair needs a known share and the shared store as the active one, besides both fix
    // flags.
    const auto shared = sharedStore_.lock();
    if (!share_ || !shared || activePersistentStore() != shared || !needsFix_ || !fixError_)
        return;
    auto context = backgroundContext();
    std::weak_ptr<Store> weak = weak_from_this();
    // The block holds the context strongly so that it lives until the scan has run, but the store
    // weakly.
    context->perform([weak, context, shared] {
        if (auto store = weak.lock())
            store->collectUnsharedObjects(*context, shared);
    });
    needsFix_ = false;
}

void Store::collectUnsharedObjects(platform::Context& context, const std::shared_ptr<platform::PersistentStore>& store)
{
    QElapsedTimer timer;
    timer.start();
    platform::ObjectIDList unshared;
    for (const char* entity : {"RecipeTag", "RecipeImageObject", "RecipeObject"}) {
        const auto fetched = context.fetch(RecipeObject::storeFetchRequest(QString::fromLatin1(entity), store));
        // An entity that can't be fetched is skipped; the others are still scanned.
        if (fetched.error)
            continue;
        platform::ObjectIDList ids;
        for (const auto& object : fetched.objects)
            ids << object->objectID();
        const auto shares = persistentContainer_->fetchShares(ids);
        for (const auto& id : ids)
            if (!shares.contains(id))
                unshared << id;
    }
    if (!unshared.isEmpty()) {
        std::weak_ptr<Store> weak = weak_from_this();
        platform::Queue::main().async([weak, unshared] {
            if (auto store = weak.lock())
                store->shareUnsharedObjects(unshared);
        });
    }
    qCInfo(lcStore).noquote() << QStringLiteral("NIMO-FIXABLES in %1").arg(double(timer.nsecsElapsed()) / 1e9);
}

void Store::shareUnsharedObjects(platform::ObjectIDList objects)
{
    if (objects.isEmpty()) {
        needsFix_ = false;
        loadStore(nullptr, true);
        return;
    }
    const auto first = objects.takeFirst();
    std::weak_ptr<Store> weak = weak_from_this();
    // Each step carries the shortened list: for [a, b], a is shared with [b] left, then b with [],
    // and the empty list triggers the reload.
    const auto next = [weak, objects](auto&&...) {
        if (auto store = weak.lock())
            store->shareUnsharedObjects(objects);
    };
    // An object deleted meanwhile has nothing left to share.
    if (auto object = viewContext()->existingObject(first))
        shareIfNeeded(object, next);
    else
        next();
}

} // namespace nimo
