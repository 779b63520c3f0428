#pragma once

#include "framework/ui/Appearance.h"
#include "framework/ui/ListCell.h"
#include "framework/ui/TextLines.h"

#include <QDateTime>
#include <QPixmap>

namespace nimo {

class StoredRecipe;

// One recipe row: its picture (left, right or none, as the user set), its title, an info
// line of marks, times, categories and site, and two lines of its description.
class RecipeListViewCell : public pantry::ListViewCell {
public:
    static constexpr int thumbnailWidth = 90;
    // A row showing a thumbnail is never lower than the thumbnail with its margins.
    static constexpr int thumbnailRowHeight = 12 + thumbnailWidth + 12;

    // One piece of the info line: a symbol and, for some, a short text after it.
    struct InfoEntry {
        QString symbol;
        QString text;
        friend bool operator==(const InfoEntry&, const InfoEntry&) = default;
    };

    QString title;
    QList<InfoEntry> info;
    QString description;
    // Drawn as it is when it has the thumbnail's pixels, as the lists keep it; any other is cut
    // to its middle and scaled as it is drawn.
    QPixmap thumbnail;
    pantry::Appearance::ThumbnailPosition placement = pantry::Appearance::ThumbnailPosition::left;
    // The list selects rows, so each row makes room for its selection circle.
    bool listEditing = false;
    // The list shows buttons on the row under the pointer: while it does not select rows, each
    // row keeps a strip at its end for them, which its texts and its thumbnail stay clear of.
    bool showsRowButtons = false;
    // The import mark of a recipe read from a file, ticked or not, before everything else of
    // the row; none for the library's recipes.
    std::optional<bool> checked;
    // Drawn at half strength: a recipe that will not be imported.
    bool dimmed = false;

    void fill(const StoredRecipe& recipe);
    void paint(QPainter* painter, const QRect& rect, const pantry::CellState& state, const QWidget* widget) override;
    // The title wraps onto as many lines as it needs, the description onto two.
    int heightForWidth(int width) const override;
    // The strip of the row's buttons; empty where the row is too narrow to keep one.
    QRect freeArea(const QRect& rect, const pantry::CellState& state) const override;
    // The height of a row with a one-line title, an info line and a two-line description.
    static int typicalHeight(pantry::Appearance::ThumbnailPosition placement);
    // Where the import mark stands in the rect; empty without one.
    QRect checkmarkRect(const QRect& rect, const pantry::CellState& state) const;

    // "(No Title)" for a recipe without one.
    static QString displayTitle(const std::optional<QString>& title);
    // The next planned date of the recipe from today on, when the lists show planned dates.
    static std::optional<QDateTime> plannedDate(const std::optional<QString>& recipeId);
    // The planned date, marks, total time, categories and site of the recipe, in that order.
    static QList<InfoEntry> infoLine(const StoredRecipe& recipe);

private:
    // Where the thumbnail, the buttons' strip (its left and width) and the texts go across
    // the rect.
    struct Columns {
        QRect thumbnail;
        QRect buttons;
        int textLeft = 0, textRight = 0;
    };
    // Where everything of a row goes in the rect.
    struct Layout : Columns {
        QList<pantry::TextLine> title;
        int titleTop = 0, infoTop = 0, descriptionTop = 0;
        QList<pantry::TextLine> description;
        int bottom = 0;
    };
    // The columns with a strip of that many columns of buttons (none for 0).
    Columns columns(const QRect& rect, int leading, int buttonColumns) const;
    // The widest strip the row keeps its texts readable beside; none when it keeps no strip.
    Columns chosenColumns(const QRect& rect, int leading) const;
    Layout layout(const QRect& rect, int leading) const;
    // Each entry's symbol and text, " | " between entries; what does not fit is cut short.
    void paintInfo(QPainter* painter, const platform::Mirror& mirror, const QRect& line, const QColor& color) const;
};

} // namespace nimo
