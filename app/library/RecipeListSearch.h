#pragma once

#include <QObject>
#include <QString>
#include <functional>
#include <memory>

class QBoxLayout;
class QLineEdit;
class QWidget;

namespace pantry {
class SearchController;
} // namespace pantry

namespace nimo {

class SearchScopeBar;
class SearchScopes;

// The search of a recipe list: its field, and under it the row of fields it looks in, shown
// while a search is open. A search opens when the field takes the keyboard or is typed into,
// and starts in the default scopes; it closes when the field, empty, loses the keyboard. An open
// search says which list it looks in, a closed one only that it searches.
class RecipeListSearch : public QObject {
public:
    // Puts the field and the scope row into the layout, one above the other.
    RecipeListSearch(QWidget* list, QBoxLayout* layout);

    pantry::SearchController* controller() const { return controller_; }
    QLineEdit* field() const;
    SearchScopeBar* scopeBar() const { return scopeBar_; }
    const std::shared_ptr<SearchScopes>& scopes() const { return scopes_; }

    bool isOpen() const;
    void open();
    // Empties the field and closes the search; the keyboard goes to `keyboardAfterClose`.
    void close();
    void updatePlaceholder();

    // The list's title, which an open search names.
    std::function<QString()> title;
    // Told as a search opens, before its scopes are reset.
    std::function<void()> willOpen;
    // Told after the user turned a scope on or off.
    std::function<void()> scopesDidChange;
    // What has the keyboard once Escape closed the search: the list's rows.
    QWidget* keyboardAfterClose = nullptr;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void hideScopes();

    QWidget* list_;
    pantry::SearchController* controller_;
    std::shared_ptr<SearchScopes> scopes_;
    SearchScopeBar* scopeBar_;
};

} // namespace nimo
