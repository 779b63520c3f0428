#include "app/shell/ItemList.h"

#include <QGuiApplication>
#include <QItemSelectionModel>
#include <QMouseEvent>

namespace nimo {

namespace {
// Item keys come from their ids; the top bit tells decorations (counted by position) apart.
constexpr quint64 decorationBit = quint64(1) << 63;

quint64 rowKey(const QString& id)
{
    return quint64(qHash(id, 0x5eed)) & ~decorationBit;
}
} // namespace

ItemList::ItemList(QWidget* parent) : QObject(parent), view_(new platform::SnapshotListView(parent))
{
    view_->setPainter(this);
    view_->rows()->isSelectable = [](quint64 id) { return !(id & decorationBit); };
    connect(view_, &QListView::clicked, this, [this](const QModelIndex& index) {
        const auto found = row(view_->rows()->id(index.row()));
        if (found && found->kind == Row::Kind::item)
            emit chosen(found->item, view_->viewport()->mapFromGlobal(QCursor::pos()));
    });
    // Return on the current row; a double click is the second half of a click already handled.
    connect(view_, &QListView::activated, this, [this](const QModelIndex& index) {
        if (QGuiApplication::mouseButtons() != Qt::NoButton)
            return;
        const auto found = row(view_->rows()->id(index.row()));
        if (found && found->kind == Row::Kind::item)
            emit chosen(found->item, view_->visualRect(index).center());
    });
    view_->viewport()->installEventFilter(this);
}

bool ItemList::eventFilter(QObject* watched, QEvent* event)
{
    // Only a click chooses a row: the list would choose the row under any button, and the row
    // a right-click asked a menu of would stay drawn as chosen, or as pressed, once the menu
    // is gone. The menu comes with the right button all the same.
    const bool pressed = event->type() == QEvent::MouseButtonPress || event->type() == QEvent::MouseButtonDblClick;
    if (watched == view_->viewport() && pressed && static_cast<QMouseEvent*>(event)->button() != Qt::LeftButton)
        return true;
    return QObject::eventFilter(watched, event);
}

void ItemList::setRows(const QList<Row>& rows)
{
    std::vector<quint64> keys;
    keys.reserve(size_t(rows.size()));
    positions_.clear();
    itemKeys_.clear();
    quint64 decorations = 0;
    for (int i = 0; i < rows.size(); ++i) {
        const Row& each = rows[i];
        const quint64 key = each.kind == Row::Kind::item ? rowKey(each.item.id) : (decorationBit | ++decorations);
        if (positions_.contains(key))
            continue;
        positions_.insert(key, i);
        if (each.kind == Row::Kind::item)
            itemKeys_.insert(each.item.id, key);
        keys.push_back(key);
    }
    rows_ = rows;
    std::vector<quint64> all(keys);
    view_->rows()->apply(keys, all);
    view_->viewport()->update();
}

std::optional<ItemList::Row> ItemList::row(quint64 key) const
{
    const auto found = positions_.constFind(key);
    if (found == positions_.constEnd())
        return std::nullopt;
    return rows_[*found];
}

std::optional<ItemList::Row> ItemList::rowAt(const QPoint& viewportPosition) const
{
    const QModelIndex index = view_->indexAt(viewportPosition);
    if (!index.isValid())
        return std::nullopt;
    return row(view_->rows()->id(index.row()));
}

std::optional<quint64> ItemList::key(const QString& itemId) const
{
    const auto found = itemKeys_.constFind(itemId);
    if (found == itemKeys_.constEnd())
        return std::nullopt;
    return *found;
}

void ItemList::select(const std::optional<QString>& itemId)
{
    const auto found = itemId ? key(*itemId) : std::nullopt;
    QItemSelectionModel* selection = view_->selectionModel();
    if (!found) {
        selection->clearSelection();
        return;
    }
    const int at = view_->rows()->row(*found);
    if (at < 0)
        return;
    const QModelIndex index = view_->model()->index(at, 0);
    selection->select(index, QItemSelectionModel::ClearAndSelect);
    selection->setCurrentIndex(index, QItemSelectionModel::NoUpdate);
}

void ItemList::paintRow(QPainter* painter, const QRect& rect, quint64 id, const platform::CellState& state)
{
    const auto found = row(id);
    if (!found)
        return;
    if (found->kind == Row::Kind::item) {
        if (paintItem)
            paintItem(painter, rect, *found, state);
    } else if (paintDecoration) {
        paintDecoration(painter, rect, *found);
    }
}

int ItemList::rowHeight(quint64 id, int width)
{
    const auto found = row(id);
    if (!found)
        return 0;
    if (found->kind != Row::Kind::item)
        return found->height;
    return itemHeight ? itemHeight(*found, width) : 32;
}

} // namespace nimo
