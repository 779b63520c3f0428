#pragma once

#include "framework/ui/Appearance.h"
#include "framework/ui/ContextualAction.h"
#include "framework/ui/ListCell.h"
#include "framework/ui/ViewController.h"
#include "platform/ui/SnapshotListView.h"

#include <QHash>
#include <QPainter>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <vector>

namespace pantry {

struct IndexPath {
    int section = 0;
    int item = 0;
    bool operator==(const IndexPath&) const = default;
};

// Sections and their items, in order: what a list shows. Items are unique in a snapshot.
template<class Section, class Item> class Snapshot {
public:
    void appendSections(const QList<Section>& sections)
    {
        for (const Section& section : sections) {
            sections_.append(section);
            items_.append(QList<Item>());
        }
    }
    void appendItems(const QList<Item>& items, std::optional<Section> section = std::nullopt)
    {
        if (sections_.isEmpty())
            return;
        const qsizetype at = section ? sections_.indexOf(*section) : sections_.size() - 1;
        if (at >= 0)
            items_[at] += items;
    }
    void deleteItems(const QList<Item>& items)
    {
        for (QList<Item>& list : items_)
            list.removeIf([&items](const Item& item) { return items.contains(item); });
    }
    void reloadItems(const QList<Item>& items) { reloaded_ += items; }
    const QList<Section>& sectionIdentifiers() const { return sections_; }
    QList<Item> itemIdentifiers(const Section& section) const
    {
        const qsizetype at = sections_.indexOf(section);
        return at >= 0 ? items_[at] : QList<Item>();
    }
    QList<Item> itemIdentifiers() const
    {
        QList<Item> all;
        for (const QList<Item>& list : items_)
            all += list;
        return all;
    }
    int numberOfItems() const
    {
        int count = 0;
        for (const QList<Item>& list : items_)
            count += int(list.size());
        return count;
    }
    const QList<Item>& itemsAt(int section) const { return items_[section]; }
    const QList<Item>& reloadedItems() const { return reloaded_; }

private:
    QList<Section> sections_;
    QList<QList<Item>> items_;
    QList<Item> reloaded_;
};

// What every list screen shares, whatever its sections and items: the painted list view, the
// layout settings subclasses override, editing with multiselection, reloading.
class ListViewControllerBaseWidget : public CollectionViewControllerBase, protected platform::ListPainter {
    Q_OBJECT
public:
    enum class HeaderMode { none, supplementary, firstItemInSection };
    struct LayoutConfiguration {
        bool showsSeparators = true;
        HeaderMode headerMode = HeaderMode::none;
        int headerTopPadding = 0;
        DynamicColor backgroundColor = Color::background();
    };

    // A form sheet's width on a tablet.
    static constexpr int formSheetWidth = 540;

    explicit ListViewControllerBaseWidget(QWidget* parent = nullptr);

    platform::SnapshotListView* collectionView() const { return collectionView_; }

    virtual bool showsSeparators() const { return true; }
    // A height most rows have: rows far from the screen are laid out at it and measured only
    // once the list comes near them. None measures every row.
    virtual std::optional<int> estimatedCellHeight() const { return std::nullopt; }
    virtual std::optional<int> firstSectionPaddingTop() const { return std::nullopt; }
    virtual int sectionPaddingTop() const { return 0; }
    virtual int sectionPaddingBottom() const { return 0; }
    virtual HeaderMode headerMode() const { return HeaderMode::none; }
    virtual LayoutConfiguration setupLayoutConfiguration(LayoutConfiguration configuration) { return configuration; }
    virtual bool canUseEditingCell() const { return false; }

    // The leading inset of the list's rows, for the bar above.
    std::optional<double> preferredHorizontalLayoutMargin() const override;
    std::optional<bool> hasCustomHorizontalLayoutMargin() const override { return hasCustomHorizontalLayoutMargin_; }

    // The multiselection circle's colour, fixed when the controller is made.
    DynamicColor multiSelectTintColor;
    // Colours for the accessory as resolved in this controller's own appearance.
    std::optional<DynamicColor> accessoryColorWorkaround(const std::optional<DynamicColor>& color) const;

    // As wide as a form sheet, as tall as the rows at the width the sheet gets, up to the height
    // of the screen.
    std::optional<QSize> preferredContentSize(const QWidget* over) override;

    // The layout for a section: what the rows of that section are built with.
    LayoutConfiguration layoutConfiguration(int section);

    void reloadData();
    void reloadCells();
    virtual void setEditing(bool editing);
    bool isEditing() const;

protected:
    void viewDidLoad() override;
    virtual void visibleCellsReload() = 0;
    void paintSeparator(QPainter* painter, const QRect& rect, int leading);

