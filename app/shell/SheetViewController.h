#pragma once

#include "app/shell/ItemList.h"

#include <QPointer>
#include <QWidget>

namespace nimo {

class SheetBar;

// The sidebar of a narrow window, inside the pull-up sheet: the current section's actions, its
// entries (or its own sheet items), its child rows and Settings, in groups divided by
// hairlines. Choosing a row runs it and lowers the sheet. The list tells the bar how tall it
// wants to be.
class SheetViewController : public QWidget {
    Q_OBJECT
public:
    explicit SheetViewController(SheetBar* sheetBar);

    // The height for groups of the given sizes: per group its 10 + 10 insets and hairline, each
    // row three times the subheadline size, 2 between neighbouring rows.
    static double contentHeight(const QList<int>& groupSizes, double subheadlinePointSize, double screenScale);

    ItemList* list() const { return list_; }
    const Source::Item& settingsItem() const { return settingsItem_; }
    // The rows' groups for the current section, empty groups dropped.
    QList<QList<Source::Item>> groups() const;
    void applySnapshot();
    double contentHeight() const { return contentHeight_; }
    void updateIndicatorStyle();
    void updateSettingsItemImage();
    bool isScrolledToTop() const;
    bool isScrolledToBottom() const;

    void choose(const Source::Item& item);
    // Lowers the sheet on the next turn of the main queue.
    void collapseSheet();

private:
    void paintItem(QPainter* painter, const QRect& rect, const ItemList::Row& row, const platform::CellState& state);
    int rowHeight() const;

    ItemList* list_;
    QPointer<SheetBar> sheetBar_;
    Source::Item settingsItem_;
    double contentHeight_ = 0;
};

} // namespace nimo
