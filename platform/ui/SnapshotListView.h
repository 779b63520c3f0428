#pragma once

#include <QAbstractListModel>
#include <QIcon>
#include <QListView>
#include <QStyledItemDelegate>
#include <functional>
#include <optional>
#include <vector>

namespace platform {

// The states a row is drawn in.
struct CellState {
    bool selected = false;
    bool highlighted = false;
    bool editing = false;
    bool focused = false;
    // A drag over the list would drop on the row.
    bool dropTarget = false;
    bool operator==(const CellState&) const = default;
};

// The rows of a list as keys. A new list of keys is applied as the difference from the
// old one, so views keep their selection, current row and scroll position.
class ListRows : public QAbstractListModel {
    Q_OBJECT
public:
    static constexpr int idRole = Qt::UserRole + 1;

    using QAbstractListModel::QAbstractListModel;

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

    // Rows that cannot be selected (headers, spacers).
    std::function<bool(quint64 id)> isSelectable;

    // The new rows; rows whose content changed are repainted and measured again.
    void apply(const std::vector<quint64>& rows, const std::vector<quint64>& reloaded = {});
    const std::vector<quint64>& rows() const { return rows_; }
    quint64 id(int row) const;
    // -1 when the key is not a row.
    int row(quint64 id) const;

private:
    std::vector<quint64> rows_;
    mutable QHash<quint64, int> positions_;
    mutable bool positionsValid_ = false;
};

// Draws and measures rows for a list view.
class ListPainter {
public:
    virtual ~ListPainter() = default;
    virtual void paintRow(QPainter* painter, const QRect& rect, quint64 id, const CellState& state) = 0;
    virtual int rowHeight(quint64 id, int width) = 0;
    // A height the row likely has, told without measuring it. A painter that gives one has
    // only the rows on screen or near it measured; the others keep their estimate until the
    // list scrolls to them.
    virtual std::optional<int> estimatedRowHeight(quint64 id, int width)
    {
        Q_UNUSED(id);
        Q_UNUSED(width);
        return std::nullopt;
    }
    // Where controls laid over the row (in the rect it is painted in) cover nothing it shows;
    // empty where it has no such room.
    virtual QRect freeArea(quint64 id, const QRect& rect)
    {
        Q_UNUSED(id);
        Q_UNUSED(rect);
        return {};
    }
};

// An action offered for a row: in its context menu and, for the first destructive trailing
// one, on the Delete key.
struct SwipeAction {
    QString title;
    QIcon icon;
    bool destructive = false;
    // The action opens a new group of the row's menu, set off from those before it.
    bool startsGroup = false;
    std::function<void()> perform;
};

// A list of painted rows fed with keys: selection and multiselection while editing, hover
// and press highlights, keyboard focus, and row actions from the context menu or keys.
class SnapshotListView : public QListView {
    Q_OBJECT
public:
    explicit SnapshotListView(QWidget* parent = nullptr);
    // Room kept free of rows at the list's edges, for what stands there.
    using QListView::setViewportMargins;

    ListRows* rows() const { return rows_; }
    void setPainter(ListPainter* painter) { painter_ = painter; }
    ListPainter* painter() const { return painter_; }

    void setEditing(bool editing);
    bool isEditing() const { return editing_; }

    // Whether a row keeps its measured height until it is reloaded, the rows are replaced
    // or the width changes, so that a change of a few rows in a long list measures only those.
    // For painters whose row heights depend on nothing but the row and the width.
    void setKeepsRowHeights(bool keeps);
    // Every row is measured again, at a layout that comes before the next paint; the chosen row,
    // or else the top one, stays where it is on screen while the rows above take other heights.
    void forgetRowHeights();
    void doItemsLayout() override;
    CellState stateOf(const QModelIndex& index, const QStyleOptionViewItem& option) const;
    // The row a drag over the list would drop on, drawn as such by its painter; none while no
    // drag is over a row that takes it. The list's owner decides which rows take a drag.
    void setDropTargetId(std::optional<quint64> id);
    // The height of every row at the width, added up as far as the limit.
    int contentHeight(int width, int limit) const;

    std::function<QList<SwipeAction>(quint64 id)> leadingActions;
    std::function<QList<SwipeAction>(quint64 id)> trailingActions;
    // The actions of a row, leading ones first.
    QList<SwipeAction> actions(quint64 id) const;

    QList<quint64> selectedIds() const;
    void selectId(quint64 id, bool select = true);
    void scrollToId(quint64 id);

signals:
    void rowActivated(quint64 id);
    void selectedIdsChanged();

protected:
    void scrollContentsBy(int dx, int dy) override;
    void resizeEvent(QResizeEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void rowsAboutToBeRemoved(const QModelIndex& parent, int start, int end) override;

private:
    void showActions(const QModelIndex& index, const QPoint& globalPosition);
    // Measures the rows on screen and a screenful either side that only have an estimate;
    // true when one of them is laid out at another height than it has.
    bool measureNearRows();
    // Lays the rows out again with the row at the top of the viewport kept where it is.
    void relayoutKeepingTopRow();
    // A row on screen and where it stood.
    struct Anchor {
        QPersistentModelIndex row;
        int top = 0;
    };
    // The chosen row while it is on screen, else the row at the top.
    std::optional<Anchor> shownAnchor() const;
    // Scrolls the anchored row back to where it stood.
    void keepAnchor(const std::optional<Anchor>& anchor);
    // Qt's layout of the rows, at the viewport's width.
    void layOutRows();
    void followMeasuredHeights();
    // The row's height at the width: kept, estimated, or measured.
    int rowHeight(quint64 id, int width) const;

    ListRows* rows_;
    ListPainter* painter_ = nullptr;
    bool editing_ = false;
    QPersistentModelIndex pressed_;
    std::optional<quint64> dropTarget_;
    bool keepsRowHeights_ = false;
    bool measuring_ = false;
    // Whether the next layout measures the rows again and keeps the shown row in place.
    bool keepsShownRow_ = false;
    // The width the rows were last placed at.
    int laidOutWidth_ = -1;
    static constexpr int maximumLayoutRounds = 4;
    // Measured rows: width and height by row key.
    mutable QHash<quint64, std::pair<int, int>> heights_;

    friend class ListDelegate;
};

class ListDelegate : public QStyledItemDelegate {
public:
    explicit ListDelegate(SnapshotListView* view);
    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;

private:
    SnapshotListView* view_;
};

} // namespace platform