    platform::SnapshotListView* collectionView_;
    double preferredHorizontalLayoutMargin_ = 0;
    bool hasCustomHorizontalLayoutMargin_ = false;
};

// A list screen over sections and items of the subclass's types, painted with cells of type
// Cell. Subclasses fill their cells in configure() and calling the base first.
template<class Section, class Item, class Cell = ListViewCell> class ListViewControllerBase
    : public ListViewControllerBaseWidget {
public:
    using SnapshotType = Snapshot<Section, Item>;
    using CellFactory = std::function<std::unique_ptr<Cell>()>;

    explicit ListViewControllerBase(QWidget* parent = nullptr) : ListViewControllerBaseWidget(parent)
    {
        collectionView_->rows()->isSelectable = [](quint64 id) { return kindOf(id) == Kind::item; };
        collectionView_->leadingActions = [this](quint64 id) { return swipeActions(id, true); };
        collectionView_->trailingActions = [this](quint64 id) { return swipeActions(id, false); };
        QObject::connect(collectionView_, &platform::SnapshotListView::rowActivated, this, [this](quint64 id) {
            if (const auto path = indexPath(id))
                didActivate(*path, snapshot_.itemsAt(path->section)[path->item]);
        });
        QObject::connect(collectionView_, &platform::SnapshotListView::selectedIdsChanged, this,
                         [this] { selectionDidChange(); });
    }

    // Cells by reuse identifier: when set, the identifier for a row chooses the cell class;
    // otherwise every row uses the registered default cell.
    std::function<QString(const IndexPath&, const Item&)> customCellReuseIdentifier;
    void register_(CellFactory factory, const QString& identifier) { factories_[identifier] = std::move(factory); }

    // Cells and items a subclass keeps while it edits a row; the base never reads them.
    QHash<Item, Cell*> editingCell;
    std::optional<Item> editingItem;

    const SnapshotType& snapshot() const { return snapshot_; }
    std::optional<Item> itemIdentifier(const IndexPath& path) const
    {
        const auto& sections = snapshot_.sectionIdentifiers();
        if (path.section < 0 || path.section >= sections.size())
            return std::nullopt;
        const QList<Item>& items = snapshot_.itemsAt(path.section);
        if (path.item < 0 || path.item >= items.size())
            return std::nullopt;
        return items[path.item];
    }
    std::optional<IndexPath> indexPath(const Item& item) const
    {
        const auto found = ids_.constFind(item);
        return found == ids_.constEnd() ? std::nullopt : indexPath(*found);
    }
    // The item's row in the list view's model, for widgets placed over it; invalid when the
    // item is not shown.
    QModelIndex modelIndex(const Item& item) const
    {
        const auto found = ids_.constFind(item);
        if (found == ids_.constEnd())
            return {};
        const int row = collectionView_->rows()->row(*found);
        return row >= 0 ? collectionView_->rows()->index(row) : QModelIndex();
    }
    // The item shown in a row of the list view's model, when the row shows one.
    std::optional<Item> itemIdentifier(const QModelIndex& index) const
    {
        if (!index.isValid())
            return std::nullopt;
        const auto path = indexPath(collectionView_->rows()->id(index.row()));
        return path ? itemIdentifier(*path) : std::nullopt;
    }
    QList<Item> selectedItems() const
    {
        QList<Item> selected;
        for (quint64 id : collectionView_->selectedIds())
            if (const auto path = indexPath(id))
                selected.append(snapshot_.itemsAt(path->section)[path->item]);
        return selected;
    }
    void selectItem(const Item& item, bool select = true)
    {
        if (const auto found = ids_.constFind(item); found != ids_.constEnd())
            collectionView_->selectId(*found, select);
    }

    // Fills the cell for the item; subclasses call the base first.
    virtual void configure(Cell& cell, const IndexPath& path, const Item& item)
    {
        Q_UNUSED(path);
        Q_UNUSED(item);
        cell.showsMultiselectAccessory = true;
        cell.multiselectTint = accessoryColorWorkaround(multiSelectTintColor).value_or(DynamicColor());
        cell.multiselectBackground = accessoryColorWorkaround(Appearance::isOnPad() ? Color::secondarySelectedTintText()
                                                                                    : Color::applicationTint())
                                         .value_or(DynamicColor());
    }
    // The title of a section header, when the header mode shows one.
    virtual QString headerTitle(const Section& section) const
    {
        Q_UNUSED(section);
        return {};
    }
    // Draws a section header row, its background already filled.
    virtual void paintHeader(QPainter* painter, const QRect& rect, const Section& section, const Traits& traits)
    {
        painter->setFont(Font::preferredFont(TextStyle::subheadline, FontWeight::semibold, Font::nimo()));
        painter->setPen(Color::secondaryText().resolve(traits));
        painter->drawText(rect.adjusted(16, 0, -16, -4), Qt::AlignLeft | Qt::AlignBottom, headerTitle(section));
    }
    virtual QList<ContextualAction> leadingSwipeActions(const IndexPath&, const Item&) { return {}; }
    virtual QList<ContextualAction> trailingSwipeActions(const IndexPath&, const Item&) { return {}; }
    // A row was chosen (click, Return).
    virtual void didActivate(const IndexPath&, const Item&) { }
    virtual void selectionDidChange() { }

protected:
    // Shows the snapshot: rows that are new, gone or moved change in place.
    void applySnapshot(const SnapshotType& snapshot)
    {
        const int sectionCount = int(snapshot.sectionIdentifiers().size());
        // Each item is looked up once; the same items in another order keep their keys as they are.
        std::vector<quint64> keys;
        keys.reserve(size_t(snapshot.numberOfItems()));
        bool sameItems = snapshot.numberOfItems() == ids_.size();
        for (int s = 0; s < sectionCount; ++s)
            for (const Item& item : snapshot.itemsAt(s)) {
                const auto existing = ids_.constFind(item);
                sameItems = sameItems && existing != ids_.constEnd();
                keys.push_back(existing != ids_.constEnd() ? (*existing & idMask) : ++nextId_);
            }
        QHash<Item, quint64> ids;
        if (!sameItems)
            ids.reserve(snapshot.numberOfItems());
        std::vector<quint64> rows;
        rows.reserve(size_t(snapshot.numberOfItems() + 3 * sectionCount));
        paths_.clear();
        paths_.reserve(snapshot.numberOfItems());
        size_t next = 0;
        for (int s = 0; s < sectionCount; ++s) {
            const LayoutConfiguration layout = layoutConfiguration(s);
            const quint64 sectionKey = quint64(s) + 1;
            const int top = (s == 0 && firstSectionPaddingTop()) ? *firstSectionPaddingTop() : sectionPaddingTop();
            if (top > 0)
                rows.push_back(make(Kind::topSpacer, sectionKey));
            if (layout.headerMode == HeaderMode::supplementary)
                rows.push_back(make(Kind::header, sectionKey));
            const QList<Item>& list = snapshot.itemsAt(s);
            for (int i = 0; i < list.size(); ++i) {
                const quint64 key = keys[next++];
                if (!sameItems)
                    ids.insert(list[i], make(Kind::item, key));
                rows.push_back(make(Kind::item, key));
                paths_.insert(make(Kind::item, key), IndexPath{s, i});
            }
            if (sectionPaddingBottom() > 0)
                rows.push_back(make(Kind::bottomSpacer, sectionKey));
        }
        if (!sameItems)
            ids_ = std::move(ids);
        std::vector<quint64> reloaded;
        for (const Item& item : snapshot.reloadedItems())
            if (const auto found = ids_.constFind(item); found != ids_.constEnd())
                reloaded.push_back(*found);
        snapshot_ = snapshot;
        collectionView_->rows()->apply(rows, reloaded);
    }

    void paintRow(QPainter* painter, const QRect& rect, quint64 id, const CellState& state) override
    {
        const Traits traits = platform::AppearanceState::shared().traits(this);
        const Kind kind = kindOf(id);
        if (kind != Kind::item) {
            painter->fillRect(rect, layoutConfiguration(0).backgroundColor.resolve(traits));
            if (kind == Kind::header) {
                const int section = int(id & idMask) - 1;
                const auto& sections = snapshot_.sectionIdentifiers();
                if (section >= 0 && section < sections.size())
                    paintHeader(painter, rect, sections[section], traits);
            }
            return;
        }
        const auto path = indexPath(id);
        if (!path)
            return;
        Cell& cell = cellFor(*path, snapshot_.itemsAt(path->section)[path->item]);
        cell.updateConfiguration(state);
        cell.paint(painter, rect, state, this);
        if (layoutConfiguration(path->section).showsSeparators && !isLastInSection(*path) && !state.selected) {
            const int leading = cell.separatorInsets ? cell.separatorInsets->left() : cell.contentLeading(state);
            paintSeparator(painter, rect, leading);
        }
    }

    int rowHeight(quint64 id, int width) override
    {
        switch (kindOf(id)) {
        case Kind::topSpacer: {
            const int section = int(id & idMask) - 1;
            return (section == 0 && firstSectionPaddingTop()) ? *firstSectionPaddingTop() : sectionPaddingTop();
        }
        case Kind::bottomSpacer:
            return sectionPaddingBottom();
        case Kind::header:
            return 38;
        case Kind::item:
            break;
        }
        const auto path = indexPath(id);
        if (!path)
            return 0;
        return cellFor(*path, snapshot_.itemsAt(path->section)[path->item]).heightForWidth(width);
    }

    std::optional<int> estimatedRowHeight(quint64 id, int width) override
    {
        Q_UNUSED(width);
        return kindOf(id) == Kind::item ? estimatedCellHeight() : std::nullopt;
    }

    QRect freeArea(quint64 id, const QRect& rect) override
    {
        const auto path = kindOf(id) == Kind::item ? indexPath(id) : std::nullopt;
        if (!path)
            return {};
        CellState state;
        state.editing = isEditing();
        return cellFor(*path, snapshot_.itemsAt(path->section)[path->item]).freeArea(rect, state);
    }

    void visibleCellsReload() override
    {
        for (auto& [identifier, cell] : cells_)
            cell->reload();
        collectionView_->forgetRowHeights();
        collectionView_->viewport()->update();
    }

private:
    enum class Kind : quint64 { item = 0, header = 1, topSpacer = 2, bottomSpacer = 3 };
    static constexpr quint64 idMask = (quint64(1) << 62) - 1;
    static quint64 make(Kind kind, quint64 key) { return (quint64(kind) << 62) | (key & idMask); }
    static Kind kindOf(quint64 id) { return Kind(id >> 62); }

    std::optional<IndexPath> indexPath(quint64 id) const
    {
        const auto found = paths_.constFind(id);
        return found == paths_.constEnd() ? std::nullopt : std::optional<IndexPath>(*found);
    }
    bool isLastInSection(const IndexPath& path) const
    {
        return path.item + 1 >= snapshot_.itemsAt(path.section).size();
    }

    Cell& cellFor(const IndexPath& path, const Item& item)
    {
        const QString identifier = customCellReuseIdentifier ? customCellReuseIdentifier(path, item) : QString();
        auto found = cells_.find(identifier);
        if (found == cells_.end()) {
            auto factory = factories_.find(identifier);
            std::unique_ptr<Cell> made = factory != factories_.end() ? factory->second() : std::make_unique<Cell>();
            made->setupCell();
            found = cells_.emplace(identifier, std::move(made)).first;
        }
        Cell& cell = *found->second;
        cell.prepareForReuse();
        configure(cell, path, item);
        return cell;
    }

    QList<platform::SwipeAction> swipeActions(quint64 id, bool leading)
    {
        QList<platform::SwipeAction> result;
        const auto path = indexPath(id);
        if (!path)
            return result;
        const Item item = snapshot_.itemsAt(path->section)[path->item];
        const QList<ContextualAction> actions =
            leading ? leadingSwipeActions(*path, item) : trailingSwipeActions(*path, item);
        const Traits traits = platform::AppearanceState::shared().traits(this);
        for (const ContextualAction& action : actions) {
            platform::SwipeAction entry;
            entry.title = action.title;
            entry.icon = action.icon(traits);
            entry.destructive = action.style == ContextualAction::Style::destructive;
            entry.perform = [copy = action]() mutable { copy.perform(); };
            result.append(entry);
        }
        return result;
    }

    SnapshotType snapshot_;
    QHash<Item, quint64> ids_;
    QHash<quint64, IndexPath> paths_;
    quint64 nextId_ = 0;
    std::map<QString, CellFactory> factories_;
    std::map<QString, std::unique_ptr<Cell>> cells_;
};

// A list screen that shows snapshots.
template<class Section, class Item, class Cell = ListViewCell> class ListViewController
    : public ListViewControllerBase<Section, Item, Cell> {
public:
    using ListViewControllerBase<Section, Item, Cell>::ListViewControllerBase;

    // Visible cells refresh first when asked; the completion runs once the rows have changed.
    virtual void apply(const typename ListViewControllerBase<Section, Item, Cell>::SnapshotType& snapshot,
                       bool reloadCells, bool animatingDifferences = true, std::function<void()> completion = {})
    {
        Q_UNUSED(animatingDifferences);
        if (reloadCells)
            this->reloadCells();
        this->applySnapshot(snapshot);
        if (completion)
            completion();
    }
};

} // namespace pantry
