#pragma once

#include "app/shell/ItemList.h"
#include "framework/ui/ViewController.h"
#include "platform/notifications/NotificationCenter.h"

#include <QList>
#include <optional>

class QMimeData;

namespace nimo {

// The sidebar of the regular layout: the sections with their entries, categories under All
// and feed subscriptions under Feeds as rows that fold, and Settings last. Choosing an entry
// makes its section current with that entry selected; the list follows selections made
// anywhere else. Rows offer their actions in a context menu and take recipes dropped on them.
class SourceViewController : public pantry::CollectionViewControllerBase {
    Q_OBJECT
public:
    static inline const QString expandedKeyPrefix = QStringLiteral("source.expanded.");

    SourceViewController();
    ~SourceViewController() override;

    ItemList* list() const { return list_; }
    const Source::Item& settingsItem() const { return settingsItem_; }

    // Rebuilds the rows from the sections and their children.
    void applySnapshot();
    // Selects the current section's selected item, when the list has a row for it.
    void updateSelection();
    // Folded rows are remembered in the standard defaults; unfolded when nothing is stored.
    static bool isExpanded(const QString& itemId);
    void setExpanded(bool expanded, const QString& itemId);

    // What the user does with a row (click, Return).
    void choose(const Source::Item& item, const QPoint& position);
    // The row's actions, as its context menu offers them.
    QList<platform::SwipeAction> rowActions(const Source::Item& item);
    // What dragging the row out carries: the whole list as one file of its recipes, for the
    // entries that can be exported; nothing for any other row.
    static QMimeData* dragData(const Source::Item& item);

protected:
    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void didSelect(const Source::Item& item);
    void paintItem(QPainter* painter, const QRect& rect, const ItemList::Row& row, const platform::CellState& state);
    bool hasChildren(const Source::Item& item) const;
    QRect disclosureRect(const QRect& rowRect) const;
    void observeChildren();
    void startDrag(const Source::Item& item);

    ItemList* list_;
    Source::Item settingsItem_;
    bool needsLoad_ = true;
    bool first_ = true;
    platform::NotificationCenter::Token selectionObserver_;
    QPoint pressPosition_;
    std::optional<Source::Item> pressed_;
};

} // namespace nimo
