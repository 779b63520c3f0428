#pragma once

#include "app/library/RecipeListViewCell.h"
#include "framework/ui/ContextualAction.h"
#include "framework/ui/ListViewController.h"

#include <QPoint>
#include <QString>
#include <functional>

class QEvent;
class QMenu;
class QObject;

namespace nimo {

class RecipeScreen;

// The rows of a recipe list, keyed by their objects' URIs.
class RecipeRows : public pantry::ListViewController<QString, QString, RecipeListViewCell> {
public:
    RecipeRows();
    std::function<void(RecipeListViewCell&, const QString&)> fill;
    std::function<void(const QString&)> activated;
    std::function<QList<pantry::ContextualAction>(const QString&, bool leading)> rowActions;
    // Room below the last row for what floats over the list's bottom.
    int bottomPadding = 16;
    // The list lays buttons over the row under the pointer (RowHoverButtons).
    bool showsRowButtons = false;
    void configure(RecipeListViewCell& cell, const pantry::IndexPath& path, const QString& item) override
    {
        ListViewController::configure(cell, path, item);
        cell.listEditing = isEditing();
        cell.showsRowButtons = showsRowButtons;
        if (fill)
            fill(cell, item);
    }
    // Asked once per row at each layout of the list: made once, and again when the thumbnail's
    // place, the font or the text size changes.
    std::optional<int> estimatedCellHeight() const override;
    std::optional<int> firstSectionPaddingTop() const override { return 8; }
    int sectionPaddingBottom() const override { return bottomPadding; }
    QList<pantry::ContextualAction> leadingSwipeActions(const pantry::IndexPath&, const QString& item) override
    {
        return rowActions ? rowActions(item, true) : QList<pantry::ContextualAction>();
    }
    QList<pantry::ContextualAction> trailingSwipeActions(const pantry::IndexPath&, const QString& item) override
    {
        return rowActions ? rowActions(item, false) : QList<pantry::ContextualAction>();
    }
    void didActivate(const pantry::IndexPath&, const QString& item) override
    {
        if (activated)
            activated(item);
    }
    void show(const SnapshotType& snapshot) { apply(snapshot, true, true); }
    // The rows in the list's one section. Rows that come and go move the selection; only the
    // user's choice opens a recipe, so the selection stays quiet meanwhile.
    void showRows(const QList<QString>& items);
    // Selects every row, or none, without telling the selection's observers.
    void selectAllQuietly();
    void deselectAllQuietly();
    // While selecting, each change of the chosen rows is told; otherwise a row chosen alone is
    // activated.
    void followSelection(QObject* context, std::function<void()> selectionChanged);
    // The list's title; while selecting, how many rows are chosen.
    QString title(const QString& listTitle) const;
    // The row under a point of the list's viewport; empty for none.
    QString itemAt(const QPoint& position) const;

private:
    struct Estimate {
        double textScale = 0;
        int height = 0;
    };
    mutable std::optional<Estimate> estimate_;
};

// What the pointer does on a recipe list's rows: a row's menu, offered while rows are not being
// selected, and a left press that becomes the row's drag once it moved the drag distance.
// Ctrl-click adds a row to the chosen ones or takes it out, Shift-click chooses every row from
// the one clicked last; either starts selecting when the list is not yet, with the row of the
// recipe on screen chosen.
class RecipeRowPointer {
public:
    std::function<QMenu*(const QString&)> menu;
    std::function<void(const QString&)> drag;
    // Enters the selecting mode; false where it may not begin now.
    std::function<bool()> startSelecting;

    // Handles an event of the rows' viewport; true where it was taken.
    bool handle(QEvent* event, RecipeRows& rows, bool editing, bool dragAllowed);
    // The row the left button went down on, forgotten now; empty for none.
    QString takePressed();

private:
    bool pick(RecipeRows& rows, const QString& item, bool range, bool editing);
    QPoint pressPosition_;
    QString pressed_;
    // The row a range chosen with Shift starts from.
    QString anchor_;
    // The release of a press that picked rows: the list must not take it as a tap.
    bool releaseTaken_ = false;
};

// Starts selecting the list's rows from the pointer: the recipe screen is cleared first, and
// nothing begins while it holds an edit with unsaved changes. True when selecting began.
bool startSelectingRows(RecipeScreen* screen, const std::function<void()>& setEditing);

} // namespace nimo
