/*
 * Ties one recipe to the screen. refresh copies its fields into the views, and during an edit the
 * change callbacks write the views back into recipe_ and mark it as changed. A recipe offered in
 * the middle of an edit waits in queuedRecipe_ until setEditingRecipe ends the edit; a save drops
 * it. Saving is handed to RecipeSaving, whose answer comes back through saveFinished and
 * saveEnded. recipe_ is used without null checks, so a null recipe is turned into Recipe::empty()
 * before it gets there.
 */
#include "framework/viewer/RecipeLayer.h"

#include "framework/ingredients/IngredientReader.h"
#include "framework/model/Recipe.h"
#include "framework/model/RecipeSaving.h"
#include "framework/model/Settings.h"
#include "framework/services/Planning.h"
#include "framework/text/AmountStrings.h"
#include "framework/text/LanguageDetection.h"
#include "framework/textviews/IngredientsTextView.h"
#include "framework/textviews/TextView.h"
#include "framework/ui/Alert.h"
#include "framework/ui/Localized.h"
#include "framework/viewer/ScaleEntry.h"
#include "platform/log/Categories.h"

namespace pantry {

RecipeViewController_Recipe::RecipeViewController_Recipe(QWidget* parent)
    : RecipeViewController_Editor(parent), recipe_(Recipe::empty())
{
}

RecipeViewController_Recipe::~RecipeViewController_Recipe() = default;

void RecipeViewController_Recipe::setPantry(std::shared_ptr<RecipeStore> store, bool cancelEditing)
{
    if (!store) {
        setRecipe(nullptr, cancelEditing);
        return;
    }
    setRecipe(std::make_shared<Recipe>(shouldUse(std::move(store)), true), cancelEditing);
}

void RecipeViewController_Recipe::setRecipe(std::shared_ptr<Recipe> recipe, bool cancelEditing)
{
    // A locked screen drops the request altogether; it is not queued for later.
    if (lockRecipe)
        return;
    if (isEditingRecipe()) {
        // The latest request wins. Null without cancelEditing just empties the queue, so the
        // recipe being edited stays after the edit.
        queuedRecipe_ = recipe;
        if (cancelEditing) {
            // A null queue would make setEditingRecipe keep the old recipe, so clearing the screen
            // needs an actual empty one.
            if (!queuedRecipe_)
                queuedRecipe_ = Recipe::empty();
            cancel();
        }
        return;
    }
    replaceRecipe(recipe ? std::move(recipe) : Recipe::empty(), std::nullopt);
}

void RecipeViewController_Recipe::replaceRecipe(std::shared_ptr<Recipe> recipe, std::optional<bool> editing)
{
    // recipeWillChange still sees the old recipe in recipe_, recipeDidChange the new one; the
    // views follow only in refresh.
    recipeWillChange();
    recipe_ = std::move(recipe);
    recipeDidChange();
    refresh(true, editing);
}

bool RecipeViewController_Recipe::canSave() const
{
    return isEditingRecipe() && hasEditingChanges() && hasTitle();
}

bool RecipeViewController_Recipe::hasTitle() const
{
    return !recipe_->title().value_or(QString()).trimmed().isEmpty();
}

bool RecipeViewController_Recipe::isEmpty() const
{
    if (recipe_->isExisting())
        return false;
    // A new recipe being typed into is not reported as empty, even while the store is.
    return recipe_->store()->isEmpty() && !isEditingRecipe();
}

void RecipeViewController_Recipe::setHasEditingChanges(bool value)
{
    RecipeViewController_Editor::setHasEditingChanges(value);
    // canSave depends on this flag, so each time it is set the save button is judged again.
    validateSaveButton();
}

void RecipeViewController_Recipe::setEditingRecipe(bool editing)
{
    // The base class changes the mode only at the end, so isEditingRecipe() still gives the old
    // answer during these refreshes. That is why the new mode is passed explicitly.
    if (editing) {
        refresh(false, true);
    } else if (queuedRecipe_ && !(*queuedRecipe_ == *recipe_)) {
        std::shared_ptr<Recipe> queued = queuedRecipe_;
        queuedRecipe_.reset();
        replaceRecipe(std::move(queued), false);
    } else {
        refresh(false, false);
    }
    // Drops a queued recipe equal to the shown one, and any left over when an edit starts, so it
    // cannot surface after a later edit.
    queuedRecipe_.reset();
    RecipeViewController_Editor::setEditingRecipe(editing);
}

void RecipeViewController_Recipe::refresh(bool reload)
{
    // False does nothing at all; it is not a request to redraw. True rereads the recipe but keeps
    // the scale and conversion chosen on the screen.
    if (!reload)
        return;
    recipe_->reload(true);
    refresh(false, std::nullopt);
}

void RecipeViewController_Recipe::setScale(double scale)
{
    // refresh hands scale_ to the info bar, so the same value reported back from there would stop
    // here instead of refreshing again.
    if (scale == scale_)
        return;
    scale_ = scale;
    refresh(false, std::nullopt);
}

void RecipeViewController_Recipe::setConversion(const Parser::UnitConverter* conversion)
{
    if (conversion == conversion_)
        return;
    conversion_ = conversion;
    refresh(false, std::nullopt);
}

std::optional<QDateTime> RecipeViewController_Recipe::plannedDate() const
{
    // A viewer, or a recipe without an id, has no planned date, and the planning is not asked.
    if (isViewer || !recipe_->id())
        return std::nullopt;
    const QList<QDateTime> dates = Planning::shared().dates(recipe_->id(), true);
    return dates.isEmpty() ? std::nullopt : std::optional<QDateTime>(dates.first());
}

QString RecipeViewController_Recipe::shownText(const QString& text, qsizetype longest)
{
    if (text.size() <= longest)
        return text;
    qsizetype cut = longest;
    // Keeps the cut from splitting a character. With longest 5 and a low surrogate at index 5, cut
    // drops to 4, where the high surrogate stands, so the whole pair goes and four units plus the
    // ellipsis remain. A run of combining marks is walked back in the same way, but never below
    // one unit.
    while (cut > 1 && (text[cut].isLowSurrogate() || text[cut].isMark()))
        --cut;
    return text.left(cut) + QChar(0x2026);
}

void RecipeViewController_Recipe::refresh(bool changedRecipe, std::optional<bool> editing)
{
    const Recipe& recipe = *recipe_;
    // Only another recipe brings its saved scale and conversion; other refreshes keep what was
    // chosen on the screen.
    if (changedRecipe) {
        scale_ = recipe.savedScale();
        // The cast checks nothing: savedConversion must hold a Parser::UnitConverter or null.
        conversion_ = static_cast<const Parser::UnitConverter*>(recipe.savedConversion().get());
    }
    titleView()->setString(shownTitle(recipe.title().value_or(QString())));
    const QString description = shownText(recipe.text().value_or(QString()), longestShownDescription);
    const QString ingredients = shownText(recipe.ingredients().value_or(QString()), longestShownIngredients);
    const QString instructions = shownText(recipe.instructions().value_or(QString()), longestShownInstructions);
    // Guessed from what is shown: the guess reads every character it is given.
    const QString language = String::language(instructions, ingredients, description);
    // No value means the current mode. While editing, the ingredients appear as stored, because
    // textDidChange writes the view's text into the recipe and a converted list would be saved as
    // the original.
    const bool asStored = editing.value_or(isEditingRecipe());
    descriptionView()->setString(description);
    ingredientsView()->setString(asStored ? ingredients
                                          : String::convertedIngredients(ingredients, scale_, conversion_, language));
    instructionsView()->setString(instructions);
    notesView()->setString(shownText(recipe.notes().value_or(QString()), longestShownNotes));
    nutritionView()->setString(shownText(recipe.nutrition().value_or(QString()), longestShownNutrition));
    imagesView()->setImages(recipe.images(), changedRecipe);
    if (changedRecipe)
        ImagesViewBase::ImageView::purgeReusePool();

    InfoView::Values values;
    values.lang = String::knownLanguage(language);
    values.viewer = isViewer;
    values.categories = recipe.categories();
    values.servings = recipe.yield();
    // With scale_ 2, a yield of "4" goes through scalingAllNumbers when reading but stays "4"
    // during an edit, since infoDidChange stores the text of that field.
    if (recipe.yield() && !editing.value_or(isEditingRecipe()) && scale_ != 1)
        values.servings = String::scalingAllNumbers(*recipe.yield(), scale_);
    values.prepTime = recipe.prepTime();
    values.cookTime = recipe.cookTime();
    values.totalTime = recipe.totalTime();
    values.link = recipe.link();
    values.cook = !instructions.isEmpty();
    values.scale = !ingredients.isEmpty();
    // As the recipe commands judge it: blank lines add nothing to the list.
    values.groceries = !ingredients.trimmed().isEmpty();
    values.scaleFactor = scale_;
    values.conversion = conversion_;
    values.isML = recipe.isML();
    values.date = plannedDate();
    infoView()->set(values);

    updateLayout(changedRecipe);
    // Any refresh, even one for a new scale, returns the strip to its start.
    imagesView()->setContentOffset(0);
    recipeDidRefresh();
}

void RecipeViewController_Recipe::refreshCalendar()
{
    if (isEditingRecipe() || isViewer)
        return;
    // With the setting off, an empty date is still passed on, which replaces one shown earlier.
    const std::optional<QDateTime> date = Settings::shared().calendarDisplayInDishview() ? plannedDate() : std::nullopt;
    infoView()->updateCalendar(date, true);
}

void RecipeViewController_Recipe::infoViewDidChangeScale(double scale, InfoView*)
{
    setScale(scale);
}

void RecipeViewController_Recipe::infoViewDidChangeConversion(const Parser::UnitConverter* conversion, InfoView*)
{
    setConversion(conversion);
}

void RecipeViewController_Recipe::reportFailure(const QString& title, const QString& reason)
{
    Alert::inform(this, title, reason, localized::OK());
}

void RecipeViewController_Recipe::save()
{
    saveEditing({});
}

void RecipeViewController_Recipe::saveEditing(std::function<void(bool saved)> finished)
{
    // Callers may pass an empty function, as save() does; every way out of this method can call
    // end without checking.
    auto end = [finished = std::move(finished)](bool saved) {
        if (finished)
            finished(saved);
    };
    lastError_.reset();
    if (!isEditingRecipe()) {
        end(false);
        return;
    }
    if (!hasTitle()) {
        lastError_ = localized::text(QStringLiteral("recipe.TitleRequired"));
        qCInfo(lcUi) << "A save was refused: the recipe has no title";
        reportFailure(localized::text(QStringLiteral("recipe.SaveFailed")), *lastError_);
        end(false);
        return;
    }
    // Otherwise saveFinished, on leaving the edit, would swap the queued recipe in for the one
    // just saved.
    queuedRecipe_.reset();
    RecipeSaving* saving = Recipe::saving();
    if (!saving) {
        saveFinished(localized::text(QStringLiteral("recipe.SaveUnavailable")));
        end(false);
        return;
    }
    QPointer<RecipeViewController_Recipe> screen(this);
    // Shared with the callback, which may run inside save() or long after this method has
    // returned.
    auto answered = std::make_shared<bool>(false);
    // Counted before the call, since an answer given inside save() already counts down in
    // saveEnded.
    ++saving_;
    const bool started = saving->save(recipe_, [screen, answered, end](const std::optional<QString>& error) {
        *answered = true;
        // The screen may be gone when the answer comes; the caller is still told.
        if (screen) {
            screen->saveFinished(error);
            screen->saveEnded(!error);
        }
        end(!error);
    });
    // A save that neither started nor answered is reported here. If it answered with an error and
    // then returned false, the callback has done all this, and repeating it would count down
    // twice.
    if (!started && !*answered) {
        saveFinished(localized::text(QStringLiteral("recipe.SaveNotStarted")));
        saveEnded(false);
        end(false);
    }
}

// With no save running, the answer is false at once. The function is called unchecked, so it must
// not be empty.
void RecipeViewController_Recipe::afterSave(std::function<void(bool saved)> finished)
{
    if (isSaving())
        afterSave_.push_back(std::move(finished));
    else
        finished(false);
}

void RecipeViewController_Recipe::saveEnded(bool saved)
{
    // With two saves running, the first to end takes the count from 2 to 1 and tells nobody; the
    // second reaches 0, and its result is the one passed on.
    if (--saving_ > 0)
        return;
    // The list is emptied before the calls, so a function that registers again joins a new list
    // and does not alter the one being walked.
    for (const auto& told : std::exchange(afterSave_, {}))
        told(saved);
}

void RecipeViewController_Recipe::saveFinished(const std::optional<QString>& error)
{
    if (error) {
        lastError_ = *error;
        qCWarning(lcUi) << "Saving a recipe failed:" << *error;
        reportFailure(localized::text(QStringLiteral("recipe.SaveFailed")), *error);
        // After an error the screen stays in the edit with its text, so the save can be tried
        // again.
        return;
    }
    lastError_.reset();
    // The screen is back to reading and its undo history cleared before the hook and the delegate
    // hear of the save.
    setEditingRecipe(false);
    resetUndo();
    recipeDidSave();
    if (delegate)
        delegate->recipeDidSave(this);
}

void RecipeViewController_Recipe::cancel()
{
    // Reloading comes first: setEditingRecipe refreshes the views from recipe_ and compares it
    // with a queued recipe, and both should work on the reloaded fields.
    recipe_->reload(true);
    setEditingRecipe(false);
    resetUndo();
}

void RecipeViewController_Recipe::deleteRecipe()
{
    lastError_.reset();
    RecipeSaving* saving = Recipe::saving();
    const bool stored = recipe_->isExisting();
    // A recipe that was never stored skips the deletion and only leaves the screen. For a stored
    // one, a failure keeps it on the screen with lastError_ set.
    if (stored && (!saving || !saving->delete_(recipe_))) {
        lastError_ = localized::text(QStringLiteral("recipe.DeleteFailed"));
        qCWarning(lcUi) << "Deleting a recipe failed";
        reportFailure(*lastError_, QString());
        return;
    }
    // The recipe is gone from the store, so it leaves the screen even when the screen is locked.
    const bool locked = lockRecipe;
    // setRecipe returns at once while locked, so the lock is lifted for this one call and then
    // restored as it was.
    lockRecipe = false;
    setRecipe(nullptr, true);
    lockRecipe = locked;
    recipeDidDelete();
}

void RecipeViewController_Recipe::textDidChange(TextView* view)
{
    const QString text = view->string();
    if (view == titleView())
        recipe_->setTitle(text);
    else if (view == descriptionView())
        recipe_->setText(text);
    else if (view == ingredientsView())
        recipe_->setIngredients(text);
    else if (view == instructionsView())
        recipe_->setInstructions(text);
    else if (view == notesView())
        recipe_->setNotes(text);
    else if (view == nutritionView())
        recipe_->setNutrition(text);
    // After the recipe is updated, because this revalidates the save button, and canSave reads the
    // title from recipe_.
    setHasEditingChanges(true);
}

void RecipeViewController_Recipe::imagesDidChange(ImagesView* strip)
{
    recipe_->setImages(strip->container()->images);
    setHasEditingChanges(true);
}

void RecipeViewController_Recipe::infoDidChange(InfoView* view)
{
    // A change in one field writes all six, so each has to hold its stored, unscaled text during
    // an edit.
    recipe_->setCategories(view->categories->tokenField()->values());
    recipe_->setYield(view->servings->text());
    recipe_->setPrepTime(view->prepTime->text());
    recipe_->setCookTime(view->cookTime->text());
    recipe_->setTotalTime(view->totalTime->text());
    recipe_->setLink(view->link->text());
    setHasEditingChanges(true);
}

} // namespace pantry
