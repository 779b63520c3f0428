#pragma once

#include <QObject>
#include <QString>
#include <functional>

class QLineEdit;
class QMenu;
class QWidget;

namespace pantry {
class Button;
class FloatingToolbar;
} // namespace pantry

namespace nimo {

class RecipeRows;

// The bar floating over a recipe list's bottom: the count button, and while rows are selected
// Select All, Add to, Delete and Cancel. It stays centred at the bottom of its list, and the
// list's last rows scroll clear of it.
class RecipeListToolbar : public QObject {
public:
    // What differs between lists: the title of Delete and what the buttons do.
    struct Actions {
        QString deleteTitle;
        std::function<void()> selectAll;
        std::function<void()> deleteSelected;
        std::function<void()> cancel;
        std::function<QMenu*(pantry::Button*)> addToMenu;
    };

    RecipeListToolbar(QWidget* list, RecipeRows* rows, Actions actions);

    pantry::FloatingToolbar* bar() const { return bar_; }
    pantry::Button* countButton() const;
    pantry::Button* selectAllButton() const { return selectAllButton_; }
    pantry::Button* addToButton() const { return addToButton_; }
    pantry::Button* deleteButton() const { return deleteButton_; }
    pantry::Button* cancelButton() const { return cancelButton_; }

    // Search… and Edit…, which open a count button's menu.
    static void addSearchAndSelect(QMenu* menu, QObject* context, QLineEdit* searchField,
                                   std::function<void()> startSelecting);
    // The orders a list can be sorted in, under their heading, the current one checked.
    static void addSorts(QMenu* menu, int current, QObject* context, std::function<void(int)> choose);

    // Shown while the list has rows or rows are being selected.
    void update(int count, bool editing);
    // Rows and bar enter or leave selecting together, from no selection: no row stays chosen by
    // accident.
    void setEditing(bool editing, int count);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    pantry::Button* makeButton(bool bold, const QString& title, const QString& symbol, std::function<void()> run);
    void place();

    QWidget* list_;
    RecipeRows* rows_;
    pantry::FloatingToolbar* bar_;
    pantry::Button* selectAllButton_;
    pantry::Button* addToButton_;
    pantry::Button* deleteButton_;
    pantry::Button* cancelButton_;
};

} // namespace nimo
