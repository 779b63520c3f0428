#include "framework/ui/SearchController.h"

#include "framework/ui/Font.h"
#include "framework/ui/Localized.h"
#include "platform/ui/Symbols.h"

#include <QAction>

namespace pantry {

SearchController::SearchBar::SearchBar(QWidget* parent) : QLineEdit(parent)
{
    setClearButtonEnabled(true);
    setFont(Font::preferredFont(TextStyle::body));
    addAction(platform::Symbols::icon(QStringLiteral("magnifyingglass")), QLineEdit::LeadingPosition);
}

SearchController::SearchController(QObject* parent)
    : QObject(parent), placeholderText_(localized::text(QStringLiteral(".Search")))
{
}

SearchController::~SearchController()
{
    // A bar that no screen adopted belongs to the controller.
    if (bar_ && !bar_->parent())
        delete bar_;
}

SearchController::SearchBar* SearchController::searchBar()
{
    if (!bar_)
        bar_ = new SearchBar;
    bar_->setPlaceholderText(placeholderText_);
    return bar_;
}

void SearchController::setPlaceholderText(const QString& text)
{
    placeholderText_ = text;
    searchBar();
}

} // namespace pantry
