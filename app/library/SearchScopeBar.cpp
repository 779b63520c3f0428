#include "app/library/SearchScopeBar.h"

#include "app/library/RecipeListQuery.h"

#include <QHBoxLayout>
#include <QPushButton>
#include <QScrollBar>
#include <QScrollArea>

namespace nimo {

SearchScopeBar::SearchScopeBar(std::shared_ptr<SearchScopes> scopes, QWidget* parent)
    : QWidget(parent), scopes_(std::move(scopes))
{
    // A narrow window scrolls the row sideways instead of squeezing the titles.
    auto* scroller = scroller_ = new QScrollArea(this);
    scroller->setFrameShape(QFrame::NoFrame);
    scroller->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroller->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroller->setWidgetResizable(true);
    auto* content = new QWidget(scroller);
    content->setAutoFillBackground(false);
    scroller->viewport()->setAutoFillBackground(false);
    auto* row = new QHBoxLayout(content);
    row->setContentsMargins(16, 0, 16, 6);
    row->setSpacing(4);
    for (SearchScope* scope : scopes_->all()) {
        auto* button = new QPushButton(scope->rawValue, content);
        button->setCheckable(true);
        button->setChecked(scope->selected);
        button->setFlat(true);
        button->setMinimumWidth(button->sizeHint().width());
        connect(button, &QPushButton::toggled, this, [this, scope](bool on) {
            scope->selected = on;
            if (scopesDidChange)
                scopesDidChange();
        });
        row->addWidget(button);
        buttons_.append(button);
    }
    row->addStretch();
    scroller->setWidget(content);
    scroller->setFixedHeight(content->sizeHint().height());
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(scroller);
}

void SearchScopeBar::reset()
{
    scopes_->resetToDefaults();
    const QList<SearchScope*> all = scopes_->all();
    for (int i = 0; i < all.size() && i < buttons_.size(); ++i) {
        const QSignalBlocker quiet(buttons_[i]);
        buttons_[i]->setChecked(all[i]->selected);
    }
    scroller_->horizontalScrollBar()->setValue(0);
}

} // namespace nimo
