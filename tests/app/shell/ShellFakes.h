/*
 * Stands in for the recipe screen in shell tests: plain public fields hold the state a test sets
 * up or reads back, and most actions only raise a counter.
 */
#pragma once

#include "app/shell/RecipeScreen.h"
#include "framework/model/Recipe.h"

#include <QWidget>
#include <functional>
#include <memory>

namespace nimo::test {

// A recipe screen that only keeps its state and counts what it was asked.
class FakeRecipeScreen : public QWidget, public RecipeScreen {
public:
    explicit FakeRecipeScreen(QWidget* parent = nullptr) : QWidget(parent) { }

    std::shared_ptr<pantry::Recipe> shown;
    bool editing = false;
    // Changed by tests alone; saving or cancelling leaves it as it was.
    bool changes = false;
    int saves = 0, adds = 0, deletes = 0, cancels = 0, groceries = 0, prints = 0, browsed = 0;

    bool isEditingRecipe() const override { return editing; }
    void setEditingRecipe(bool value) override { editing = value; }
    bool hasEditingChanges() const override { return changes; }
    std::shared_ptr<pantry::Recipe> recipe() const override { return shown; }
    void cancel() override
    {
        ++cancels;
        editing = false;
    }
    QWidget* screenWidget() override { return this; }
    // Hides QWidget::show(), so showing the widget itself needs a qualified call or a QWidget
    // pointer.
    void show(const std::shared_ptr<pantry::Recipe>& recipe, bool) override { shown = recipe; }
    void save() override { ++saves; }
    // Counts as a save too, and reports success before returning. Editing is already off when the
    // callback runs.
    void saveEditing(std::function<void(bool)> finished) override
    {
        save();
        editing = false;
        if (finished)
            finished(true);
    }
    void add() override { ++adds; }
    void deleteRecipe() override
    {
        ++deletes;
        // Drops only this screen's reference; other holders keep the recipe.
        shown.reset();
    }
    bool canOpenInBrowser() const override { return true; }
    void openInBrowser() override { ++browsed; }
    void addToGroceries() override { ++groceries; }
    void print() override { ++prints; }
};

} // namespace nimo::test
