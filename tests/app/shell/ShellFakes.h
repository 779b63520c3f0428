#pragma once

#include "app/shell/RecipeScreen.h"
#include "framework/model/Recipe.h"
#include "platform/ui/AlertPresenter.h"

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
    void show(const std::shared_ptr<pantry::Recipe>& recipe, bool) override { shown = recipe; }
    void save() override { ++saves; }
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
        shown.reset();
    }
    bool canOpenInBrowser() const override { return true; }
    void openInBrowser() override { ++browsed; }
    void addToGroceries() override { ++groceries; }
    void print() override { ++prints; }
};

// Keeps the alerts the code shows, so that a test answers them, drops them or looks at them.
class RecordingAlerts : public platform::AlertPresenter {
public:
    struct Shown {
        platform::AlertSpec alertSpec;
        Answer answer;
    };
    static RecordingAlerts& install()
    {
        auto made = std::make_unique<RecordingAlerts>();
        RecordingAlerts& alerts = *made;
        platform::AlertPresenter::replaceShared(std::move(made));
        return alerts;
    }
    static void uninstall() { platform::AlertPresenter::replaceShared(nullptr); }

    void present(const platform::AlertSpec& alert, QWidget*, Answer answer) override
    {
        shown.push_back({alert, std::move(answer)});
    }

    // Chooses the button with the title on the newest alert.
    void choose(const QString& title)
    {
        Shown last = std::move(shown.back());
        shown.pop_back();
        for (int i = 0; i < last.alertSpec.buttons.size(); ++i)
            if (last.alertSpec.buttons[i].title == title && last.answer)
                last.answer(i);
    }
    std::vector<Shown> shown;
};

} // namespace nimo::test
