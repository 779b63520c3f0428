#pragma once

#include <QList>
#include <QWidget>
#include <functional>
#include <memory>

class QAbstractButton;
class QScrollArea;

namespace nimo {

class SearchScopes;

// The row of fields a search looks in: one toggle button per scope, in display order, each
// showing and changing whether its scope is searched.
class SearchScopeBar : public QWidget {
    Q_OBJECT
public:
    SearchScopeBar(std::shared_ptr<SearchScopes> scopes, QWidget* parent = nullptr);

    QList<QAbstractButton*> buttons() const { return buttons_; }
    // Every search starts in the default scopes, with the row scrolled to its start.
    void reset();
    // Told after the user turned a scope on or off.
    std::function<void()> scopesDidChange;

private:
    std::shared_ptr<SearchScopes> scopes_;
    QList<QAbstractButton*> buttons_;
    QScrollArea* scroller_;
};

} // namespace nimo
