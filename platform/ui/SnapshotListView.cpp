/*
 * Shows a list of rows known by their ids, drawn and measured by a painter, and holds the visible
 * rows in place while their real heights become known. The model turns a new list of ids into
 * remove, insert and move steps, so that the view can follow rows instead of starting over. A
 * layout takes its sizes through the delegate from kept heights, estimates or fresh measurements.
 * After a layout, scroll or resize the view measures the rows near the screen and lays out again
 * while they differ, for a limited number of rounds; a shared flag stops these passes from setting
 * each other off.
 */
#include "platform/ui/SnapshotListView.h"

#include "platform/ui/ListDiff.h"

#include <QContextMenuEvent>
#include <QMenu>
#include <QPainter>
#include <QScrollBar>

namespace platform {

int ListRows::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : int(rows_.size());
}

QVariant ListRows::data(const QModelIndex& index, int role) const
{
    if (role != idRole || !index.isValid() || index.row() >= int(rows_.size()))
        return {};
    return QVariant::fromValue(rows_[size_t(index.row())]);
}

Qt::ItemFlags ListRows::flags(const QModelIndex& index) const
{
    if (!index.isValid())
        return Qt::NoItemFlags;
    if (isSelectable && !isSelectable(id(index.row())))
        return Qt::ItemIsEnabled;
    return Qt::ItemIsEnabled | Qt::ItemIsSelectable;
}

quint64 ListRows::id(int row) const
{
    return row >= 0 && row < int(rows_.size()) ? rows_[size_t(row)] : 0;
}

int ListRows::row(quint64 id) const
{
    // The map from id to row is rebuilt at the first lookup after a change, so a run of steps
    // costs one rebuild at most. Should an id occur twice, its last row wins.
    if (!positionsValid_) {
        positions_.clear();
        positions_.reserve(qsizetype(rows_.size()));
        for (int i = 0; i < int(rows_.size()); ++i)
            positions_.insert(rows_[size_t(i)], i);
        positionsValid_ = true;
    }
    return positions_.value(id, -1);
}

void ListRows::apply(const std::vector<quint64>& rows, const std::vector<quint64>& reloaded)
{
    const auto steps = listSteps(rows_, rows);
    // Without steps the model is reset, and the reloaded ids need no signal of their own because
    // the view reads every row afresh.
    if (!steps) {
        beginResetModel();
        rows_ = rows;
        positionsValid_ = false;
        endResetModel();
        return;
    }
    for (const ListStep& step : *steps) {
        switch (step.kind) {
        case ListStep::Kind::remove:
            beginRemoveRows({}, step.first, step.first + step.count - 1);
            rows_.erase(rows_.begin() + step.first, rows_.begin() + step.first + step.count);
            endRemoveRows();
            break;
        case ListStep::Kind::insert:
            beginInsertRows({}, step.first, step.first + step.count - 1);
            // The ids are read from the new list at the step's own position, so an insert must
            // already stand at its final place when its turn comes.
            rows_.insert(rows_.begin() + step.first, rows.begin() + step.first, rows.begin() + step.first + step.count);
            endInsertRows();
            break;
        case ListStep::Kind::move: {
            // Qt refuses a move that would leave the row where it is, and the step is then skipped
            // without an end call.
            if (!beginMoveRows({}, step.first, step.first, {}, step.destination))
                break;
            const quint64 value = rows_[size_t(step.first)];
            rows_.erase(rows_.begin() + step.first);
            // The destination counts rows before the removal. Moving row 1 of A B C D E to 4
            // leaves A C D E, and inserting at 3 gives A C D B E.
            const int to = step.destination > step.first ? step.destination - 1 : step.destination;
            rows_.insert(rows_.begin() + to, value);
            endMoveRows();
            break;
        }
        }
    }
    // Must come before the loop, whose lookups need positions in the new list. A reloaded id that
    // is no longer there is passed over.
    positionsValid_ = false;
    for (quint64 changed : reloaded) {
        const int at = row(changed);
        if (at >= 0) {
            const QModelIndex changedIndex = index(at);
            emit dataChanged(changedIndex, changedIndex);
        }
    }
}

