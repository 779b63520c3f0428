#pragma once

#include "app/shell/Source.h"
#include "platform/ui/SnapshotListView.h"

#include <QHash>
#include <QObject>
#include <functional>
#include <optional>

namespace nimo {

// A list of sidebar items in groups, with spacers and hairlines between the groups, painted
// by its owner: the regular sidebar and the compact sheet both show one.
class ItemList : public QObject, public platform::ListPainter {
    Q_OBJECT
public:
    struct Row {
        enum class Kind { item, spacer, hairline };
        Kind kind = Kind::item;
        Source::Item item;
        // Spacers and hairlines: their height.
        int height = 0;
        // Child rows sit one level in.
        int depth = 0;
    };

    explicit ItemList(QWidget* parent = nullptr);

    platform::SnapshotListView* view() const { return view_; }
    // Shows the rows; items keep their place in the view (selection, scrolling) by id.
    void setRows(const QList<Row>& rows);
    const QList<Row>& rows() const { return rows_; }
    std::optional<Row> row(quint64 key) const;
    std::optional<Row> rowAt(const QPoint& viewportPosition) const;
    std::optional<quint64> key(const QString& itemId) const;
    // Selects the item's row alone, or clears the selection; no row is selected otherwise.
    void select(const std::optional<QString>& itemId);

    std::function<void(QPainter*, const QRect&, const Row&, const platform::CellState&)> paintItem;
    std::function<int(const Row&, int width)> itemHeight;
    std::function<void(QPainter*, const QRect&, const Row&)> paintDecoration;

    void paintRow(QPainter* painter, const QRect& rect, quint64 id, const platform::CellState& state) override;
    int rowHeight(quint64 id, int width) override;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

signals:
    // A click or Return on an item row.
    void chosen(const nimo::Source::Item& item, const QPoint& viewportPosition);

private:
    platform::SnapshotListView* view_;
    QList<Row> rows_;
    QHash<quint64, int> positions_;
    QHash<QString, quint64> itemKeys_;
};

} // namespace nimo
