#include "app/library/RecipeListViewCell.h"

#include "app/shell/Localized.h"
#include "app/store/StoredRecipe.h"
#include "framework/model/DateTime.h"
#include "framework/model/Settings.h"
#include "framework/services/Planning.h"
#include "framework/text/UrlStrings.h"
#include "framework/ui/Font.h"
#include "framework/viewer/InfoView.h"
#include "platform/ui/Symbols.h"

#include <QPainter>
#include <QPainterPath>

namespace nimo {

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
}

void RecipeListViewCell::paintInfo(QPainter* painter, const QRect& line, const QColor& color) const
{
    const QFont font = pantry::Font::preferredFont(pantry::TextStyle::caption2, pantry::FontWeight::medium,
                                                   pantry::UIFontDescriptorSystemDesign::rounded);
    QFont separatorFont = font;
    separatorFont.setWeight(QFont::ExtraLight);
    const QFontMetrics metrics(font), separatorMetrics(separatorFont);
    const int side = metrics.ascent();
    const qreal ratio = painter->device()->devicePixelRatioF();
    const QString separator = QStringLiteral(" | ");
    painter->setPen(color);
    int x = line.left();
    for (const InfoEntry& entry : info) {
        if (x >= line.right())
            break;
        if (x > line.left()) {
            painter->setFont(separatorFont);
            painter->drawText(QRect(x, line.top(), line.right() - x, line.height()), Qt::AlignLeft | Qt::AlignVCenter,
                              separator);
            x += separatorMetrics.horizontalAdvance(separator);
        }
        if (x + side > line.right())
            break;
        painter->drawPixmap(QRect(x, line.top() + (line.height() - side) / 2, side, side),
                            platform::Symbols::pixmap(entry.symbol, side, color, ratio));
        x += side;
        if (entry.text.isEmpty())
            continue;
        painter->setFont(font);
        const QString text =
            metrics.elidedText(QStringLiteral("\u00A0") + entry.text, Qt::ElideRight, line.right() - x);
        painter->drawText(QRect(x, line.top(), line.right() - x, line.height()), Qt::AlignLeft | Qt::AlignVCenter,
                          text);
        x += metrics.horizontalAdvance(text);
    }
}

void RecipeListViewCell::paint(QPainter* painter, const QRect& rect, const pantry::CellState& state,
                               const QWidget* widget)
{
    contentConfiguration.reset();
    ListViewCell::paint(painter, rect, state, widget);
    const pantry::Traits traits = platform::AppearanceState::shared().traits(widget);
    const bool selected = state.selected && !state.editing;
    const QColor titleColor = (selected ? pantry::Color::selectedTintText() : pantry::Color::text()).resolve(traits);
    const QColor secondary =
        (selected ? pantry::Color::secondarySelectedTintText() : pantry::Color::tertiaryText()).resolve(traits);
    QRect content = rect.adjusted(contentLeading(state), 0, 0, 0);
    QRect thumb;
    const int gap = 11;
    if (placement == pantry::Appearance::ThumbnailPosition::left) {
        thumb = QRect(content.left() + gap, content.top() + 12, thumbnailWidth, thumbnailWidth);
        content.setLeft(thumb.right() + 1 + 10);
    } else if (placement == pantry::Appearance::ThumbnailPosition::right) {
        thumb = QRect(content.right() - gap - thumbnailWidth, content.top() + 12, thumbnailWidth, thumbnailWidth);
        content.setLeft(content.left() + 16);
        content.setRight(thumb.left() - 10);
    } else
        content.setLeft(content.left() + 16);
    content.setRight(std::min(content.right(), rect.right() - 16));
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    if (thumb.isValid()) {
        QPainterPath clip;
        clip.addRoundedRect(thumb, 6, 6);
        if (!thumbnail.isNull()) {
            painter->setClipPath(clip);
            const QPixmap scaled = thumbnail.scaled(thumb.size() * painter->device()->devicePixelRatioF(),
                                                    Qt::KeepAspectRatioByExpanding, Qt::SmoothTransformation);
            painter->drawPixmap(thumb, scaled,
                                QRect((scaled.width() - thumb.width() * scaled.devicePixelRatioF()) / 2,
                                      (scaled.height() - thumb.height() * scaled.devicePixelRatioF()) / 2,
                                      thumb.width() * scaled.devicePixelRatioF(),
                                      thumb.height() * scaled.devicePixelRatioF()));
            painter->setClipping(false);
            painter->setPen(QColor(0, 0, 0, 26));
            painter->setBrush(Qt::NoBrush);
            painter->drawPath(clip);
        } else {
            const int side = 45;
            const QRect symbol(thumb.center().x() - side / 2, thumb.center().y() - side / 2, side, side);
            painter->drawPixmap(symbol, platform::Symbols::pixmap(QStringLiteral("books.vertical"), side,
                                                                  pantry::Color::quaternaryText().resolve(traits),
                                                                  painter->device()->devicePixelRatioF()));
        }
    }
    const QFont titleFont = pantry::Font::cellTitleFont();
    const QFont infoFont = pantry::Font::preferredFont(pantry::TextStyle::caption2, pantry::FontWeight::medium,
                                                       pantry::UIFontDescriptorSystemDesign::rounded);
    const QFont textFont = pantry::Font::preferredFont(pantry::TextStyle::subheadline);
    const QFontMetrics titleMetrics(titleFont), infoMetrics(infoFont), textMetrics(textFont);
    int y = rect.top() + 16;
    painter->setFont(titleFont);
    painter->setPen(titleColor);
    painter->drawText(QRect(content.left(), y, content.width(), titleMetrics.height()), Qt::AlignLeft | Qt::AlignTop,
                      titleMetrics.elidedText(title, Qt::ElideRight, content.width()));
    y += titleMetrics.height() + 4;
    if (!info.isEmpty()) {
        paintInfo(painter, QRect(content.left(), y, content.width(), infoMetrics.height()), titleColor);
        y += infoMetrics.height() + 4;
    }
    if (!description.isEmpty()) {
        painter->setFont(textFont);
        painter->setPen(secondary);
        const QRect area(content.left(), y, content.width(),
                         std::min(2 * textMetrics.lineSpacing(), rect.bottom() - y));
        painter->drawText(area, Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap, description);
    }
    painter->restore();
}

} // namespace nimo