// A row that leaves the list takes its selection along. Qt's single selection would choose the
// row that takes its place instead, which the screen beside the list would then show.
void SnapshotListView::rowsAboutToBeRemoved(const QModelIndex& parent, int start, int end)
{
    const QModelIndex current = currentIndex();
    // This has to precede Qt's own handler, which would pick a neighbour for a current row about
    // to go. NoUpdate clears the current index without a selection command.
    if (current.isValid() && !current.parent().isValid() && current.row() >= start && current.row() <= end)
        selectionModel()->setCurrentIndex(QModelIndex(), QItemSelectionModel::NoUpdate);
    QListView::rowsAboutToBeRemoved(parent, start, end);
}

SnapshotListView::SnapshotListView(QWidget* parent) : QListView(parent), rows_(new ListRows(this))
{
    // The model comes first because setting it gives the view a new selection model, the one
    // connected to below.
    setModel(rows_);
    setItemDelegate(new ListDelegate(this));
    setMouseTracking(true);
    viewport()->setAttribute(Qt::WA_Hover);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setFrameShape(QFrame::NoFrame);
    setResizeMode(QListView::Adjust);
    setSpacing(0);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setContextMenuPolicy(Qt::DefaultContextMenu);
    connect(this, &QListView::activated, this,
            [this](const QModelIndex& index) { emit rowActivated(rows_->id(index.row())); });
    connect(selectionModel(), &QItemSelectionModel::selectionChanged, this, &SnapshotListView::selectedIdsChanged);
    // Kept heights go with the rows they measured.
    connect(rows_, &ListRows::modelReset, this, &SnapshotListView::forgetRowHeights);
    connect(rows_, &ListRows::dataChanged, this, [this](const QModelIndex& first, const QModelIndex& last) {
        for (int row = first.row(); row <= last.row(); ++row)
            heights_.remove(rows_->id(row));
        // A row whose content changed may change its height: Qt's list keeps the old one.
        if (painter_ && painter_->estimatedRowHeight(rows_->id(first.row()), viewport()->width()))
            scheduleDelayedItemsLayout();
    });
    // Done before the removal, while the row numbers still lead to the ids that are leaving.
    // Heights are kept by id, so rows that merely shift keep theirs.
    connect(rows_, &ListRows::rowsAboutToBeRemoved, this, [this](const QModelIndex&, int first, int last) {
        for (int row = first; row <= last; ++row)
            heights_.remove(rows_->id(row));
    });
}

void SnapshotListView::setKeepsRowHeights(bool keeps)
{
    // The flag matters to rowHeight() alone, for rows without an estimate; heights that
    // measureNearRows() finds are kept either way.
    keepsRowHeights_ = keeps;
    heights_.clear();
}

void SnapshotListView::forgetRowHeights()
{
    heights_.clear();
    // Read and cleared by the next outermost layout, which then holds a visible row in its place.
    keepsShownRow_ = true;
    // Qt's list places rows by the heights of its last layout but sizes them by today's.
    scheduleDelayedItemsLayout();
}

void SnapshotListView::doItemsLayout()
{
    // True for the call that finds the flag clear. A layout set off inside another, or inside
    // followMeasuredHeights(), places the rows and leaves the rest to the outer pass.
    const bool outermost = !std::exchange(measuring_, true);
    // The row to keep is the one shown when the layout comes, not when the heights were
    // forgotten: the list may have been scrolled to another row in between.
    const std::optional<Anchor> anchor =
        outermost && std::exchange(keepsShownRow_, false) ? shownAnchor() : std::nullopt;
    layOutRows();
    if (!outermost)
        return;
    // The flag has to be clear first, or followMeasuredHeights() would return at once. The anchor
    // comes last, as measuring can still move its row.
    measuring_ = false;
    followMeasuredHeights();
    keepAnchor(anchor);
}

std::optional<SnapshotListView::Anchor> SnapshotListView::shownAnchor() const
{
    // A selected row in sight is preferred to the topmost one; with no row at either place there
    // is nothing to hold.
    const QModelIndexList chosen = selectionModel()->selectedIndexes();
    for (const QModelIndex& index : chosen)
        if (visualRect(index).intersects(viewport()->rect()))
            return Anchor{index, visualRect(index).top()};
    const QModelIndex top = indexAt(QPoint(0, 0));
    if (!top.isValid())
        return std::nullopt;
    return Anchor{top, visualRect(top).top()};
}

