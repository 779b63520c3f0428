#include "app/library/RecipeListSearch.h"

#include "app/library/SearchScopeBar.h"
#include "app/library/RecipeListQuery.h"
#include "app/shell/Localized.h"
#include "framework/ui/SearchController.h"

#include <QBoxLayout>
#include <QEvent>
#include <QLineEdit>

namespace nimo {

RecipeListSearch::RecipeListSearch(QWidget* list, QBoxLayout* layout)
    : QObject(list),
      list_(list),
      controller_(new pantry::SearchController(this)),
      scopes_(std::make_shared<SearchScopes>()),
      scopeBar_(new SearchScopeBar(scopes_, list))
{
    auto* searchRow = new QHBoxLayout;
    searchRow->setContentsMargins(12, 6, 12, 6);
    searchRow->addWidget(field());
    layout->addLayout(searchRow);
    scopeBar_->scopesDidChange = [this] {
        if (scopesDidChange)
            scopesDidChange();
    };
    scopeBar_->setVisible(false);
    layout->addWidget(scopeBar_);
    connect(field(), &QLineEdit::textEdited, this, [this] { open(); });
    field()->installEventFilter(this);
    updatePlaceholder();
}

QLineEdit* RecipeListSearch::field() const
{
    return controller_->searchBar();
}

bool RecipeListSearch::isOpen() const
{
    return scopeBar_->isVisibleTo(list_);
}

void RecipeListSearch::open()
{
    if (isOpen())
        return;
    if (willOpen)
        willOpen();
    scopeBar_->reset();
    scopeBar_->setVisible(true);
    updatePlaceholder();
}

void RecipeListSearch::updatePlaceholder()
{
    const QString shown = title ? title().trimmed() : QString();
    if (isOpen() && !shown.isEmpty())
        controller_->setPlaceholderText(localized::text(QStringLiteral(".SearchIn")).replace(QStringLiteral("%@"), shown));
    else
        controller_->setPlaceholderText(localized::text(QStringLiteral(".Search")));
}

bool RecipeListSearch::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == field()) {
        if (event->type() == QEvent::FocusIn) {
            open();
        } else if (event->type() == QEvent::FocusOut && field()->text().isEmpty()) {
            scopeBar_->setVisible(false);
            updatePlaceholder();
        }
    }
    return false;
}

} // namespace nimo
