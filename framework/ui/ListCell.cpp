/*
 * Chooses the colours of a list row from its state and then measures and paints the row.
 * ListAppearance maps a state to a background and text colours, updateConfiguration() stores the
 * result in the cell, and paint() draws what was stored, so a state change shows only once
 * updateConfiguration() has run again. heightForWidth() and paint() take their lines from the same
 * helper and must agree on margins, image side and gaps, or text won't fit the measured row.
 */
#include "framework/ui/ListCell.h"

#include "framework/ui/Appearance.h"
#include "framework/ui/TextLines.h"
#include "platform/ui/Symbols.h"

#include <QFontMetrics>
#include <QPainter>
#include <QWidget>

namespace pantry {

namespace ListAppearance {

// Sets only the stroke and the stacking position, so the fill chosen for the state stays. Applying
// it twice gives the same result as once.
void outlineFocus(BackgroundConfiguration& background)
{
    background.strokeWidth = 3;
    background.strokeColor = Color::applicationTint();
    // Comes to 3.5; the 1.0 keeps the division from being an integer one, which would give 0.
    background.strokeOutset = 3 + 1.0 / 2;
    background.zPosition = 1;
}

// False for any regular layout. In a compact layout, only a pad that is editing gets false.
bool prefersCompactAppearance(const CellState& state, bool compactLayout, bool isPad)
{
    if (!compactLayout)
        return false;
    return isPad ? !state.editing : true;
}

BackgroundConfiguration defaultBackgroundConfiguration(const CellState& state, const DynamicColor& cellBackground,
                                                       bool compactLayout, bool isPad)
{
    BackgroundConfiguration background;
    if (isPad && state.editing && state.focused)
        outlineFocus(background);
    // The exact opposite of prefersCompactAppearance() for the same inputs. Change both together:
    // updated() relies on that function to put selected text colours only on rows filled with the
    // tint here.
    const bool regular = !compactLayout || (isPad && state.editing);
    if (regular) {
        // Selection is tested first, so a row both selected and highlighted gets the tint.
        if (state.selected)
            background.backgroundColor = Color::applicationTint();
        else if (!state.highlighted)
            background.backgroundColor = cellBackground;
        else
            background.backgroundColor = Color::dynamic(Color::black(0.05), Color::white(0.1));
    } else {
        // Compact rows show selection as a highlight, without the tint, so their text keeps its
        // normal colours.
        if (state.highlighted || state.selected)
            background.backgroundColor = Color::dynamic(Color::black(0.1), Color::white(0.1));
        else
            background.backgroundColor = cellBackground;
    }
    return background;
}

// Both branches overwrite the two text colours, so colours a caller put in the configuration don't
// survive.
ListContentConfiguration updated(ListContentConfiguration configuration, const CellState& state, bool compactLayout,
                                 bool isPad)
{
    if (state.selected && !prefersCompactAppearance(state, compactLayout, isPad)) {
        configuration.textColor = Color::selectedTintText();
        configuration.secondaryTextColor = Color::secondarySelectedTintText();
        configuration.imageTint = Color::selectedTintText();
    } else {
        configuration.textColor = Color::text();
        configuration.secondaryTextColor = Color::tertiaryText();
    }
    return configuration;
}

} // namespace ListAppearance

namespace {
constexpr int accessoryWidth = 44;
}

// Without content the cell measures 44 and paints no text until new content is set. The stored
// background stays until the next updateConfiguration().
void ListViewCell::prepareForReuse()
{
    contentConfiguration.reset();
    showsMultiselectAccessory = false;
    marksKeyboardFocus = false;
}

void ListViewCell::updateConfiguration(const CellState& state)
{
    const bool compact = Appearance::prefersCompactAppearance();
    BackgroundConfiguration background =
        ListAppearance::defaultBackgroundConfiguration(state, cellBackgroundColor(), compact, Appearance::isOnPad());
    // Replaces only the resting fill; highlight and selection keep the colours chosen above.
    if (isGroupCell && !state.highlighted && !state.selected)
        background.backgroundColor = Color::secondarySystemGroupedBackground();
    if (marksKeyboardFocus && state.focused)
        ListAppearance::outlineFocus(background);
    // Replaced whole, starting from a fresh configuration, so an outline from an earlier focus
    // doesn't linger.
    backgroundConfiguration = background;
    if (contentConfiguration)
        contentConfiguration = ListAppearance::updated(*contentConfiguration, state, compact, Appearance::isOnPad());
}

// The distance from the row's leading edge to its text, adding up the same steps paint() takes.
// With the accessory shown, a left margin of 16, an image side of 24 and a padding of 8, it is 44
// + 16 + 24 + 8 = 92.
int ListViewCell::contentLeading(const CellState& state) const
{
    int leading = (showsMultiselectAccessory && state.editing) ? accessoryWidth : 0;
    if (!contentConfiguration)
        return leading;
    leading += contentConfiguration->margins.left();
    if (!contentConfiguration->symbol.isEmpty() || !contentConfiguration->image.isNull()) {
        const int side = contentConfiguration->imageSide > 0 ? contentConfiguration->imageSide
                                                             : QFontMetrics(contentConfiguration->textFont).height();
        leading += side + contentConfiguration->imageToTextPadding;
    }
    return leading;
}

namespace {

// The lines of the configuration's text in a column of the width: as many as it needs when it
// wraps, else one cut short.
QList<TextLine> textLines(const ListContentConfiguration& content, int width)
{
    if (content.wrapsText)
        return wrappedLines(content.text, content.textFont, width);
    const QString cut = QFontMetrics(content.textFont).elidedText(content.text, Qt::ElideRight, width);
    return {{cut, QFontMetrics(content.textFont).horizontalAdvance(cut)}};
}

} // namespace

// Never less than 44. A title 18 high, a secondary line of 14 and margins of 8 above and below
// give 18 + 2 + 14 + 16 = 50; a lone title gives 34, raised to 44.
int ListViewCell::heightForWidth(int width) const
{
    if (!contentConfiguration)
        return 44;
    const ListContentConfiguration& content = *contentConfiguration;
    const QFontMetrics metrics(content.textFont);
    int height = metrics.height();
    if (content.wrapsText) {
        const int column = width - contentLeading(CellState()) - content.margins.right();
        height = std::max(height, linesHeight(metrics, textLines(content, column).size()));
    }
    // One line is enough, since paint() cuts the secondary text short and doesn't wrap it.
    if (!content.secondaryText.isEmpty())
        height += 2 + QFontMetrics(content.secondaryTextFont).height();
    // An imageSide of 0 stands for an image as tall as the text font, which the height already
    // covers.
    height = qMax(height, content.imageSide);
    return qMax(44, height + content.margins.top() + content.margins.bottom());
}

void ListViewCell::paint(QPainter* painter, const QRect& rect, const CellState& state, const QWidget* widget)
{
    const Traits traits = platform::AppearanceState::shared().traits(widget);
    painter->fillRect(rect, backgroundConfiguration.backgroundColor.resolve(traits));
    if (const double stroke = backgroundConfiguration.strokeWidth; stroke > 0) {
        // Inside the row: the rows beside it paint over anything outside.
        painter->save();
        painter->setRenderHint(QPainter::Antialiasing);
        painter->setPen(QPen(backgroundConfiguration.strokeColor.resolve(traits), stroke));
        painter->setBrush(Qt::NoBrush);
        // The pen is centred on its path, so insetting by half the stroke, 1.5 for a width of 3,
        // puts the outer edge on the row's edge.
        painter->drawRoundedRect(QRectF(rect).adjusted(stroke / 2, stroke / 2, -stroke / 2, -stroke / 2), 6, 6);
        painter->restore();
    }
    // Positions below are worked out from the left edge and go through the mirror only when drawn.
    // Keep left and area unmirrored, or the conversion would apply twice.
    const platform::Mirror mirror(widget, rect);
    int left = rect.left();
    if (showsMultiselectAccessory && state.editing) {
        const int side = 22;
        // Starts (44 - 22) / 2 + 4 = 15 into the accessory column, leaving 7 after the circle.
        const QRect circle = mirror(QRect(left + (accessoryWidth - side) / 2 + 4, rect.center().y() - side / 2, side, side));
        const qreal ratio = widget ? widget->devicePixelRatioF() : 1.0;
        if (state.selected) {
            painter->setRenderHint(QPainter::Antialiasing);
            painter->setPen(Qt::NoPen);
            painter->setBrush(multiselectTint.resolve(traits));
            // The disc is 18 across and goes first, since the symbol is painted over it.
            painter->drawEllipse(QRectF(circle).adjusted(2, 2, -2, -2));
            painter->drawPixmap(circle, platform::Symbols::pixmap(QStringLiteral("checkmark.circle.fill"), side,
                                                                  multiselectBackground.resolve(traits), ratio));
        } else {
            painter->drawPixmap(circle, platform::Symbols::pixmap(QStringLiteral("circle"), side,
                                                                  multiselectTint.resolve(traits), ratio));
        }
        left += accessoryWidth;
    }
    if (!contentConfiguration)
        return;
    const ListContentConfiguration& content = *contentConfiguration;
    // QRect::right() is left + width - 1, hence the + 1.
    QRect area = QRect(left, rect.top(), rect.right() - left + 1, rect.height()).marginsRemoved(content.margins);
    if (!content.symbol.isEmpty() || !content.image.isNull()) {
        const int side = content.imageSide > 0 ? content.imageSide : QFontMetrics(content.textFont).height();
        const QRect box = mirror(QRect(area.left(), rect.center().y() - side / 2, side, side));
        // An image wins over a symbol when both are set.
        if (!content.image.isNull()) {
            painter->drawPixmap(box, content.image);
        } else {
            const qreal ratio = widget ? widget->devicePixelRatioF() : 1.0;
            painter->drawPixmap(
                box, platform::Symbols::pixmap(content.symbol, side, content.imageTint.resolve(traits), ratio));
        }
        area.setLeft(area.left() + side + content.imageToTextPadding);
    }
    const QFontMetrics textMetrics(content.textFont);
    const QFontMetrics secondaryMetrics(content.secondaryTextFont);
    const QList<TextLine> lines = textLines(content, area.width());
    const int titleHeight = std::max(textMetrics.height(), linesHeight(textMetrics, lines.size()));
    const int textsHeight = titleHeight + (content.secondaryText.isEmpty() ? 0 : 2 + secondaryMetrics.height());
    // Centres title and secondary text as one block. In a row 50 high starting at 0, the centre is
    // 24 and texts of 34 start at 24 - 17 = 7, with the secondary line at 7 + 18 + 2 = 27.
    int y = rect.center().y() - textsHeight / 2;
    painter->setPen(content.textColor.resolve(traits));
    drawLines(painter, lines, content.textFont, mirror, area.left(), y, area.width());
    if (!content.secondaryText.isEmpty()) {
        y += titleHeight + 2;
        painter->setFont(content.secondaryTextFont);
        painter->setPen(content.secondaryTextColor.resolve(traits));
        mirror.drawText(painter, QRect(area.left(), y, area.width(), secondaryMetrics.height()),
                        Qt::AlignLeft | Qt::AlignVCenter,
                        secondaryMetrics.elidedText(content.secondaryText, Qt::ElideRight, area.width()));
    }
}

} // namespace pantry