void SnapshotListView::keepAnchor(const std::optional<Anchor>& anchor)
{
    // Scrolling measures the rows it brings near, which may move the anchored row again.
    for (int round = 0; anchor && anchor->row.isValid() && round < maximumLayoutRounds; ++round) {
        // A row that stood at 40 and now stands at 100 gives a shift of 60; scrolling 60 further
        // puts it back at 40.
        const int shift = visualRect(anchor->row).top() - anchor->top;
        const int before = verticalScrollBar()->value();
        verticalScrollBar()->setValue(before + shift);
        // An unchanged value means that the row is in place or that the bar is at its end, and
        // another round would do nothing.
        if (verticalScrollBar()->value() == before)
            break;
    }
}

void SnapshotListView::layOutRows()
{
    // Noted before the layout, which may show or hide the scroll bar. A viewport width that
    // differs afterwards tells followMeasuredHeights() that the rows were placed for the wrong
    // one.
    laidOutWidth_ = viewport()->width();
    QListView::doItemsLayout();
}

void SnapshotListView::scrollContentsBy(int dx, int dy)
{
    QListView::scrollContentsBy(dx, dy);
    if (dy != 0)
        followMeasuredHeights();
}

void SnapshotListView::resizeEvent(QResizeEvent* event)
{
    QListView::resizeEvent(event);
    followMeasuredHeights();
}

void SnapshotListView::followMeasuredHeights()
{
    // Laying out again moves the scroll bar, which comes back here through scrollContentsBy(); the
    // flag ends that recursion.
    if (measuring_)
        return;
    measuring_ = true;
    // Qt's list places its rows again when its height changes, not its width. A layout may also
    // bring or take away the scroll bar, and with it the width the rows were just measured and
    // placed at: they are measured and placed again at the width it leaves. A list on the edge
    // of needing the bar settles within a few rounds, as narrower rows are never lower.
    for (int round = 0; round < maximumLayoutRounds; ++round) {
        const bool measured = measureNearRows();
        if (!measured && viewport()->width() == laidOutWidth_)
            break;
        relayoutKeepingTopRow();
    }
    measuring_ = false;
}

bool SnapshotListView::measureNearRows()
{
    const int width = viewport()->width();
    const int count = rows_->rowCount();
    if (!painter_ || width <= 0 || count == 0)
        return false;
    // Rows from one screen above to two below the viewport's top are looked at. In a viewport 600
    // high, that is a bottom of -600 or lower down, up to a top of 1200.
    const int screen = viewport()->height();
    QModelIndex top = indexAt(QPoint(0, 0));
    int first = top.isValid() ? top.row() : 0;
    while (first > 0 && visualRect(rows_->index(first - 1)).bottom() >= -screen)
        --first;
    bool changed = false;
    for (int row = first; row < count; ++row) {
        const QModelIndex index = rows_->index(row);
        const QRect laid = visualRect(index);
        if (laid.top() > 2 * screen)
            break;
        const quint64 id = rows_->id(row);
        auto known = heights_.constFind(id);
        int height = 0;
        // A kept height holds only for the width it was measured at; at another width the row is
        // measured again and the entry replaced.
        if (known != heights_.constEnd() && known->first == width) {
            height = known->second;
        } else {
            // A row without an estimate was laid out at its real height by rowHeight(), so there
            // is nothing to correct.
            if (!painter_->estimatedRowHeight(id, width))
                continue;
            height = painter_->rowHeight(id, width);
            heights_.insert(id, {width, height});
        }
        // Compared with the height in the layout, not with the estimate. A row laid out at 44 and
        // measured at 60 asks for another round, in which 60 meets 60 and the loop can end.
        changed = changed || height != laid.height();
    }
    return changed;
}

void SnapshotListView::relayoutKeepingTopRow()
{
    // If rows above the top one grow by 20 in all, it moves down by 20 and the bar follows by as
    // much, so the picture stays still.
    const QPersistentModelIndex top = indexAt(QPoint(0, 0));
    const int before = top.isValid() ? visualRect(top).top() : 0;
    layOutRows();
    if (top.isValid()) {
        const int shift = visualRect(top).top() - before;
        if (shift != 0)
            verticalScrollBar()->setValue(verticalScrollBar()->value() + shift);
    }
}

