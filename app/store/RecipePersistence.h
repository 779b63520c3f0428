#pragma once

#include "app/store/Store.h"
#include "framework/model/RecipeSaving.h"

#include <QDateTime>
#include <QString>
#include <memory>

namespace pantry {
class Recipe;
}

namespace nimo {

class FeedObject;
class RecipeObject;

// Keeping a Recipe: saving it into the library (new or existing recipe object), deleting
// it, its flags and categories, and storing a feed entry's recipe in the local store.
// Called on the main queue; the copies run on the stores' background contexts from a
// snapshot taken on the main queue, and the handlers are told on the main queue whether
// the recipe was saved.
class RecipePersistence : public pantry::RecipeSaving, public pantry::RecipeStoreReadable {
public:
    // Makes Recipe answer RecipeSaving and RecipeStoreReadable through a RecipePersistence.
    static void install();

    bool save(const std::shared_ptr<pantry::Recipe>& recipe, SaveHandler handler) override;
    bool delete_(const std::shared_ptr<pantry::Recipe>& recipe) override;
    bool wantToCook(const pantry::Recipe& recipe) const override;
    void setWantToCook(const std::shared_ptr<pantry::Recipe>& recipe, bool value) override;
    bool favorite(const pantry::Recipe& recipe) const override;
    void setFavorite(const std::shared_ptr<pantry::Recipe>& recipe, bool value) override;
    std::shared_ptr<pantry::Recipe> existingRecipe(const QString& id) override;

    // Deletes and marks go to the store's background (Store::changeInBackground), so that the
    // window answers while the store's folder is slow; a failure is logged by the store, and the
    // screens keep showing what the store holds. The changes they make there:
    static void deleting(platform::Context& context, const std::shared_ptr<platform::ManagedObject>& object);
    static Store::Change marking(void (RecipeObject::*mark)(bool), bool value);

    // Adds a category to the library recipe behind the recipe, or removes every case variant
    // of it, and saves; nothing without a library recipe.
    static void addTo(pantry::Recipe& recipe, const QString& category);
    static void removeFrom(pantry::Recipe& recipe, const QString& category);

    // Stores the recipe of one feed entry as a feed recipe of the feed (the recipe's own
    // feed recipe when it has one), logs the entry once and saves the local store.
    static bool saveFeed(const std::shared_ptr<pantry::Recipe>& recipe, const FeedObject* feed,
                         const QString& externalId, const std::optional<QDateTime>& date, SaveHandler handler);
};

} // namespace nimo
