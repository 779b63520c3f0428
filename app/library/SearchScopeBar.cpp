#include "app/library/SearchScopeBar.h"

#include "app/library/RecipeListQuery.h"
#include "framework/ui/Color.h"
#include "framework/ui/Font.h"

#include <QPainter>
#include <QPainterPath>
#include <QStyle>

namespace nimo {

namespace {

// The first pill lines up with the search field's text; the pills stand a little apart, and
// the lines a little under the field and above the list.
constexpr int leading = 16;
constexpr int trailing = 16;
constexpr int spacing = 4;
constexpr int top = 4;
constexpr int bottom = 6;

} // namespace

SearchScopeBar::Button::Button(SearchScope* scope, QWidget* parent) : pantry::Button(parent), scope_(scope)
{
    const QString pad(3, QLatin1Char(' '));
    setText(pad + scope->rawValue + pad);
    setFont(pantry::Font::systemFont(13, pantry::FontWeight::semibold, pantry::UIFontDescriptorSystemDesign::rounded));
    setCheckable(true);
    setChecked(scope->selected);
    // A click leaves the keyboard in the search field, for the text to be typed on.
    setFocusPolicy(Qt::TabFocus);
    recolour();
}

void SearchScopeBar::Button::checkStateSet()
{
    pantry::Button::checkStateSet();
    recolour();
}

void SearchScopeBar::Button::nextCheckState()
{
    pantry::Button::nextCheckState();
    recolour();
}

void SearchScopeBar::Button::recolour()
{
    const pantry::DynamicColor title = isChecked() ? pantry::Color::selectedTintText() : pantry::Color::secondaryText();
    for (const State state : {State::normal, State::highlighted, State::selected})
        setTitleColor(state, title);
}

void SearchScopeBar::Button::paintBackground(QPainter& painter)
{
    QPainterPath pill;
    pill.addRoundedRect(QRectF(rect()), cornerRadius, cornerRadius);
    painter.fillPath(pill, (isChecked() ? pantry::Color::applicationTint() : pantry::Color::quinaryText()).resolved(this));
}

SearchScopeBar::SearchScopeBar(std::shared_ptr<SearchScopes> scopes, QWidget* parent)
    : QWidget(parent), scopes_(std::move(scopes))
{
    for (SearchScope* scope : scopes_->all()) {
        auto* button = new Button(scope, this);
        connect(button, &QAbstractButton::toggled, this, [this, scope](bool on) {
            scope->selected = on;
            if (scopesDidChange)
                scopesDidChange();
        });
        buttons_.append(button);
    }
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
}

QList<QAbstractButton*> SearchScopeBar::buttons() const
{
    return {buttons_.begin(), buttons_.end()};
}

void SearchScopeBar::reset()
{
    scopes_->resetToDefaults();
    for (Button* button : buttons_) {
        const QSignalBlocker quiet(button);
        button->setChecked(button->scope()->selected);
    }
}

int SearchScopeBar::layOut(int width, bool place) const
{
    int x = leading;
    int y = top;
    int lineHeight = 0;
    for (Button* button : buttons_) {
        const QSize size = button->sizeHint();
        if (x > leading && x + size.width() > width - trailing) {
            x = leading;
            y += lineHeight + spacing;
            lineHeight = 0;
        }
        if (place)
            button->setGeometry(QStyle::visualRect(layoutDirection(), rect(), QRect(QPoint(x, y), size)));
        x += size.width() + spacing;
        lineHeight = qMax(lineHeight, size.height());
    }
    return y + lineHeight + bottom;
}

int SearchScopeBar::heightForWidth(int width) const
{
    return layOut(width, false);
}

QSize SearchScopeBar::sizeHint() const
{
    int width = leading + trailing - spacing;
    for (Button* button : buttons_)
        width += button->sizeHint().width() + spacing;
    return {width, heightForWidth(width)};
}

QSize SearchScopeBar::minimumSizeHint() const
{
    return {0, heightForWidth(width())};
}

void SearchScopeBar::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    layOut(width(), true);
    // A width that wraps the pills differently needs another height.
    if (height() != heightForWidth(width()))
        updateGeometry();
}

} // namespace nimo