// Needs a painter, which the delegate checks before it calls. The order is a kept height for this
// width, then the estimate, and a real measurement only when there is neither.
int SnapshotListView::rowHeight(quint64 id, int width) const
{
    auto known = heights_.constFind(id);
    if (known != heights_.constEnd() && known->first == width)
        return known->second;
    // Rows far from the screen keep their estimate: the view measures the ones it shows.
    if (const auto estimate = painter_->estimatedRowHeight(id, width))
        return *estimate;
    const int height = painter_->rowHeight(id, width);
    if (keepsRowHeights_)
        heights_.insert(id, {width, height});
    return height;
}

int SnapshotListView::contentHeight(int width, int limit) const
{
    // Measured, not estimated: a window sized by the rows must show each of them whole.
    int height = 0;
    // Stops at the first row that passes the limit, to spare measuring the rest: rows of 50 with a
    // limit of 120 add up to 150 after three, and 120 is returned. Without a painter the result is
    // 0.
    for (int row = 0; painter_ && row < rows_->rowCount() && height <= limit; ++row) {
        const quint64 id = rows_->id(row);
        const auto known = heights_.constFind(id);
        height +=
            known != heights_.constEnd() && known->first == width ? known->second : painter_->rowHeight(id, width);
    }
    return std::min(height, limit);
}

void SnapshotListView::setEditing(bool editing)
{
    if (editing_ == editing)
        return;
    editing_ = editing;
    // Rows make room for their selection circles while editing.
    heights_.clear();
    // Cleared before the mode changes, so that several chosen rows do not carry over into single
    // selection.
    clearSelection();
    setSelectionMode(editing ? QAbstractItemView::MultiSelection : QAbstractItemView::SingleSelection);
    doItemsLayout();
    viewport()->update();
}

CellState SnapshotListView::stateOf(const QModelIndex& index, const QStyleOptionViewItem& option) const
{
    CellState state;
    state.selected = option.state & QStyle::State_Selected;
    state.highlighted = (pressed_.isValid() && pressed_ == index) || (option.state & QStyle::State_MouseOver);
    state.editing = editing_;
    state.focused = (option.state & QStyle::State_HasFocus) && hasFocus();
    // With no target set no row matches, not even one whose id is 0.
    state.dropTarget = dropTarget_ && index.data(ListRows::idRole).value<quint64>() == *dropTarget_;
    return state;
}

void SnapshotListView::setDropTargetId(std::optional<quint64> id)
{
    if (id == dropTarget_)
        return;
    dropTarget_ = id;
    viewport()->update();
}

QList<SwipeAction> SnapshotListView::actions(quint64 id) const
{
    QList<SwipeAction> all;
    if (leadingActions)
        all += leadingActions(id);
    if (trailingActions)
        all += trailingActions(id);
    return all;
}

QList<quint64> SnapshotListView::selectedIds() const
{
    QList<quint64> ids;
    QModelIndexList selected = selectionModel()->selectedIndexes();
    // The selection model gives its indexes in no promised order, so they are sorted to follow the
    // list.
    std::sort(selected.begin(), selected.end(),
              [](const QModelIndex& a, const QModelIndex& b) { return a.row() < b.row(); });
    for (const QModelIndex& index : selected)
        ids.append(rows_->id(index.row()));
    return ids;
}

void SnapshotListView::selectId(quint64 id, bool select)
{
    const int row = rows_->row(id);
    if (row < 0)
        return;
    const QModelIndex index = rows_->index(row);
    // Outside editing, making the row current also selects it and replaces the earlier choice.
    // While editing, or to deselect, only this row's selection changes and the current row stays.
    if (select && !editing_)
        setCurrentIndex(index);
    else
        selectionModel()->select(index, select ? QItemSelectionModel::Select : QItemSelectionModel::Deselect);
}

void SnapshotListView::scrollToId(quint64 id)
{
    const int row = rows_->row(id);
    if (row >= 0)
        scrollTo(rows_->index(row));
}

