#pragma once

#include "app/library/RecipeListViewCell.h"
#include "framework/ui/ContextualAction.h"
#include "framework/ui/ListViewController.h"

#include <QString>
#include <functional>

namespace nimo {

// The rows of a recipe list, keyed by their objects' URIs.
class RecipeRows : public pantry::ListViewController<QString, QString, RecipeListViewCell> {
public:
    std::function<void(RecipeListViewCell&, const QString&)> fill;
    std::function<void(const QString&)> activated;
    std::function<QList<pantry::ContextualAction>(const QString&, bool leading)> rowActions;
    // Room below the last row for what floats over the list's bottom.
    int bottomPadding = 16;
    void configure(RecipeListViewCell& cell, const pantry::IndexPath& path, const QString& item) override
    {
        ListViewController::configure(cell, path, item);
        if (fill)
            fill(cell, item);
    }
    std::optional<int> estimatedCellHeight() const override { return RecipeListViewCell::height; }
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
};

} // namespace nimo
