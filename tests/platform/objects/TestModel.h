/*
 * Builds a small model in code, opens a container on it at a path the caller chooses, and offers
 * two helpers that write and read recipes by title. The helpers take a context, not a container,
 * so the same calls work on whichever context a test passes. Both rely on the entity "Recipe" and
 * its "title" attribute as makeModel spells them.
 */
#pragma once

#include "platform/objects/Container.h"
#include "platform/objects/Context.h"
#include "platform/objects/Model.h"
#include "platform/objects/PersistentStore.h"
#include "platform/objects/PersistentStoreCoordinator.h"

#include <QString>
#include <QStringList>
#include <memory>

namespace objects_test {

// A recipe-like model: recipes with images (cascade) and shared tags (nullify), documents
// holding recipes, and a "Shared" configuration holding only the recipe entities.
inline std::shared_ptr<platform::Model> makeModel(int version = 1)
{
    using platform::DeleteRule;
    // The version goes only into the constructor: makeModel(1) and makeModel(2) describe the same
    // entities.
    auto model = std::make_shared<platform::Model>(QStringLiteral("Test"), version);
    model->entity("Recipe")
        .string("id")
        .string("title")
        .string("instructions")
        .date("date")
        .boolean("favorite")
        .int16("rating", 3)
        .real("scale", 1.0)
        .binary("thumbnail")
        .toMany("images", "Image", "recipe", DeleteRule::Cascade)
        .toMany("tags", "Tag", "recipes")
        .toOne("document", "Document", "recipes")
        .indexed({"id"});
    // Both ends of a relationship name each other: Image's "recipe" names "images", and Recipe's
    // "images" names "recipe", so a rename must change both.
    model->entity("Image").binary("data").int16("index").toOne("recipe", "Recipe", "images");
    model->entity("Tag").string("title").toMany("recipes", "Recipe", "tags");
    model->entity("Document").string("title").date("date").toMany("recipes", "Recipe", "document", DeleteRule::Cascade);
    model->entity("Feed").string("id").string("url");
    // Feed is the one entity left out; no relationship links it to these four.
    model->addConfiguration("Shared", {"Recipe", "Image", "Tag", "Document"});
    return model;
}

inline std::unique_ptr<platform::Container> openContainer(const QString& path,
                                                          std::shared_ptr<const platform::Model> model = makeModel(),
                                                          std::optional<platform::StoreError>* error = nullptr)
{
    auto container = std::make_unique<platform::Container>(QStringLiteral("Test"), std::move(model));
    // Path and history tracking are set on the first description before the load that uses them.
    container->persistentStoreDescriptions().front().path = path;
    container->persistentStoreDescriptions().front().historyTracking = true;
    container->loadPersistentStores(
        [&](const platform::StoreDescription&, const std::optional<platform::StoreError>& e) {
            // Each call overwrites the last result, and an empty one clears it; with no `error`
            // given, a failure goes unreported and the container is still returned.
            if (error)
                *error = e;
        });
    return container;
}

// The titles of the recipes the context finds, in order.
inline QStringList titles(platform::Context& context)
{
    platform::FetchRequest request("Recipe");
    request.sortDescriptors = {{"title", true}};
    QStringList found;
    for (const auto& recipe : context.fetch(request).objects)
        found << recipe->string("title").value_or(QString());
    return found;
}

// A new recipe saved in a (background) context, which forgets it after: the error, if any.
inline std::optional<platform::StoreError> insertTitle(platform::Context& context, const QString& title)
{
    std::optional<platform::StoreError> error;
    context.performAndWait([&] {
        context.insert("Recipe")->setString("title", title);
        // The result is kept before the reset, which also runs when the save failed, so the recipe
        // is not left for the next save.
        error = context.save();
        context.reset();
    });
    return error;
}

} // namespace objects_test
