#pragma once

#include "app/cooking/CookPage.h"

#include <QHash>
#include <QList>
#include <QStringList>
#include <memory>
#include <optional>

namespace nimo {

// The pages of cook mode in the order they were opened, one per recipe (two recipes without
// an id count as the same recipe), and the one on screen.
class CookingPages {
public:
    const QList<std::shared_ptr<CookPage>>& cookings() const { return cookings_; }
    // Keeps pointing at the last page shown until the next cook, also after a close.
    const std::shared_ptr<CookPage>& selectedCooking() const { return selected_; }
    std::optional<qsizetype> selectedIndex() const;

    std::optional<qsizetype> indexOf(const std::optional<QString>& recipeId) const;
    bool isCooking(const std::optional<QString>& recipeId) const { return indexOf(recipeId).has_value(); }

    // Shows the recipe's page when one is open (the texts are then not used), otherwise
    // opens a page for it; returns the page's index.
    qsizetype cook(std::shared_ptr<pantry::Recipe> recipe, const QString& ingredients, const QString& instructions);
    // An index outside the pages is ignored.
    void select(qsizetype index);
    // Every occurrence of the page; the selection is left as it was.
    void remove(const std::shared_ptr<CookPage>& page);
    // Cook mode closed: no pages remain.
    void removeAll();

    // One per page, in order; a recipe without a title gives an empty one.
    QStringList segmentTitles() const;

private:
    QList<std::shared_ptr<CookPage>> cookings_;
    std::shared_ptr<CookPage> selected_;
};

// The order of the recipe picker of cook mode: recipes planned for the coming days first, in
// plan order, the others as the picker lists them.
class RecipePickerOrder {
public:
    RecipePickerOrder(const QStringList& plannedIds, const QStringList& fetchedIds);

    // Without planned recipes the picker keeps its own order.
    bool isEmpty() const { return planned_.isEmpty(); }
    bool operator()(const std::optional<QString>& a, const std::optional<QString>& b) const;

private:
    QHash<QString, qsizetype> planned_;
    QHash<QString, qsizetype> fetched_;
};

} // namespace nimo
