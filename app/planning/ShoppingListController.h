#pragma once

#include "app/planning/ShoppingListViewController.h"

namespace pantry {
class BarButton;
}

namespace nimo {

// The grocery list as the app shows it: the bar buttons of each mode, new items that open
// for typing at once, and the adding sheet's Cancel and Add that merge the chosen
// ingredients into the grocery list.
class ShoppingListController : public ShoppingListViewController {
    Q_OBJECT
public:
    using ShoppingListViewController::ShoppingListViewController;

    // The chosen ingredients of the adding sheet: ticked, with a title.
    pantry::ReminderList chosenItems() const;
    void add();
    pantry::BarButton* addButton() const { return addButton_; }
    // Builds the bar for the mode and the layout in use.
    void updateBarItems();
    // Delete All of the bar and the sidebar: asks first, as one stray click would otherwise empty
    // the whole list with no way back, then empties the grocery list.
    static void confirmDeleteAll(QWidget* presenter);

    std::optional<int> estimatedCellHeight() const override { return std::nullopt; }
    int sectionPaddingTop() const override { return 16; }
    bool prefersOpaqueBars() const override { return true; }

protected:
    void viewDidLoad() override;
    void showEvent(QShowEvent* event) override;
    void insertNewItem() override;
    void itemsDidChange() override;
    void amountReturned() override { createItem(); }

private:
    pantry::BarButton* addButton_ = nullptr;
};

} // namespace nimo
