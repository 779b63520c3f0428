#include "app/library/RecipeListViewCell.h"

#include "app/library/RowHoverButtons.h"

#include "app/shell/Localized.h"
#include "app/store/StoredRecipe.h"
#include "framework/model/DateTime.h"
#include "framework/model/Settings.h"
#include "framework/services/Planning.h"
#include "framework/text/UrlStrings.h"
#include "framework/ui/Font.h"
#include "framework/ui/Image.h"
#include "framework/ui/TextLines.h"
#include "framework/viewer/InfoView.h"
#include "platform/ui/Symbols.h"

#include <QPainter>
#include <QPainterPath>

namespace nimo {

namespace {

// Between the row's edges and its texts, above the title and below the last text.
constexpr int textPadding = 16;
// Between the title, the info line and the description.
constexpr int lineGap = 4;
// Between the thumbnail and the row's edge, and between the thumbnail and the texts.
constexpr int thumbnailMargin = 11;
constexpr int thumbnailGap = 10;
// The buttons' strip: this far from the row's end and from its top and bottom, and this far
// from the texts and the thumbnail before it.
constexpr int buttonsMargin = 4;
constexpr int buttonsGap = 6;
// Rows without a thumbnail are lower: three columns hold all five buttons in two lines.
constexpr int buttonColumnsBesideThumbnail = 2;
constexpr int buttonColumnsAlone = 3;
// Below this width the texts would break word by word: the strip narrows or goes.
constexpr int minimumTextWidth = 120;
constexpr int descriptionLines = 2;
// An import mark keeps this much room before the thumbnail and the texts; it stands this far
// from the row's edge beside a thumbnail, as far as the texts would without one.
constexpr int checkmarkInset = 42;
constexpr int checkmarkMargin = 11;
constexpr int checkmarkSide = 22;

QFont titleFont()
{
    return pantry::Font::cellTitleFont();
}

QFont infoFont()
{
    return pantry::Font::preferredFont(pantry::TextStyle::caption2, pantry::FontWeight::medium,
                                       pantry::UIFontDescriptorSystemDesign::rounded);
}

QFont descriptionFont()
{
    return pantry::Font::preferredFont(pantry::TextStyle::subheadline);
}

} // namespace

QString RecipeListViewCell::displayTitle(const std::optional<QString>& title)
{
    if (title && !title->trimmed().isEmpty())
        return *title;
    return QStringLiteral("(") + localized::text(QStringLiteral(".NoTitle")) + QStringLiteral(")");
}

std::optional<QDateTime> RecipeListViewCell::plannedDate(const std::optional<QString>& recipeId)
{
    if (!pantry::Settings::shared().calendarDisplayInRecipeLists())
        return std::nullopt;
    const QList<QDateTime> dates = pantry::Planning::shared().dates(recipeId, true);
    if (dates.isEmpty() || dates.first() < pantry::Date::day(QDateTime::currentDateTime()))
        return std::nullopt;
    return dates.first();
}

QList<RecipeListViewCell::InfoEntry> RecipeListViewCell::infoLine(const StoredRecipe& recipe)
{
    QList<InfoEntry> entries;
    if (const auto planned = plannedDate(recipe.id()))
        entries.append({QStringLiteral("calendar"), pantry::relativeDate(*planned, QLocale().name())});
    if (recipe.favorite())
        entries.append({QStringLiteral("heart.fill"), {}});
    if (recipe.wantToCook())
        entries.append({QStringLiteral("flag.fill"), {}});
    if (const auto total = recipe.totalTime(); total && !total->trimmed().isEmpty())
        entries.append({QStringLiteral("timer"), *total});
    if (const QString categories = recipe.categories().join(QStringLiteral(", ")); !categories.trimmed().isEmpty())
        entries.append({QStringLiteral("tag"), categories});
    if (const auto link = recipe.link()) {
        if (const QString site = pantry::String::host(*link); !site.trimmed().isEmpty())
            entries.append({QStringLiteral("book.closed"), site});
    }
    return entries;
}

void RecipeListViewCell::fill(const StoredRecipe& recipe)
{
    title = displayTitle(recipe.title());
    info = infoLine(recipe);
    description = recipe.text().value_or(QString()).simplified();
    const int mark = recipe.importMark();
    checked = mark == 2 ? std::nullopt : std::optional<bool>(mark == 1);
    dimmed = recipe.skipsImport();
}

void RecipeListViewCell::paintInfo(QPainter* painter, const platform::Mirror& mirror, const QRect& line,
                                   const QColor& color) const
{
    const QFont font = infoFont();
    QFont separatorFont = font;
    separatorFont.setWeight(QFont::ExtraLight);
    const QFontMetrics metrics(font), separatorMetrics(separatorFont);
    const int side = metrics.ascent();
    const QString separator = QStringLiteral(" | ");
    painter->setPen(color);
    int x = line.left();
    for (const InfoEntry& entry : info) {
        if (x >= line.right())
            break;
        if (x > line.left()) {
            painter->setFont(separatorFont);
            mirror.drawText(painter, QRect(x, line.top(), line.right() - x, line.height()),
                            Qt::AlignLeft | Qt::AlignVCenter, separator);
            x += separatorMetrics.horizontalAdvance(separator);
        }
        if (x + side > line.right())
            break;
        painter->drawPixmap(
            mirror(QRect(x, line.top() + (line.height() - side) / 2, side, side)),
            platform::Symbols::pixmap(entry.symbol, side, color, painter->device()->devicePixelRatioF()));
        x += side;
        if (entry.text.isEmpty())
            continue;
        // The gap beside the symbol is kept apart from the text, which may run either way.
        x += metrics.horizontalAdvance(QChar(0x00A0));
        const QString text = metrics.elidedText(entry.text, Qt::ElideRight, line.right() - x);
        painter->setFont(font);
        mirror.drawText(painter, QRect(x, line.top(), line.right() - x, line.height()),
                        Qt::AlignLeft | Qt::AlignVCenter, text);
        x += metrics.horizontalAdvance(text);
    }
}

RecipeListViewCell::Columns RecipeListViewCell::columns(const QRect& rect, int leading, int buttonColumns) const
{
    Columns result;
    int left = rect.left() + leading + (checked ? checkmarkInset : 0), right = rect.right();
    int textEnd = rect.right() - textPadding;
    if (buttonColumns > 0) {
        const int width = RowHoverButtons::extent(buttonColumns);
        result.buttons = QRect(rect.right() - buttonsMargin - width + 1, rect.top(), width, rect.height());
        right = textEnd = result.buttons.left() - buttonsGap;
    }
    if (placement == pantry::Appearance::ThumbnailPosition::left) {
        result.thumbnail = QRect(left + thumbnailMargin, rect.top() + 12, thumbnailWidth, thumbnailWidth);
        left = result.thumbnail.right() + 1 + thumbnailGap;
    } else if (placement == pantry::Appearance::ThumbnailPosition::right) {
        // Beside the strip its gap keeps the picture apart; the margin is for the row's edge.
        const int margin = buttonColumns > 0 ? 0 : thumbnailMargin;
        result.thumbnail = QRect(right - margin - thumbnailWidth, rect.top() + 12, thumbnailWidth, thumbnailWidth);
        left += textPadding;
        right = result.thumbnail.left() - thumbnailGap;
    } else {
        left += textPadding;
    }
    result.textLeft = left;
    result.textRight = std::min(right, textEnd);
    return result;
}

RecipeListViewCell::Columns RecipeListViewCell::chosenColumns(const QRect& rect, int leading) const
{
    if (showsRowButtons && !listEditing) {
        const bool thumbnailShown = placement != pantry::Appearance::ThumbnailPosition::none;
        for (int buttons = thumbnailShown ? buttonColumnsBesideThumbnail : buttonColumnsAlone; buttons > 0; --buttons)
            if (const Columns laid = columns(rect, leading, buttons);
                laid.textRight - laid.textLeft + 1 >= minimumTextWidth)
                return laid;
    }
    return columns(rect, leading, 0);
}

RecipeListViewCell::Layout RecipeListViewCell::layout(const QRect& rect, int leading) const
{
    Layout result;
    static_cast<Columns&>(result) = chosenColumns(rect, leading);
    const int left = result.textLeft;
    const int width = result.textRight - left + 1;
    const QFontMetrics titleMetrics(titleFont()), infoMetrics(infoFont()), textMetrics(descriptionFont());
    result.title = pantry::wrappedLines(title, titleFont(), width);
    result.titleTop = rect.top() + textPadding;
    int y = result.titleTop + pantry::linesHeight(titleMetrics, std::max<qsizetype>(1, result.title.size()));
    if (!info.isEmpty()) {
        result.infoTop = y + lineGap;
        y = result.infoTop + infoMetrics.height();
    }
    result.description = pantry::wrappedLines(description, descriptionFont(), width, descriptionLines);
    if (!result.description.isEmpty()) {
        result.descriptionTop = y + lineGap;
        y = result.descriptionTop + pantry::linesHeight(textMetrics, result.description.size());
    }
    result.bottom = y + textPadding;
    if (result.thumbnail.isValid())
        result.bottom = std::max(result.bottom, rect.top() + thumbnailRowHeight);
    return result;
}

int RecipeListViewCell::heightForWidth(int width) const
{
    pantry::CellState state;
    state.editing = listEditing;
    return layout(QRect(0, 0, width, 0), contentLeading(state)).bottom;
}

int RecipeListViewCell::typicalHeight(pantry::Appearance::ThumbnailPosition placement)
{
    const int texts = textPadding + QFontMetrics(titleFont()).height() + lineGap + QFontMetrics(infoFont()).height() +
                      lineGap + pantry::linesHeight(QFontMetrics(descriptionFont()), descriptionLines) + textPadding;
    return placement == pantry::Appearance::ThumbnailPosition::none ? texts : std::max(texts, thumbnailRowHeight);
}

QRect RecipeListViewCell::checkmarkRect(const QRect& rect, const pantry::CellState& state) const
{
    if (!checked)
        return {};
    const int margin = placement == pantry::Appearance::ThumbnailPosition::left ? checkmarkMargin : textPadding;
    const int bottom = layout(rect, contentLeading(state)).bottom;
    return {rect.left() + contentLeading(state) + margin, rect.top() + (bottom - rect.top() - checkmarkSide) / 2,
            checkmarkSide, checkmarkSide};
}

QRect RecipeListViewCell::freeArea(const QRect& rect, const pantry::CellState& state) const
{
    const QRect strip = chosenColumns(rect, contentLeading(state)).buttons;
    return strip.isValid() ? strip.adjusted(0, buttonsMargin, 0, -buttonsMargin) : QRect();
}

void RecipeListViewCell::paint(QPainter* painter, const QRect& rect, const pantry::CellState& state,
                               const QWidget* widget)
{
    contentConfiguration.reset();
    ListViewCell::paint(painter, rect, state, widget);
    const pantry::Traits traits = platform::AppearanceState::shared().traits(widget);
    // A narrow window marks the chosen row with a light fill, which the tint's white texts
    // would vanish on.
    const bool selected = state.selected &&
                          !pantry::ListAppearance::prefersCompactAppearance(
                              state, pantry::Appearance::prefersCompactAppearance(), pantry::Appearance::isOnPad());
    const QColor titleColor = (selected ? pantry::Color::selectedTintText() : pantry::Color::text()).resolve(traits);
    const QColor secondary =
        (selected ? pantry::Color::secondarySelectedTintText() : pantry::Color::tertiaryText()).resolve(traits);
    const Layout laid = layout(rect, contentLeading(state));
    const platform::Mirror mirror(widget, rect);
    const QRect thumb = mirror(laid.thumbnail);
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    if (dimmed)
        painter->setOpacity(0.5);
    if (const QRect mark = checkmarkRect(rect, state); mark.isValid()) {
        const QColor markColor = (*checked ? pantry::Color::tint() : pantry::Color::quinaryText()).resolve(traits);
        painter->drawPixmap(mirror(mark), platform::Symbols::pixmap(*checked ? QStringLiteral("checkmark.circle.fill")
                                                                             : QStringLiteral("circle.fill"),
                                                                    checkmarkSide, markColor,
                                                                    painter->device()->devicePixelRatioF()));
    }
    if (thumb.isValid()) {
        QPainterPath clip;
        clip.addRoundedRect(thumb, 6, 6);
        if (!thumbnail.isNull()) {
            painter->setClipPath(clip);
            // The middle of the picture, which the list keeps scaled to the thumbnail's pixels: drawn
            // as it is, at no cost per paint. Any other is cut to the thumbnail's shape before the
            // painter scales it, never scaled whole.
            painter->setRenderHint(QPainter::SmoothPixmapTransform);
            painter->drawPixmap(thumb, thumbnail, pantry::Bitmap::middle(thumbnail.size(), thumb.size()));
            painter->setClipping(false);
            painter->setPen(QColor(0, 0, 0, 26));
            painter->setBrush(Qt::NoBrush);
            painter->drawPath(clip);
        } else {
            const int side = 45;
            const QColor placeholderColor =
                (selected ? pantry::Color::tertiarySelectedTintText() : pantry::Color::quaternaryText())
                    .resolve(traits);
            const QRect symbol(thumb.center().x() - side / 2, thumb.center().y() - side / 2, side, side);
            painter->drawPixmap(symbol,
                                platform::Symbols::pixmap(QStringLiteral("books.vertical"), side, placeholderColor,
                                                          painter->device()->devicePixelRatioF()));
        }
    }
    const int width = laid.textRight - laid.textLeft + 1;
    painter->setPen(titleColor);
    pantry::drawLines(painter, laid.title, titleFont(), mirror, laid.textLeft, laid.titleTop, width);
    if (!info.isEmpty())
        paintInfo(painter, mirror, QRect(laid.textLeft, laid.infoTop, width, QFontMetrics(infoFont()).height()),
                  titleColor);
    painter->setPen(secondary);
    pantry::drawLines(painter, laid.description, descriptionFont(), mirror, laid.textLeft, laid.descriptionTop,
                      width);
    painter->restore();
}

} // namespace nimo
