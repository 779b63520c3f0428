#pragma once

#include "app/store/RecipeListItemObject.h"
#include "framework/model/RecipeFields.h"
#include "platform/objects/ManagedObject.h"

namespace nimo {

// What the three stored recipe kinds share: their texts are the attributes of the same
// name, unchanged, and they are list items over their managed object.
class StoredRecipe : public platform::ManagedObject, public RecipeListItemObject {
public:
    std::optional<QString> instructions() const override { return string(QStringLiteral("instructions")); }
    std::optional<QString> ingredients() const override { return string(QStringLiteral("ingredients")); }
    std::optional<QString> text() const override { return string(QStringLiteral("text")); }
    std::optional<QDateTime> date() const override { return ManagedObject::date(QStringLiteral("date")); }
    std::optional<QString> id() const override { return string(QStringLiteral("id")); }
    std::optional<QString> link() const override { return string(QStringLiteral("link")); }
    std::optional<QString> title() const override { return string(QStringLiteral("title")); }
    std::optional<QString> nutrition() const override { return string(QStringLiteral("nutrition")); }
    std::optional<QString> notes() const override { return string(QStringLiteral("notes")); }
    std::optional<QString> yield() const override { return string(QStringLiteral("yield")); }
    std::optional<QString> prepTime() const override { return string(QStringLiteral("prepTime")); }
    std::optional<QString> cookTime() const override { return string(QStringLiteral("cookTime")); }
    std::optional<QString> totalTime() const override { return string(QStringLiteral("totalTime")); }
    bool isEmpty() const override { return false; }
    void recipeWillSave() override { }

    const platform::ObjectID& objectID() const override { return ManagedObject::objectID(); }

protected:
    // Gives a new object the current date unless it has one.
    void dateIfUndated();
    // The list-thumbnail scheme of every recipe kind: the cache answers at once; a miss is
    // made from the image object's bytes on the given background context and delivered on
    // the main queue, only while the view still shows this recipe.
    void loadThumbnailOf(const std::optional<platform::ObjectID>& image,
                         const std::shared_ptr<platform::Context>& background,
                         const std::shared_ptr<ThumbnailView>& view, const QSizeF& size,
                         ThumbnailHandler handler) const;
};

// Writes every text of a recipe but its identifier, which only a new object takes, into the
// attributes of the same names.
void copyRecipeTexts(const pantry::RecipeFields& fields, platform::ManagedObject& target);

} // namespace nimo
