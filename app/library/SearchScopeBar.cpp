#include "app/library/SearchScopeBar.h"

#include "app/library/RecipeListQuery.h"

#include <QHBoxLayout>
#include <QPushButton>

namespace nimo {

SearchScopeBar::SearchScopeBar(std::shared_ptr<SearchScopes> scopes, QWidget* parent)
    : QWidget(parent), scopes_(std::move(scopes))
{
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(16, 0, 16, 6);
    row->setSpacing(4);
    for (SearchScope* scope : scopes_->all()) {
        auto* button = new QPushButton(scope->rawValue, this);
        button->setCheckable(true);
        button->setChecked(scope->selected);
        button->setFlat(true);
        connect(button, &QPushButton::toggled, this, [this, scope](bool on) {
            scope->selected = on;
            if (scopesDidChange)
                scopesDidChange();
        });
        row->addWidget(button);
        buttons_.append(button);
    }
    row->addStretch();
}

} // namespace nimo
