#include "framework/ui/SearchController.h"

#include "framework/ui/Color.h"
#include "framework/ui/Font.h"
#include "framework/ui/Localized.h"
#include "platform/ui/Symbols.h"
#include "platform/ui/Traits.h"

#include <QAction>
#include <QStyle>

namespace pantry {

SearchController::SearchBar::SearchBar(QWidget* parent) : QLineEdit(parent)
{
    setClearButtonEnabled(true);
    setFont(Font::preferredFont(TextStyle::body));
    glass_ = addAction(QIcon(), QLineEdit::LeadingPosition);
    tintGlass();
    connect(&platform::AppearanceState::shared(), &platform::AppearanceState::changed, this, [this] { tintGlass(); });
}

void SearchController::SearchBar::tintGlass()
{
    const int side = style()->pixelMetric(QStyle::PM_SmallIconSize, nullptr, this);
    glass_->setIcon(QIcon(platform::Symbols::pixmap(QStringLiteral("magnifyingglass"), side,
                                                    Color::tertiaryText().resolved(this), devicePixelRatioF())));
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
