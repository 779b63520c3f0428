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

    // One piece of the info line: a symbol and, for some, a short text after it.
    struct InfoEntry {
        QString symbol;
        QString text;
        friend bool operator==(const InfoEntry&, const InfoEntry&) = default;
    };

    QString title;
    QList<InfoEntry> info;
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
    // The planned date, marks, total time, categories and site of the recipe, in that order.
    static QList<InfoEntry> infoLine(const StoredRecipe& recipe);

private:
    // Each entry's symbol and text, " | " between entries; what does not fit is cut short.
    void paintInfo(QPainter* painter, const QRect& line, const QColor& color) const;
};

} // namespace nimo
