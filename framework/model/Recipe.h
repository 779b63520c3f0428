#pragma once

#include "framework/model/RecipeStore.h"

#include <memory>

namespace pantry {

class RecipeSaving;
class RecipeStoreReadable;

// The in-memory, editable recipe that screens show. It copies its source's fields when it is
// made; edits change only the copies until the recipe is saved. Screens share one recipe
// through std::shared_ptr.
//
// Two recipes are equal when their identifiers are equal or both absent, else when the left
// one's source says the sources are the same. The hash covers the texts instead, so a Recipe
// must never be the key of a hashed container.
class Recipe : public RecipeLanguage {
public:
    class EmptyStore;
    class JSON;
    struct SchemaExport;

    Recipe(std::shared_ptr<RecipeStore> store, bool loadImages);

    // A new recipe over a blank source with this title.
    static std::shared_ptr<Recipe> empty(const std::optional<QString>& title = std::nullopt);
    // A new blank source without a title.
    static std::shared_ptr<RecipeStore> emptyStore();

    // The hooks of the programs that have a store; null where there is none.
    static RecipeStoreReadable* storeReader();
    static void setStoreReader(std::shared_ptr<RecipeStoreReadable> reader);
    static RecipeSaving* saving();
    static void setSaving(std::shared_ptr<RecipeSaving> saving);

    // Viewer state that lives only as long as this object.
    double savedScale() const { return savedScale_; }
    void setSavedScale(double scale) { savedScale_ = scale; }
    // The unit converter last applied; the recipe only keeps it.
    const std::shared_ptr<const void>& savedConversion() const { return savedConversion_; }
    void setSavedConversion(std::shared_ptr<const void> converter) { savedConversion_ = std::move(converter); }

    const std::shared_ptr<RecipeStore>& store() const { return store_; }
    const std::optional<QString>& id() const { return id_; }

    const std::optional<QString>& link() const { return link_; }
    void setLink(std::optional<QString> value) { link_ = std::move(value); }
    const QList<Image>& images() const { return images_; }
    void setImages(QList<Image> value) { images_ = std::move(value); }
    const std::optional<QString>& title() const { return title_; }
    void setTitle(std::optional<QString> value) { title_ = std::move(value); }
    std::optional<QString> text() const override { return text_; }
    void setText(std::optional<QString> value) { text_ = std::move(value); }
    std::optional<QString> ingredients() const override { return ingredients_; }
    void setIngredients(std::optional<QString> value) { ingredients_ = std::move(value); }
    std::optional<QString> instructions() const override { return instructions_; }
    void setInstructions(std::optional<QString> value) { instructions_ = std::move(value); }
    const std::optional<QString>& nutrition() const { return nutrition_; }
    void setNutrition(std::optional<QString> value) { nutrition_ = std::move(value); }
    const std::optional<QString>& notes() const { return notes_; }
    void setNotes(std::optional<QString> value) { notes_ = std::move(value); }
    const QStringList& categories() const { return categories_; }
    void setCategories(QStringList value) { categories_ = std::move(value); }
    const std::optional<QString>& yield() const { return yield_; }
    void setYield(std::optional<QString> value) { yield_ = std::move(value); }
    const std::optional<QString>& prepTime() const { return prepTime_; }
    void setPrepTime(std::optional<QString> value) { prepTime_ = std::move(value); }
    const std::optional<QString>& cookTime() const { return cookTime_; }
    void setCookTime(std::optional<QString> value) { cookTime_ = std::move(value); }
    const std::optional<QString>& totalTime() const { return totalTime_; }
    void setTotalTime(std::optional<QString> value) { totalTime_ = std::move(value); }

    // True while the source is a library recipe, and from the start of a save on.
    bool isExisting() const { return isExisting_; }
    void setIsExisting(bool value) { isExisting_ = value; }

    std::optional<QUrl> nimoLink() const;
    bool isML() const;
    bool isEmpty() const;
    bool usesEmptyStore() const;

    void clearId() { id_.reset(); }
    // Copies the source's fields into the recipe; its pictures only when asked.
    void reload(bool images);
    // Drop the edits.
    void cancel() { reload(true); }
    void refresh() { reload(true); }
    void replaceStore(std::shared_ptr<RecipeStore> store, bool reload);

    size_t hashValue() const;
    friend bool operator==(const Recipe& left, const Recipe& right);

    // The system's own recipe document made from the current values.
    JSON json() const;
    // json() as compact JSON text; none when encoding fails.
    std::optional<QByteArray> jsonData() const;
    // Base64 of each picture's original bytes; a picture without them is written as JPEG.
    QList<QByteArray> base64Images() const;

    // The recipe as schema.org JSON-LD.
    QString schemaOrgJsonString() const;

private:
    double savedScale_ = 1.0;
    std::shared_ptr<const void> savedConversion_;
    std::shared_ptr<RecipeStore> store_;
    std::optional<QString> id_;
    std::optional<QString> link_;
    QList<Image> images_;
    std::optional<QString> title_;
    std::optional<QString> text_;
    std::optional<QString> ingredients_;
    std::optional<QString> instructions_;
    std::optional<QString> nutrition_;
    std::optional<QString> notes_;
    QStringList categories_;
    std::optional<QString> yield_;
    std::optional<QString> prepTime_;
    std::optional<QString> cookTime_;
    std::optional<QString> totalTime_;
    bool isExisting_ = false;
};

} // namespace pantry
