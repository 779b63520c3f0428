#include "app/preferences/PrefsCell.h"

#include "framework/ui/Color.h"
#include "framework/ui/Font.h"
#include "platform/ui/Mirror.h"
#include "platform/ui/Symbols.h"

#include <QFontMetrics>
#include <QPainter>
#include <QPainterPath>
#include <QWidget>

namespace nimo {

using pantry::Color::dynamic;
namespace Color = pantry::Color;

namespace {

constexpr int maximumGroupWidth = 720;
constexpr int verticalPadding = 11;
constexpr int accessorySide = 14;
constexpr int accessorySpacing = 8;

int accessoryWidth(PrefsCell::Accessory accessory)
{
    return accessory == PrefsCell::Accessory::none ? 0 : accessorySide + accessorySpacing;
}

QString accessorySymbol(PrefsCell::Accessory accessory)
{
    return accessory == PrefsCell::Accessory::checkmark ? QStringLiteral("checkmark") : QStringLiteral("chevron.right");
}

// The paragraph's height for explanatory rows, wrapped at the width.
int wrappedHeight(const QFont& font, const QString& text, int width)
{
    return QFontMetrics(font).boundingRect(QRect(0, 0, qMax(1, width), 100000), Qt::TextWordWrap, text).height();
}

} // namespace

QRect PrefsCell::groupRect(const QRect& row)
{
    const int margin = qMax(16, (row.width() - maximumGroupWidth) / 2);
    return row.adjusted(margin, 0, -margin, 0);
}

int PrefsCell::labelWidth(int groupWidth)
{
    return qBound(96, groupWidth * 2 / 5, 180);
}

void PrefsCell::reset()
{
    content = PrefsCellContent();
    accessory = Accessory::none;
    controlWidth = 0;
    controlFillsRow = false;
    selectable = false;
    firstInSection = false;
    lastInSection = false;
    isGroupCell = false;
}

void PrefsCell::updateConfiguration(const pantry::CellState& state)
{
    state_ = state;
}

int PrefsCell::heightForWidth(int width) const
{
    const QRect group = groupRect(QRect(0, 0, width, minimumHeight));
    int textWidth = group.width() - 2 * contentMargin - accessoryWidth(accessory) - controlWidth;
    if (!content.symbol.isEmpty())
        textWidth -= QFontMetrics(content.textFont).height() + content.symbolToTextPadding;
    int height = 0;
    if (content.wraps)
        height = wrappedHeight(content.textFont, content.text, textWidth);
    else
        height = QFontMetrics(content.textFont).height();
    if (!content.subtitle.isEmpty())
        height += 2 + QFontMetrics(content.subtitleFont).height();
    return qMax(minimumHeight, height + 2 * verticalPadding);
}

void PrefsCell::paint(QPainter* painter, const QRect& rect, const pantry::CellState& state, const QWidget* widget)
{
    const pantry::Traits traits = platform::AppearanceState::shared().traits(widget);
    const qreal ratio = widget ? widget->devicePixelRatioF() : 1.0;
    painter->fillRect(rect, Color::systemGroupedBackground().resolve(traits));

    const QRect group = groupRect(rect);
    QColor fill = Color::secondarySystemGroupedBackground().resolve(traits);
    if (selectable && state.selected)
        fill = dynamic(Color::rgb(209, 209, 214), Color::rgb(58, 58, 60)).resolve(traits);
    else if (selectable && state.highlighted)
        fill = dynamic(Color::rgb(229, 229, 234), Color::rgb(44, 44, 46)).resolve(traits);
    QPainterPath shape;
    const QRectF box(group);
    const double top = firstInSection ? cornerRadius : 0;
    const double bottom = lastInSection ? cornerRadius : 0;
    shape.moveTo(box.left() + top, box.top());
    shape.lineTo(box.right() + 1 - top, box.top());
    shape.quadTo(box.right() + 1, box.top(), box.right() + 1, box.top() + top);
    shape.lineTo(box.right() + 1, box.bottom() + 1 - bottom);
    shape.quadTo(box.right() + 1, box.bottom() + 1, box.right() + 1 - bottom, box.bottom() + 1);
    shape.lineTo(box.left() + bottom, box.bottom() + 1);
    shape.quadTo(box.left(), box.bottom() + 1, box.left(), box.bottom() + 1 - bottom);
    shape.lineTo(box.left(), box.top() + top);
    shape.quadTo(box.left(), box.top(), box.left() + top, box.top());
    painter->setRenderHint(QPainter::Antialiasing);
    painter->fillPath(shape, fill);
    painter->setRenderHint(QPainter::Antialiasing, false);

    const platform::Mirror mirror(widget, rect);
    QRect area = group.adjusted(contentMargin, 0, -contentMargin, 0);
    if (accessory != Accessory::none) {
        const QRect symbol = mirror(QRect(area.right() + 1 - accessorySide, rect.center().y() - accessorySide / 2,
                                          accessorySide, accessorySide));
        const QColor color = accessory == Accessory::checkmark ? Color::applicationTint().resolve(traits)
                                                               : Color::tertiaryText().resolve(traits);
        painter->drawPixmap(
            symbol, platform::Symbols::pixmap(mirror.symbol(accessorySymbol(accessory)), accessorySide, color, ratio));
        area.setRight(area.right() - accessoryWidth(accessory));
    }
    area.setRight(area.right() - controlWidth);
    if (controlFillsRow)
        area.setRight(qMin(area.right(), area.left() + labelWidth(group.width()) - 8));
    if (!content.symbol.isEmpty()) {
        const int side = QFontMetrics(content.textFont).height();
        const QRect symbol(area.left(), rect.center().y() - side / 2, side, side);
        painter->drawPixmap(mirror(symbol), platform::Symbols::pixmap(content.symbol, side,
                                                                      Color::applicationTint().resolve(traits), ratio));
        area.setLeft(symbol.right() + 1 + content.symbolToTextPadding);
    }
    const int separatorLeft = area.left();

    const QFontMetrics metrics(content.textFont);
    if (content.wraps) {
        painter->setFont(content.textFont);
        painter->setPen(content.textColor.resolve(traits));
        mirror.drawText(painter, area.adjusted(0, verticalPadding, 0, -verticalPadding),
                        Qt::AlignLeft | Qt::AlignVCenter | Qt::TextWordWrap, content.text);
    } else {
        int textRight = area.right();
        if (!content.secondaryText.isEmpty()) {
            const QFontMetrics secondary(content.secondaryTextFont);
            // The advance is rounded, the elision is not: a pixel more keeps a value that fits whole.
            const int width = qMin(secondary.horizontalAdvance(content.secondaryText) + 2, area.width() / 2);
            const QRect value(area.right() + 1 - width, area.top(), width, area.height());
            painter->setFont(content.secondaryTextFont);
            painter->setPen(content.secondaryTextColor.resolve(traits));
            mirror.drawText(painter, value, Qt::AlignRight | Qt::AlignVCenter,
                            secondary.elidedText(content.secondaryText, Qt::ElideRight, width));
            textRight = value.left() - 12;
        }
        const int lineHeight = metrics.height();
        const int subtitleHeight = content.subtitle.isEmpty() ? 0 : 2 + QFontMetrics(content.subtitleFont).height();
        const int top = rect.center().y() - (lineHeight + subtitleHeight) / 2;
        const QRect title(area.left(), top, textRight - area.left() + 1, lineHeight);
        painter->setFont(content.textFont);
        painter->setPen(content.textColor.resolve(traits));
        const Qt::Alignment horizontal = content.alignment & Qt::AlignHCenter ? Qt::AlignHCenter : Qt::AlignLeft;
        mirror.drawText(painter, title, horizontal | Qt::AlignVCenter,
                        metrics.elidedText(content.text, Qt::ElideRight, title.width()));
        if (subtitleHeight) {
            const QRect below(area.left(), title.bottom() + 3, title.width(), subtitleHeight - 2);
            painter->setFont(content.subtitleFont);
            painter->setPen(content.subtitleColor.resolve(traits));
            mirror.drawText(
                painter, below, horizontal | Qt::AlignVCenter,
                QFontMetrics(content.subtitleFont).elidedText(content.subtitle, Qt::ElideRight, below.width()));
        }
    }

    if (!lastInSection)
        painter->fillRect(mirror(QRect(separatorLeft, rect.bottom(), group.right() - separatorLeft + 1, 1)),
                          Color::separator().resolve(traits));
}

} // namespace nimo
