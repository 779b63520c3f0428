#pragma once

#include "framework/ui/ListCell.h"

#include <QStyledItemDelegate>

namespace pantry {

// Paints the rows of a plain item view as list cells: the row's text, its secondary text and
// its symbol (in the row's tint) or icon (in its own colours) in the look of `content` (fonts,
// margins), with the colours of the row's state.
class ListCellDelegate : public QStyledItemDelegate {
public:
    static constexpr int secondaryTextRole = Qt::UserRole + 100;
    static constexpr int symbolRole = Qt::UserRole + 101;

    explicit ListCellDelegate(ListContentConfiguration content, QObject* parent = nullptr);

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;

private:
    ListViewCell cell(const QStyleOptionViewItem& option, const QModelIndex& index) const;

    ListContentConfiguration content_;
};

} // namespace pantry
