/*
 * Lets tests supply a recipe's data and its saving hook from memory. A FakeStore answers its
 * getters straight from public fields, so a test changes what a recipe reports by assigning to
 * them. ScopedSaving hands a FakeSaving to the static Recipe::setSaving, and the hook stays in
 * place until the scope ends. A save through that hook marks the recipe as existing and notifies
 * its store, which a FakeStore counts in willSaveCalls.
 */
#pragma once

#include "framework/model/Recipe.h"
#include "framework/model/RecipeSaving.h"
#include "tests/support/Printers.h"

#include <QUrl>

namespace nimo::test {

// A source whose fields the test sets directly; library recipes set persistent.
class FakeStore : public pantry::RecipeStore, public pantry::RecipeML {
public:
    std::optional<QString> instructionsValue, ingredientsValue, textValue;
    std::optional<QDateTime> dateValue;
    std::optional<QString> idValue, linkValue, titleValue, nutritionValue, notesValue;
    std::optional<QString> yieldValue, prepTimeValue, cookTimeValue, totalTimeValue;
    QList<pantry::Image> images;
    QStringList categoriesValue;
    bool persistent = false;
    bool ml = false;
    int willSaveCalls = 0;

    std::optional<QString> instructions() const override { return instructionsValue; }
    std::optional<QString> ingredients() const override { return ingredientsValue; }
    std::optional<QString> text() const override { return textValue; }
    std::optional<QDateTime> date() const override { return dateValue; }
    std::optional<QString> id() const override { return idValue; }
    std::optional<QString> link() const override { return linkValue; }
    QList<pantry::Image> allImages() const override { return images; }
    std::optional<QString> title() const override { return titleValue; }
    std::optional<QString> nutrition() const override { return nutritionValue; }
    std::optional<QString> notes() const override { return notesValue; }
    QStringList categories() const override { return categoriesValue; }
    std::optional<QString> yield() const override { return yieldValue; }
    std::optional<QString> prepTime() const override { return prepTimeValue; }
    std::optional<QString> cookTime() const override { return cookTimeValue; }
    std::optional<QString> totalTime() const override { return totalTimeValue; }
    // A store with no field set still reports that it has content.
    bool isEmpty() const override { return false; }
    std::optional<QUrl> nimoLink() const override
    {
        if (!persistent || !idValue)
            return std::nullopt;
        return QUrl(QStringLiteral("nimo://recipe/") + *idValue);
    }
    bool isPersistent() const override { return persistent; }
    // Equality is identity: two stores with the same field values still differ.
    bool equal(const pantry::RecipeStore& other) const override { return &other == this; }
    void recipeWillSave() override { ++willSaveCalls; }
    bool isML() const override { return ml; }
};

// Stands in for the store's saving hook; remembers the flags per recipe object.
class FakeSaving : public pantry::RecipeSaving {
public:
    // One pair of flags serves the whole hook: the recipe argument is ignored, so setting a flag
    // through one recipe changes the answer for the others too.
    bool favoriteFlag = false;
    bool wantToCookFlag = false;

    bool save(const std::shared_ptr<pantry::Recipe>& recipe, SaveHandler handler) override
    {
        // The recipe and its store must both exist, as neither is checked. Both are updated before
        // the handler runs, so a handler already sees the finished state.
        recipe->setIsExisting(true);
        recipe->store()->recipeWillSave();
        // The handler is optional and runs synchronously, before save returns.
        if (handler)
            handler(std::nullopt);
        return true;
    }
    bool delete_(const std::shared_ptr<pantry::Recipe>&) override { return false; }
    bool wantToCook(const pantry::Recipe&) const override { return wantToCookFlag; }
    void setWantToCook(const std::shared_ptr<pantry::Recipe>&, bool value) override { wantToCookFlag = value; }
    bool favorite(const pantry::Recipe&) const override { return favoriteFlag; }
    void setFavorite(const std::shared_ptr<pantry::Recipe>&, bool value) override { favoriteFlag = value; }
};

// Installs a saving hook for one test and removes it after.
class ScopedSaving {
public:
    explicit ScopedSaving(std::shared_ptr<FakeSaving> saving) : saving_(std::move(saving))
    {
        // Uses the member because the parameter has been moved from by now.
        pantry::Recipe::setSaving(saving_);
    }
    // Clears the hook rather than restoring an earlier one, so after a nested scope ends the outer
    // scope has no hook either.
    ~ScopedSaving() { pantry::Recipe::setSaving(nullptr); }
    FakeSaving& operator*() const { return *saving_; }

private:
    std::shared_ptr<FakeSaving> saving_;
};

} // namespace nimo::test
