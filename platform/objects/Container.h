#pragma once

#include "platform/objects/StoreDescription.h"
#include "platform/objects/StoreError.h"

#include <QString>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace platform {

class Context;
class Model;
class PersistentStoreCoordinator;

// Owns a model, the descriptions of its stores and the coordinator that opens them, with
// one view context on the main queue and any number of background contexts.
class Container {
public:
    using LoadHandler = std::function<void(const StoreDescription&, const std::optional<StoreError>&)>;

    // Starts with one description: "<name>.sqlite" in $XDG_DATA_HOME, default configuration.
    Container(QString name, std::shared_ptr<const Model> model);
    virtual ~Container();
    Container(const Container&) = delete;
    Container& operator=(const Container&) = delete;

    const QString& name() const { return name_; }
    const Model& managedObjectModel() const;
    std::shared_ptr<PersistentStoreCoordinator> persistentStoreCoordinator() const { return coordinator_; }

    std::vector<StoreDescription>& persistentStoreDescriptions() { return descriptions_; }
    void setPersistentStoreDescriptions(std::vector<StoreDescription> descriptions)
    {
        descriptions_ = std::move(descriptions);
    }

    // Opens every described store not open yet, in order; the handler runs once per
    // description, before this returns.
    virtual void loadPersistentStores(const LoadHandler& handler);

    // The main-queue context, made on first use.
    std::shared_ptr<Context> viewContext();
    std::shared_ptr<Context> newBackgroundContext();

private:
    QString name_;
    std::shared_ptr<PersistentStoreCoordinator> coordinator_;
    std::vector<StoreDescription> descriptions_;
    std::shared_ptr<Context> viewContext_;
};

} // namespace platform
