#pragma once

#include <QString>
#include <functional>
#include <memory>
#include <optional>

namespace pantry {

class Recipe;

// Saving and deleting a Recipe and its library flags. Only the programs that have the
// store supply it (Recipe::setSaving); elsewhere Recipe::saving() is null.
class RecipeSaving {
public:
    virtual ~RecipeSaving() = default;
    // Told on the main queue how a save ended: no error when the recipe is in the library,
    // else why it is not (the recipe then does not count as existing).
    using SaveHandler = std::function<void(const std::optional<QString>& error)>;

    // Copies the recipe into the library and calls the handler when done; true when the
    // save has been started.
    virtual bool save(const std::shared_ptr<Recipe>& recipe, SaveHandler handler) = 0;
    // Deletes the library or feed recipe behind the recipe; true when one was deleted.
    virtual bool delete_(const std::shared_ptr<Recipe>& recipe) = 0;
    virtual bool wantToCook(const Recipe& recipe) const = 0;
    virtual void setWantToCook(const std::shared_ptr<Recipe>& recipe, bool value) = 0;
    virtual bool favorite(const Recipe& recipe) const = 0;
    virtual void setFavorite(const std::shared_ptr<Recipe>& recipe, bool value) = 0;
};

// Finds the library recipe with an identifier. Supplied like RecipeSaving
// (Recipe::setStoreReader); elsewhere Recipe::storeReader() is null.
class RecipeStoreReadable {
public:
    virtual ~RecipeStoreReadable() = default;
    // A recipe over the library recipe with this identifier, images loaded; null when
    // there is none.
    virtual std::shared_ptr<Recipe> existingRecipe(const QString& id) = 0;
};

} // namespace pantry
