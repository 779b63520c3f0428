#include "framework/ui/ContextualAction.h"

#include "platform/ui/Symbols.h"

#include <QFontMetrics>
#include <QPainter>
#include <QPainterPath>

namespace pantry {

ContextualAction::ContextualAction(Style style, QString title, Handler handler)
    : style(style),
      title(std::move(title)),
      handler(std::move(handler)),
      backgroundColor(style == Style::destructive ? DynamicColor(QColor(255, 59, 48))
                                                  : DynamicColor(QColor(142, 142, 147)))
{
}

ContextualAction& ContextualAction::applyingDefaultImageConfiguration()
{
    usesDefaultImageConfiguration = true;
    symbolWeight = FontWeight::semibold;
    return *this;
}

ContextualAction& ContextualAction::bolden()
{
    symbolWeight = FontWeight::semibold;
    return *this;
}

ContextualAction& ContextualAction::tinted()
{
    applyingDefaultImageConfiguration();
    alwaysOriginal = true;
    imageTint = Color::selectedTintText();
    backgroundColor = Color::applicationTint();
    return *this;
}

ContextualAction& ContextualAction::monochrome()
{
    applyingDefaultImageConfiguration();
    alwaysOriginal = true;
    imageTint = Color::dynamic(Color::secondaryText(), Color::text());
    backgroundColor = Color::dynamic(Color::rgb(240, 240, 240), Color::rgb(50, 50, 50));
    return *this;
}

ContextualAction& ContextualAction::monochromeSource()
{
    monochrome();
    backgroundColor = Color::dynamic(Color::rgb(230, 230, 230), Color::rgb(70, 70, 70));
    return *this;
}

ContextualAction& ContextualAction::sheet()
{
    symbolWeight = FontWeight::bold;
    alwaysOriginal = true;
    imageTint = Color::applicationTint();
    backgroundColor = Color::sheetContextualAction();
    return *this;
}

QIcon ContextualAction::icon(const Traits& traits) const
{
    const int side =
        usesDefaultImageConfiguration ? qRound(Font::preferredFont(TextStyle::subheadline).pixelSize() * 1.3) : 20;
    const int box = side + 8;
    QPixmap pixmap(box * 2, box * 2);
    pixmap.setDevicePixelRatio(2);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath shape;
    shape.addRoundedRect(QRectF(0, 0, box, box), 6, 6);
    painter.fillPath(shape, backgroundColor.resolve(traits));
    if (!symbol.isEmpty()) {
        const QColor tint = alwaysOriginal ? imageTint.resolve(traits) : Color::white(1);
        painter.drawPixmap(QRect(4, 4, side, side), platform::Symbols::pixmap(symbol, side, tint, 2));
    }
    painter.end();
    return QIcon(pixmap);
}

void ContextualAction::perform(std::function<void(bool)> completion)
{
    if (handler)
        handler(
            *this, completion ? std::move(completion) : [](bool) {});
    else if (completion)
        completion(false);
}

} // namespace pantry
