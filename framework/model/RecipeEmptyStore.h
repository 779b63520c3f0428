/*
 * Gives a new recipe the same kind of source that a stored one has, with nothing in it but an
 * optional title. Because it is not persistent, a Recipe built over it starts as not existing.
 * Together with isEmpty_ this makes the recipe count as empty until recipeWillSave is called.
 */
#pragma once

#include "framework/model/Recipe.h"

namespace pantry {

// The source of a new, blank recipe. Its only change is that a save makes it non-empty.
class Recipe::EmptyStore : public RecipeStore {
public:
    explicit EmptyStore(std::optional<QString> title = std::nullopt) : title_(std::move(title)) { }

    std::optional<QString> instructions() const override { return std::nullopt; }
    std::optional<QString> ingredients() const override { return std::nullopt; }
    std::optional<QString> text() const override { return std::nullopt; }
    std::optional<QDateTime> date() const override { return std::nullopt; }
    std::optional<QString> id() const override { return std::nullopt; }
    std::optional<QString> link() const override { return std::nullopt; }
    QList<Image> allImages() const override { return {}; }
    // Fixed at construction: a title edited in the Recipe does not come back here, so a reload
    // restores this one.
    std::optional<QString> title() const override { return title_; }
    std::optional<QString> nutrition() const override { return std::nullopt; }
    std::optional<QString> notes() const override { return std::nullopt; }
    QStringList categories() const override { return {}; }
    std::optional<QString> yield() const override { return std::nullopt; }
    std::optional<QString> prepTime() const override { return std::nullopt; }
    std::optional<QString> cookTime() const override { return std::nullopt; }
    std::optional<QString> totalTime() const override { return std::nullopt; }
    bool isEmpty() const override { return isEmpty_; }
    bool isPersistent() const override { return false; }
    // Compares the type alone; title and emptiness play no part.
    bool equal(const RecipeStore& other) const override { return dynamic_cast<const EmptyStore*>(&other) != nullptr; }
    // Nothing sets this back, so the source stays non-empty even if the save does not complete.
    void recipeWillSave() override { isEmpty_ = false; }

private:
    std::optional<QString> title_;
    bool isEmpty_ = true;
};

} // namespace pantry
