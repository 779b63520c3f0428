/*
 * Paints and measures the rows of an item view by building a temporary ListViewCell for each
 * request. Painting and the size hint both go through the same builder, which copies the stored
 * look and fills it from the index's roles.
 */
#include "framework/ui/ListCellDelegate.h"

#include <QFontMetrics>
#include <QIcon>
#include <QPainter>
#include <QWidget>

namespace pantry {

namespace {

CellState cellState(const QStyleOptionViewItem& option)
{
    CellState state;
    state.selected = option.state.testFlag(QStyle::State_Selected);
    // Hover counts as highlighted here; the other fields of the state keep their defaults.
    state.highlighted = option.state.testFlag(QStyle::State_MouseOver);
    return state;
}

} // namespace

ListCellDelegate::ListCellDelegate(ListContentConfiguration content, QObject* parent)
    : QStyledItemDelegate(parent), content_(std::move(content))
{
}

ListViewCell ListCellDelegate::cell(const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    ListContentConfiguration content = content_;
    content.text = index.data(Qt::DisplayRole).toString();
    content.secondaryText = index.data(secondaryTextRole).toString();
    content.symbol = index.data(symbolRole).toString();
    const QIcon icon = index.data(Qt::DecorationRole).value<QIcon>();
    if (!icon.isNull()) {
        // With no imageSide the icon takes the line height of the text font. At side 20 and ratio
        // 2 the pixmap is requested at 40 device pixels, so it stays sharp.
        const int side = content.imageSide > 0 ? content.imageSide : QFontMetrics(content.textFont).height();
        const qreal ratio = option.widget ? option.widget->devicePixelRatioF() : 1.0;
        content.image = icon.pixmap(QSize(side, side), ratio);
    }
    ListViewCell cell;
    cell.contentConfiguration = content;
    cell.updateConfiguration(cellState(option));
    return cell;
}

void ListCellDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    // The view goes on to use this painter for other rows, so the cell's changes to pen, font or
    // clip must not outlast this one.
    painter->save();
    cell(option, index).paint(painter, option.rect, cellState(option), option.widget);
    painter->restore();
}

QSize ListCellDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    return {option.rect.width(), cell(option, index).heightForWidth(option.rect.width())};
}

} // namespace pantry
