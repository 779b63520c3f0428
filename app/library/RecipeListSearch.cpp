/*
 * Drives a recipe list's search from the events and signals of its text field. Focus or typing
 * leads to open(), which resets and shows the scope row; Escape leads to close(), while an empty
 * field that loses the keyboard just hides the row. The row's visibility is the only record of an
 * open search, so the placeholder is updated after each change to it.
 */
#include "app/library/RecipeListSearch.h"

#include "app/library/SearchScopeBar.h"
#include "app/library/RecipeListQuery.h"
#include "app/shell/Localized.h"
#include "framework/ui/SearchController.h"

#include <QBoxLayout>
#include <QEvent>
#include <QKeyEvent>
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
    // Unlike textEdited, this also fires when code clears the text. While the field has the
    // keyboard the scopes stay, ready for the next word.
    connect(field(), &QLineEdit::textChanged, this, [this](const QString& text) {
        if (text.isEmpty() && !field()->hasFocus())
            hideScopes();
    });
    field()->installEventFilter(this);
    updatePlaceholder();
}

QLineEdit* RecipeListSearch::field() const
{
    return controller_->searchBar();
}

bool RecipeListSearch::isOpen() const
{
    // Asks whether the row would show if the list did, so a search stays open while the list
    // itself is hidden.
    return scopeBar_->isVisibleTo(list_);
}

void RecipeListSearch::open()
{
    // Further typing or focus must not reset scopes the user has chosen since opening.
    if (isOpen())
        return;
    if (willOpen)
        willOpen();
    scopeBar_->reset();
    scopeBar_->setVisible(true);
    updatePlaceholder();
}

void RecipeListSearch::close()
{
    const bool hadKeyboard = field()->hasFocus();
    field()->clear();
    if (hadKeyboard && keyboardAfterClose)
        keyboardAfterClose->setFocus(Qt::OtherFocusReason);
    else
        field()->clearFocus();
    // Needed when the field was already empty and without the keyboard: then neither textChanged
    // nor FocusOut has hidden the row.
    hideScopes();
}

void RecipeListSearch::hideScopes()
{
    scopeBar_->setVisible(false);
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
    if (watched != field())
        return false;
    // Accepting ShortcutOverride makes Qt deliver Escape as a KeyPress, and that second event
    // closes the search. With no search open, Escape passes through.
    const bool escape = (event->type() == QEvent::ShortcutOverride || event->type() == QEvent::KeyPress) &&
                        static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape && isOpen();
    if (escape) {
        // Escape is the search's before any shortcut of the window's.
        event->accept();
        if (event->type() == QEvent::KeyPress)
            close();
        return true;
    }
    if (event->type() == QEvent::FocusIn)
        open();
    else if (event->type() == QEvent::FocusOut && field()->text().isEmpty())
        hideScopes();
    return false;
}

} // namespace nimo
