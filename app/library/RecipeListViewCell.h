#pragma once

#include "framework/ui/Appearance.h"
#include "framework/ui/ListCell.h"

#include <QDateTime>
#include <QPixmap>

namespace nimo {

class StoredRecipe;

// One recipe row: its picture (left, right or none, as the user set), its title, an info
// line of marks, times, categories and site, and two lines of its description.
class RecipeListViewCell : public pantry::ListViewCell {
public:
    static constexpr int thumbnailWidth = 90;
    static constexpr int height = 12 + thumbnailWidth + 12;

    QString title;
    QString info;
    QString description;
    QPixmap thumbnail;
    pantry::Appearance::ThumbnailPosition placement = pantry::Appearance::ThumbnailPosition::left;

    void fill(const StoredRecipe& recipe);
    void paint(QPainter* painter, const QRect& rect, const pantry::CellState& state, const QWidget* widget) override;
    int heightForWidth(int) const override { return height; }

    // "(No Title)" for a recipe without one.
    static QString displayTitle(const std::optional<QString>& title);
    // The next planned date of the recipe from today on, when the lists show planned dates.
    static std::optional<QDateTime> plannedDate(const std::optional<QString>& recipeId);
    // The planned date, marks, total time, categories and site of the recipe, joined by " | ".
    static QString infoLine(const StoredRecipe& recipe);
};

} // namespace nimo
