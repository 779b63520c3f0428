#pragma once

#include "framework/viewer/RecipeEditorLayer.h"

#include <functional>
#include <memory>
#include <vector>

namespace pantry {

class Recipe;
class RecipeStore;
namespace Parser {
class UnitConverter;
}

// Binds the recipe screen to one recipe: fills the sections from its fields, shows the
// ingredients scaled and converted, writes every edit straight back into the recipe, and
// saves, reverts and deletes it. A recipe that arrives while the user edits waits until the
// edit ends.
class RecipeViewController_Recipe : public RecipeViewController_Editor {
    Q_OBJECT
public:
    explicit RecipeViewController_Recipe(QWidget* parent = nullptr);
    ~RecipeViewController_Recipe() override;

    // The screen shows and edits no more of a field than these: a field of a mebibyte (which a
    // recipe file may carry) may be one paragraph that the text views would lay out in one
    // step of seconds. Each cap is well above what a real recipe holds in that field, and
    // small enough that the field is laid out within a frame or two. The recipe keeps a whole
    // field unless the shown one is edited.
    static constexpr qsizetype longestShownTitle = 1000;
    static constexpr qsizetype longestShownDescription = 5000;
    static constexpr qsizetype longestShownIngredients = 10000;
    static constexpr qsizetype longestShownInstructions = 30000;
    static constexpr qsizetype longestShownNotes = 10000;
    static constexpr qsizetype longestShownNutrition = 2000;
    // The text cut to the length, never inside a surrogate pair or before a combining mark,
    // with "…" after the cut.
    static QString shownText(const QString& text, qsizetype longest);
    static QString shownTitle(const QString& title) { return shownText(title, longestShownTitle); }

    // A recipe over a found or decoded source; none shows an empty recipe.
    void setPantry(std::shared_ptr<RecipeStore> store, bool cancelEditing);
    virtual std::shared_ptr<RecipeStore> shouldUse(std::shared_ptr<RecipeStore> store) { return store; }
    const std::shared_ptr<Recipe>& recipe() const { return recipe_; }
    const std::shared_ptr<Recipe>& queuedRecipe() const { return queuedRecipe_; }
    virtual void setRecipe(std::shared_ptr<Recipe> recipe, bool cancelEditing);

    // While set, other recipes are not shown; a deletion still clears the screen.
    bool lockRecipe = false;

    bool canSave() const;
    // The title holds more than white space: no recipe is saved without one.
    bool hasTitle() const;
    virtual void validateSaveButton() { }
    bool isEmpty() const override;
    void setHasEditingChanges(bool value) override;
    void setEditingRecipe(bool editing) override;

    // Re-reads the recipe from its source; false leaves a running edit alone.
    void refresh(bool reload);
    void refresh(bool changedRecipe, std::optional<bool> editing);
    void refreshCalendar();

    double scale() const { return scale_; }
    void setScale(double scale);
    const Parser::UnitConverter* conversion() const { return conversion_; }
    void setConversion(const Parser::UnitConverter* conversion);

    // Saving ends editing only once the store has the recipe, also when nothing was changed;
    // a refused (no title) or failed save keeps the edit and tells why.
    void save() override;
    // The same, and `finished` learns whether the store has the recipe now.
    void saveEditing(std::function<void(bool saved)> finished);
    // A save has begun and the store has not answered yet; afterSave() runs its function once it
    // has (at once, with false, when none is under way).
    bool isSaving() const { return saving_ > 0; }
    void afterSave(std::function<void(bool saved)> finished);
    void cancel() override;
    void deleteRecipe() override;
    // Why the last save or delete did not happen; none after a success.
    const std::optional<QString>& lastError() const { return lastError_; }

    void textDidChange(TextView* view) override;
    void imagesDidChange(ImagesView* strip) override;
    void infoDidChange(InfoView* view) override;
    void infoViewDidChangeScale(double scale, InfoView* view) override;
    void infoViewDidChangeConversion(const Parser::UnitConverter* conversion, InfoView* view) override;

protected:
    virtual void recipeDidSave() { }
    virtual void recipeWillChange() { }
    virtual void recipeDidChange() { }
    virtual void recipeDidDelete() { }
    virtual void recipeDidRefresh() { }
    // Tells the user why a save or delete failed; the app may show it its own way.
    virtual void reportFailure(const QString& title, const QString& reason);
    // Shows another recipe: the hooks around the replacement and a full refresh.
    void replaceRecipe(std::shared_ptr<Recipe> recipe, std::optional<bool> editing);

private:
    void saveFinished(const std::optional<QString>& error);
    void saveEnded(bool saved);
    std::optional<QDateTime> plannedDate() const;
    std::shared_ptr<Recipe> queuedRecipe_;
    std::shared_ptr<Recipe> recipe_;
    double scale_ = 1;
    const Parser::UnitConverter* conversion_ = nullptr;
    std::optional<QString> lastError_;
    // The saves under way, and who waits for them to end.
    int saving_ = 0;
    std::vector<std::function<void(bool saved)>> afterSave_;
};

} // namespace pantry
