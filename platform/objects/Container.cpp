/*
 * Sets up an object store: builds the coordinator for a model, describes a default database file
 * and opens the described stores on request. Contexts are made here too, and each is registered
 * with the coordinator before it is handed out. Descriptions must be changed before the stores are
 * loaded to have an effect on that load.
 */
#include "platform/objects/Container.h"

#include "platform/appgroup/AppGroup.h"
#include "platform/objects/Context.h"
#include "platform/objects/Model.h"
#include "platform/objects/PersistentStore.h"
#include "platform/objects/PersistentStoreCoordinator.h"

namespace platform {

Container::Container(QString name, std::shared_ptr<const Model> model)
    : name_(std::move(name)), coordinator_(std::make_shared<PersistentStoreCoordinator>(std::move(model)))
{
    StoreDescription description;
    description.path = Xdg::dataHome() + QLatin1Char('/') + name_ + QStringLiteral(".sqlite");
    descriptions_.push_back(description);
}

Container::~Container() = default;

const Model& Container::managedObjectModel() const
{
    return coordinator_->model();
}

// A store that fails to open does not stop the ones after it; its error reaches only the handler,
// so a caller without one learns nothing of it.
void Container::loadPersistentStores(const LoadHandler& handler)
{
    for (const auto& description : descriptions_) {
        std::optional<StoreError> error;
        coordinator_->addPersistentStore(description, error);
        if (handler)
            handler(description, error);
    }
}

std::shared_ptr<Context> Container::viewContext()
{
    if (!viewContext_) {
        viewContext_ = std::make_shared<Context>(Context::ConcurrencyType::MainQueue, coordinator_);
        coordinator_->registerContext(viewContext_);
    }
    return viewContext_;
}

std::shared_ptr<Context> Container::newBackgroundContext()
{
    auto context = std::make_shared<Context>(Context::ConcurrencyType::PrivateQueue, coordinator_);
    coordinator_->registerContext(context);
    return context;
}

} // namespace platform
