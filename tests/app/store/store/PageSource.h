#pragma once

#include "framework/model/Recipe.h"

namespace nimo::test {

// A recipe found on a page: any fields, never persistent.
class PageSource : public pantry::RecipeStore {
public:
    std::optional<QString> idValue, titleValue, ingredientsValue;
    QStringList categoriesValue;
    QList<pantry::Image> imagesValue;

    std::optional<QString> instructions() const override { return QStringLiteral("Stir."); }
    std::optional<QString> ingredients() const override { return ingredientsValue; }
    std::optional<QString> text() const override { return std::nullopt; }
    std::optional<QDateTime> date() const override { return std::nullopt; }
    std::optional<QString> id() const override { return idValue; }
    std::optional<QString> link() const override { return QStringLiteral("https://example.com/soup"); }
    QList<pantry::Image> allImages() const override { return imagesValue; }
    std::optional<QString> title() const override { return titleValue; }
    std::optional<QString> nutrition() const override { return std::nullopt; }
    std::optional<QString> notes() const override { return std::nullopt; }
    QStringList categories() const override { return categoriesValue; }
    std::optional<QString> yield() const override { return QStringLiteral("4"); }
    std::optional<QString> prepTime() const override { return std::nullopt; }
    std::optional<QString> cookTime() const override { return std::nullopt; }
    std::optional<QString> totalTime() const override { return std::nullopt; }
    bool isEmpty() const override { return false; }
    bool isPersistent() const override { return false; }
    bool equal(const pantry::RecipeStore& other) const override { return &other == this; }
    void recipeWillSave() override { }
};

inline std::shared_ptr<pantry::Recipe> pageRecipe(std::optional<QString> id, QString title, QStringList categories = {},
                                                  QList<pantry::Image> images = {})
{
    auto source = std::make_shared<PageSource>();
    source->idValue = std::move(id);
    source->titleValue = std::move(title);
    source->categoriesValue = std::move(categories);
    source->imagesValue = std::move(images);
    return std::make_shared<pantry::Recipe>(source, true);
}

} // namespace nimo::test