void SnapshotListView::showActions(const QModelIndex& index, const QPoint& globalPosition)
{
    if (!index.isValid())
        return;
    const quint64 id = rows_->id(index.row());
    QList<SwipeAction> leading = leadingActions ? leadingActions(id) : QList<SwipeAction>();
    QList<SwipeAction> trailing = trailingActions ? trailingActions(id) : QList<SwipeAction>();
    if (leading.isEmpty() && trailing.isEmpty())
        return;
    QMenu menu(this);
    auto add = [&menu](const QList<SwipeAction>& actions) {
        for (const SwipeAction& each : actions) {
            // A group that opens the menu gets no separator above it.
            if (each.startsGroup && !menu.isEmpty())
                menu.addSeparator();
            QAction* action = menu.addAction(each.icon, each.title);
            QObject::connect(action, &QAction::triggered, action, [perform = each.perform] {
                if (perform)
                    perform();
            });
        }
    };
    add(leading);
    // When the first trailing action also starts a group, two separators meet here; QMenu by
    // default shows neighbouring ones as one.
    if (!leading.isEmpty() && !trailing.isEmpty())
        menu.addSeparator();
    add(trailing);
    menu.exec(globalPosition);
}

void SnapshotListView::contextMenuEvent(QContextMenuEvent* event)
{
    QModelIndex index = indexAt(event->pos());
    QPoint where = event->globalPos();
    // A menu asked for by key belongs to the current row, wherever the pointer is, and opens at
    // that row's centre. Without a current row, showActions() returns early.
    if (event->reason() == QContextMenuEvent::Keyboard) {
        index = currentIndex();
        where = viewport()->mapToGlobal(visualRect(index).center());
    }
    showActions(index, where);
    event->accept();
}

void SnapshotListView::keyPressEvent(QKeyEvent* event)
{
    if ((event->key() == Qt::Key_Delete || event->key() == Qt::Key_Backspace) && currentIndex().isValid() &&
        trailingActions) {
        // Only the first destructive action that can be performed runs. The return follows at
        // once, since the action may have changed the rows; when none is found, the key goes to
        // Qt's list.
        for (const SwipeAction& action : trailingActions(rows_->id(currentIndex().row()))) {
            if (action.destructive && action.perform) {
                action.perform();
                event->accept();
                return;
            }
        }
    }
    QListView::keyPressEvent(event);
}

void SnapshotListView::mousePressEvent(QMouseEvent* event)
{
    // Set before Qt handles the press, so that a repaint it causes already finds the row
    // highlighted.
    pressed_ = indexAt(event->pos());
    QListView::mousePressEvent(event);
}

void SnapshotListView::mouseReleaseEvent(QMouseEvent* event)
{
    // Qt's handler may set off changes to the list. A persistent index follows its row through
    // them and turns invalid if the row goes, so no wrong row is repainted.
    const QPersistentModelIndex was = pressed_;
    pressed_ = QPersistentModelIndex();
    QListView::mouseReleaseEvent(event);
    if (was.isValid())
        update(was);
}

void SnapshotListView::leaveEvent(QEvent* event)
{
    pressed_ = QPersistentModelIndex();
    QListView::leaveEvent(event);
    viewport()->update();
}

ListDelegate::ListDelegate(SnapshotListView* view) : QStyledItemDelegate(view), view_(view)
{
}

void ListDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    if (!view_->painter_)
        return;
    const quint64 id = index.data(ListRows::idRole).value<quint64>();
    // The same painter serves the next row too, so whatever paintRow() sets on it is undone.
    painter->save();
    view_->painter_->paintRow(painter, option.rect, id, view_->stateOf(index, option));
    painter->restore();
}

QSize ListDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    if (!view_->painter_)
        return {0, 0};
    const quint64 id = index.data(ListRows::idRole).value<quint64>();
    // The viewport's width is the one measureNearRows() keeps heights under, so both find the same
    // entries. The option's rectangle stands in while the viewport has no width.
    const int width = view_->viewport()->width() > 0 ? view_->viewport()->width() : option.rect.width();
    return {width, view_->rowHeight(id, width)};
}

} // namespace platform
