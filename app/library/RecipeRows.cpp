#include "app/library/RecipeRows.h"

#include "app/library/RecipeListQuery.h"
#include "app/shell/Localized.h"
#include "app/shell/RecipeScreen.h"
#include "framework/model/Settings.h"
#include "platform/ui/FontTable.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QSignalBlocker>

namespace nimo {

RecipeRows::RecipeRows()
{
    pantry::Settings::shared().add(this, pantry::Settings::appAppearanceFontStyleKey, [this] { estimate_.reset(); });
    // Rows change their height with the thumbnail: every recipe list is laid out again.
    pantry::Settings::shared().add(this, pantry::Settings::recipeListThumbnailKey, [this] {
        estimate_.reset();
        reloadCells();
        reloadData();
    });
}

std::optional<int> RecipeRows::estimatedCellHeight() const
{
    const double textScale = platform::FontTable::contentSizeScale();
    if (!estimate_ || estimate_->textScale != textScale)
        estimate_ = Estimate{textScale, RecipeListViewCell::typicalHeight(pantry::Settings::shared().recipeListThumbnail())};
    return estimate_->height;
}

void RecipeRows::showRows(const QList<QString>& items)
{
    SnapshotType snapshot;
    snapshot.appendSections({RecipeListQuery::sectionIdentifier});
    if (!items.isEmpty())
        snapshot.appendItems(items);
    const QSignalBlocker quiet(collectionView());
    show(snapshot);
}

void RecipeRows::selectAllQuietly()
{
    const QSignalBlocker quiet(collectionView());
    for (const QString& item : snapshot().itemIdentifiers())
        selectItem(item);
}

void RecipeRows::deselectAllQuietly()
{
    const QSignalBlocker quiet(collectionView());
    for (const QString& item : selectedItems())
        selectItem(item, false);
}

void RecipeRows::followSelection(QObject* context, std::function<void()> selectionChanged)
{
    QObject::connect(collectionView(), &platform::SnapshotListView::selectedIdsChanged, context,
                     [this, selectionChanged = std::move(selectionChanged)] {
                         if (isEditing()) {
                             selectionChanged();
                             return;
                         }
                         const auto selected = selectedItems();
                         if (selected.size() == 1 && activated)
                             activated(selected.first());
                     });
}

QString RecipeRows::title(const QString& listTitle) const
{
    if (!isEditing())
        return listTitle;
    const qsizetype selected = selectedItems().size();
    if (selected == 0)
        return localized::text(QStringLiteral("recipes.Select"));
    return localized::text(selected == 1 ? QStringLiteral(".Selected1") : QStringLiteral(".SelectedN"))
        .replace(QStringLiteral("%d"), QString::number(selected));
}

QString RecipeRows::itemAt(const QPoint& position) const
{
    return itemIdentifier(collectionView()->indexAt(position)).value_or(QString());
}

bool RecipeRowPointer::handle(QEvent* event, RecipeRows& rows, bool editing, bool dragAllowed)
{
    switch (event->type()) {
    case QEvent::ContextMenu: {
        auto* menuEvent = static_cast<QContextMenuEvent*>(event);
        const QString item = rows.itemAt(menuEvent->pos());
        if (item.isEmpty() || editing || !menu)
            return false;
        QMenu* shown = menu(item);
        shown->setAttribute(Qt::WA_DeleteOnClose);
        shown->popup(menuEvent->globalPos());
        return true;
    }
    case QEvent::MouseButtonPress: {
        auto* mouse = static_cast<QMouseEvent*>(event);
        pressPosition_ = mouse->position().toPoint();
        pressed_ = mouse->button() == Qt::LeftButton ? rows.itemAt(pressPosition_) : QString();
        const Qt::KeyboardModifiers picking = mouse->modifiers() & (Qt::ControlModifier | Qt::ShiftModifier);
        if (!pressed_.isEmpty() && picking && startSelecting) {
            releaseTaken_ = true;
            return pick(rows, takePressed(), picking & Qt::ShiftModifier, editing);
        }
        if (editing && !pressed_.isEmpty())
            anchor_ = pressed_;
        // The right button asks for the row's menu only: choosing the row would open its
        // recipe behind the menu.
        return mouse->button() == Qt::RightButton && !editing && menu;
    }
    case QEvent::MouseMove: {
        auto* mouse = static_cast<QMouseEvent*>(event);
        if (!pressed_.isEmpty() && (mouse->buttons() & Qt::LeftButton) && dragAllowed &&
            (mouse->position().toPoint() - pressPosition_).manhattanLength() >= QApplication::startDragDistance()) {
            const QString item = takePressed();
            if (drag)
                drag(item);
            return true;
        }
        return false;
    }
    case QEvent::MouseButtonDblClick:
        // The second press of a quick Ctrl- or Shift-click picks nothing more and opens nothing.
        if (!(static_cast<QMouseEvent*>(event)->modifiers() & (Qt::ControlModifier | Qt::ShiftModifier)))
            return false;
        releaseTaken_ = true;
        return true;
    case QEvent::MouseButtonRelease:
        return std::exchange(releaseTaken_, false);
    default:
        return false;
    }
}

bool RecipeRowPointer::pick(RecipeRows& rows, const QString& item, bool range, bool editing)
{
    if (!editing) {
        // The row of the recipe on screen is where a range starts.
        const QList<QString> before = rows.selectedItems();
        anchor_ = before.size() == 1 ? before.first() : QString();
        if (!startSelecting())
            return true;
        // The recipe on screen stays chosen beside the row Ctrl-clicked.
        if (!range && !anchor_.isEmpty() && anchor_ != item && rows.snapshot().itemIdentifiers().contains(anchor_))
            rows.selectItem(anchor_);
    }
    if (!range) {
        rows.selectItem(item, !rows.selectedItems().contains(item));
        anchor_ = item;
        return true;
    }
    const QList<QString> order = rows.snapshot().itemIdentifiers();
    const qsizetype to = order.indexOf(item);
    qsizetype from = order.indexOf(anchor_);
    if (from < 0)
        from = to;
    for (qsizetype i = qMin(from, to); i <= qMax(from, to); ++i)
        rows.selectItem(order[i]);
    return true;
}

bool startSelectingRows(RecipeScreen* screen, const std::function<void()>& setEditing)
{
    if (screen && screen->isEditingRecipe() && screen->hasEditingChanges())
        return false;
    if (screen)
        screen->show(nullptr, true);
    setEditing();
    return true;
}

QString RecipeRowPointer::takePressed()
{
    return std::exchange(pressed_, QString());
}

} // namespace nimo
