#pragma once

#include "app/planning/ItemHash.h"
#include "framework/services/Shopping.h"
#include "framework/textviews/TextViewDelegate.h"
#include "framework/ui/ListViewController.h"
#include "platform/notifications/NotificationCenter.h"

#include <QPointer>
#include <functional>
#include <optional>

namespace pantry {
class IngredientsTextView;
class TextView;
}

namespace nimo {

using Grocery = std::shared_ptr<platform::Reminder>;

// One painted grocery row: the tick, the item and, below it, the amount.
class ShoppingListCell : public pantry::ListViewCell {
public:
    Grocery item;
    // Completed items are dimmed in the lists; in the adding sheet the items not chosen are.
    bool dimCompleted = true;
    // The row is being edited: its amount line is open.
    bool isEditing = false;
    // While the row is edited, the fields its item and amount are typed in: the row is as
    // tall as their wrapped lines.
    const QWidget* editingTitle = nullptr;
    const QWidget* editingAmount = nullptr;

    static QFont titleFont();
    static QFont amountFont();
    // The tick's box in the row: twice the body line high and wide, on the first line.
    static QRect tickRect(const QRect& row);
    static QRect textRect(const QRect& row);
    bool showsAmount() const;
    // Completed items are dimmed in the lists, the items not chosen in the adding sheet.
    bool isDimmed() const;

    void paint(QPainter* painter, const QRect& rect, const pantry::CellState& state, const QWidget* widget) override;
    int heightForWidth(int width) const override;
};

// The two fields that edit a grocery row in place, laid over it: each wraps onto as many
// lines as its text needs.
class ShoppingRowEditor : public QWidget, public pantry::TextViewDelegate {
    Q_OBJECT
public:
    explicit ShoppingRowEditor(QWidget* parent);
    ~ShoppingRowEditor() override;
    pantry::IngredientsTextView* title() const { return title_; }
    pantry::TextView* amount() const { return amount_; }
    bool hasFocusInside() const;
    // The texts in the row's colours: the item and its amount at full strength, or both dimmed.
    void setDimmed(bool dimmed);

    void textViewDidChange(pantry::TextViewBase* view) override;

signals:
    void titleReturned();
    void amountReturned();
    void edited();
    void focusLeft();
    // A field wants another height: its text was laid out anew.
    void fieldResized();

protected:
    bool event(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void layOutFields();

    pantry::IngredientsTextView* title_;
    pantry::TextView* amount_;
    std::optional<bool> dimmed_;
};

// The grocery list over the reminders service: every item, the open or the completed ones,
// or (adding mode) a recipe's ingredients to choose from before they are added. Items are
// added, ticked and edited in place; the list follows every change of the reminders list.
class ShoppingListViewController : public pantry::ListViewController<int, Grocery, ShoppingListCell> {
    Q_OBJECT
public:
    enum class Mode { adding = 0, all = 1, open = 2, completed = 3 };

    ShoppingListViewController(Mode mode, std::optional<QString> addingString = std::nullopt,
                               QWidget* parent = nullptr);
    ~ShoppingListViewController() override;

    Mode mode() const { return mode_; }
    void setMode(Mode mode);
    std::optional<QString> language;
    const std::optional<QString>& addingString() const { return addingString_; }
    const pantry::ReminderList& addingReminders() const { return addingReminders_; }
    bool isReady() const { return isReady_; }
    const Grocery& addingItem() const { return addingItem_; }
    // The row being edited, with its fields.
    ShoppingRowEditor* editor() const { return editor_; }

    // Adds a new empty item (with access to reminders).
    void createItem();
    // The shown items, with the item being typed after the last open one.
    pantry::ReminderList items() const;
    pantry::ReminderList withAddingItem(const pantry::ReminderList& list) const;
    void addItem(std::function<void(const Grocery&)> completion);
    void cancelAdding();
    void commitAdding(const QString& text, const std::optional<QString>& amount);
    void applyReminders(const pantry::ReminderList& reminders, bool animated);
    // A tick on a row: chosen in the adding sheet, saved in the lists.
    void toggle(const Grocery& item);
    void beginEditing(const Grocery& item, bool amount = false);
    // Ends the edit in progress and reports it.
    void finishEditing();
    QRect rowRect(const Grocery& item) const;

    void configure(ShoppingListCell& cell, const pantry::IndexPath& path, const Grocery& item) override;

protected:
    void viewDidLoad() override;
    void resizeEvent(QResizeEvent* event) override;
    // A list that leaves the screen (another tab, another section) ends its edit and saves it.
    void hideEvent(QHideEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    virtual void insertNewItem() { }
    virtual void itemsDidChange() { }
    virtual void amountReturned() { finishEditing(); }
    void updateTitle();
    void externalChange(const platform::Notification& notification);
    void contentEdited(const Grocery& item, const QString& title, const QString& amount);
    void placeEditor();
    // The keyboard in the amount, its text chosen so that typing replaces it.
    void focusAmount();

private:
    void reloadItem(const Grocery& item);

    Mode mode_;
    std::optional<QString> addingString_;
    pantry::ReminderList addingReminders_;
    bool isReady_ = false;
    Grocery addingItem_;
    Grocery editing_;
    ShoppingRowEditor* editor_;
    platform::NotificationCenter::Token listObserver_;
    std::shared_ptr<int> alive_ = std::make_shared<int>(0);
};

} // namespace nimo
