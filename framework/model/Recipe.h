#pragma once

#include "framework/model/RecipeFields.h"

#include <memory>

namespace pantry {

class RecipeSaving;
class RecipeStoreReadable;

// The in-memory, editable recipe that screens show. It copies its source's fields when it is
// made; edits change only the copies until the recipe is saved. Screens share one recipe
// through std::shared_ptr.
//
// Two recipes are equal when their identifiers are equal, else when the left one's source
// says the sources are the same (so two unsaved recipes are equal only over one source).
// The hash covers the texts instead, so a Recipe must never be the key of a hashed container.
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
    const RecipeFields& fields() const { return fields_; }
    const std::optional<QString>& id() const { return fields_.id; }

    const std::optional<QString>& link() const { return fields_.link; }
    void setLink(std::optional<QString> value) { fields_.link = std::move(value); }
    const QList<Image>& images() const { return images_; }
    void setImages(QList<Image> value) { images_ = std::move(value); }
    const std::optional<QString>& title() const { return fields_.title; }
    void setTitle(std::optional<QString> value) { fields_.title = std::move(value); }
    std::optional<QString> text() const override { return fields_.text; }
    void setText(std::optional<QString> value) { fields_.text = std::move(value); }
    std::optional<QString> ingredients() const override { return fields_.ingredients; }
    void setIngredients(std::optional<QString> value) { fields_.ingredients = std::move(value); }
    std::optional<QString> instructions() const override { return fields_.instructions; }
    void setInstructions(std::optional<QString> value) { fields_.instructions = std::move(value); }
    const std::optional<QString>& nutrition() const { return fields_.nutrition; }
    void setNutrition(std::optional<QString> value) { fields_.nutrition = std::move(value); }
    const std::optional<QString>& notes() const { return fields_.notes; }
    void setNotes(std::optional<QString> value) { fields_.notes = std::move(value); }
    const QStringList& categories() const { return fields_.categories; }
    void setCategories(QStringList value) { fields_.categories = std::move(value); }
    const std::optional<QString>& yield() const { return fields_.yield; }
    void setYield(std::optional<QString> value) { fields_.yield = std::move(value); }
    const std::optional<QString>& prepTime() const { return fields_.prepTime; }
    void setPrepTime(std::optional<QString> value) { fields_.prepTime = std::move(value); }
    const std::optional<QString>& cookTime() const { return fields_.cookTime; }
    void setCookTime(std::optional<QString> value) { fields_.cookTime = std::move(value); }
    const std::optional<QString>& totalTime() const { return fields_.totalTime; }
    void setTotalTime(std::optional<QString> value) { fields_.totalTime = std::move(value); }

    // True while the source is a library recipe, and from the start of a save on.
    bool isExisting() const { return isExisting_; }
    void setIsExisting(bool value) { isExisting_ = value; }

    std::optional<QUrl> nimoLink() const;
    bool isML() const;
    bool isEmpty() const;
    bool usesEmptyStore() const;

    void clearId() { fields_.id.reset(); }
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
    RecipeFields fields_;
    QList<Image> images_;
    bool isExisting_ = false;
};

} // namespace pantry
