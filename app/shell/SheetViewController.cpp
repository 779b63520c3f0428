/*
 * Fills and paints the list inside the pull-up sheet and runs the row the user picks. Data flows
 * from groups(), which collects the current section's items, to applySnapshot(), which turns them
 * into rows and works out contentHeight_; callbacks set in the constructor then size and paint
 * those rows. A picked row comes back through choose(), which runs it and has the bar closed. The
 * constructor sets no rows, so contentHeight() stays 0 until applySnapshot() has run. Rows are
 * built from copies of the items, so a changed item shows only after another applySnapshot().
 */
#include "app/shell/SheetViewController.h"

#include "app/shell/CompactViewController.h"
#include "app/shell/Content.h"
#include "app/shell/Localized.h"
#include "app/shell/RootViewController.h"
#include "app/shell/SheetBar.h"
#include "app/shell/SidebarActions.h"
#include "framework/model/Settings.h"
#include "framework/ui/Color.h"
#include "framework/ui/Font.h"
#include "platform/dispatch/Queue.h"
#include "platform/ui/Mirror.h"
#include "platform/ui/Symbols.h"
#include "platform/ui/Traits.h"

#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QScrollBar>
#include <QVBoxLayout>

namespace nimo {

namespace {

using Row = ItemList::Row;
// Taken off both sides of an item's cell. Dividers add hairlineInset to it and so start 64 in from
// each edge.
constexpr int horizontalInset = 32;
constexpr int hairlineInset = 32;

// Both rowHeight() and contentHeight_ build on this size, which keeps the rows and the height
// computed for them on the same font.
double subheadlineSize()
{
    return pantry::Font::preferredFont(platform::TextStyle::subheadline).pixelSize();
}

} // namespace

SheetViewController::SheetViewController(SheetBar* sheetBar)
    : QWidget(sheetBar), list_(new ItemList(this)), sheetBar_(sheetBar)
{
    // choose() knows this item by its custom type and this id, since it carries no perform of its
    // own.
    settingsItem_.id = QStringLiteral("settings");
    settingsItem_.type = Source::ItemType::custom;
    settingsItem_.title = localized::text(QStringLiteral(".Settings"));
    settingsItem_.image = QStringLiteral("ellipsis.circle.fill");
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(list_->view());
    list_->view()->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    list_->itemHeight = [this](const Row&, int) { return rowHeight(); };
    list_->paintItem = [this](QPainter* painter, const QRect& rect, const Row& row, const platform::CellState& state) {
        paintItem(painter, rect, row, state);
    };
    list_->paintDecoration = [this](QPainter* painter, const QRect& rect, const Row& row) {
        // Spacers get this fill alone. A hairline is 1 / devicePixelRatioF() thick, one device
        // pixel, and in a row 400 wide it runs for 400 - 2 * 64 = 272.
        painter->fillRect(rect, pantry::Color::sheetBarTint().resolved(this));
        if (row.kind == Row::Kind::hairline)
            painter->fillRect(QRectF(rect.left() + hairlineInset + horizontalInset, rect.center().y(),
                                     rect.width() - 2 * (hairlineInset + horizontalInset), 1.0 / devicePixelRatioF()),
                              pantry::Color::sheetBarSeparator().resolved(this));
    };
    list_->view()->trailingActions = [this](quint64 key) {
        const auto row = list_->row(key);
        if (!row || row->kind != Row::Kind::item)
            return QList<platform::SwipeAction>();
        QList<platform::SwipeAction> actions = sidebarActions(row->item, this, list_->view());
        // Adding a feed opens its own screen over the window: the sheet makes way for it.
        if (row->item.id == Content::EntryId::allFeeds) {
            // Running the action may take this sheet away, so the closure watches it through a
            // QPointer instead of using this.
            QPointer<SheetViewController> sheet(this);
            for (platform::SwipeAction& action : actions)
                action.perform = [sheet, perform = std::move(action.perform)] {
                    // The new closure is complete, with the old perform moved into it, before it
                    // is assigned over that same member; the action therefore still runs its
                    // original work first.
                    perform();
                    if (sheet)
                        sheet->collapseSheet();
                };
        }
        return actions;
    };
    connect(list_, &ItemList::chosen, this, [this](const Source::Item& item, const QPoint&) { choose(item); });
    for (Content* section : {&Content::recipes(), &Content::feeds()})
        section->setChildrenObserver(this, [this] {
            // Both sections are observed, but only an open sheet showing one of them is rebuilt.
            if (sheetBar_ && sheetBar_->isExpanded() &&
                (&Content::current() == &Content::recipes() || &Content::current() == &Content::feeds())) {
                // Brings contentHeight_ up to date with the new children before the bar is told to
                // expand.
                applySnapshot();
                sheetBar_->expand();
                applySnapshot();
            }
        });
    pantry::Settings::shared().add(this, pantry::Settings::appAppearanceReduceColorsKey, [this] {
        // The image must change first, because applySnapshot() copies settingsItem_ into the rows.
        updateSettingsItemImage();
        applySnapshot();
    });
    updateSettingsItemImage();
}

// Groups of 2 and 3 rows at size 12 and scale 2 give 20 * 2 + 3 * 12 * 5 + 2 / 2 + 2 * (5 - 2) =
// 227. The last term counts one gap fewer than rows in each group, which holds only if no group is
// empty; groups() sees to that.
double SheetViewController::contentHeight(const QList<int>& groupSizes, double subheadlinePointSize, double screenScale)
{
    const int b = int(groupSizes.size());
    int n = 0;
    for (int size : groupSizes)
        n += size;
    // A scale of 0 or less counts as 1, which keeps the division below defined.
    const double scale = screenScale > 0 ? screenScale : 1;
    return 20.0 * b + 3.0 * subheadlinePointSize * n + b / scale + 2.0 * (n - b);
}

int SheetViewController::rowHeight() const
{
    return qRound(3 * subheadlineSize());
}

QList<QList<Source::Item>> SheetViewController::groups() const
{
    Content& current = Content::current();
    const Source::Section& section = current.sourceRegular();
    // A section's sheet list replaces its entries as soon as it is set, even when it is empty. The
    // Settings group is never empty, so the result has at least one group.
    QList<QList<Source::Item>> all = {section.actions,
                                      section.sheet ? *section.sheet : section.entries,
                                      current.childItems(),
                                      {settingsItem_}};
    all.removeIf([](const QList<Source::Item>& group) { return group.isEmpty(); });
    return all;
}

// Each group becomes hairline, spacer, its items with gaps between them, spacer. The heights used
// here (10, 2, 10) are the ones contentHeight() adds up, so a change to one needs the same change
// in the other.
void SheetViewController::applySnapshot()
{
    const QList<QList<Source::Item>> all = groups();
    QList<Row> rows;
    QList<int> sizes;
    for (const QList<Source::Item>& group : all) {
        Row hairline;
        hairline.kind = Row::Kind::hairline;
        hairline.height = 1;
        Row spacer;
        spacer.kind = Row::Kind::spacer;
        spacer.height = 10;
        rows << hairline << spacer;
        for (int i = 0; i < group.size(); ++i) {
            if (i > 0) {
                Row gap = spacer;
                gap.height = 2;
                rows << gap;
            }
            Row row;
            row.item = group[i];
            rows << row;
        }
        rows << spacer;
        sizes << int(group.size());
    }
    list_->setRows(rows);
    contentHeight_ = contentHeight(sizes, subheadlineSize(), devicePixelRatioF());
    // Leaves room for the bar's title and 8 more: in a layout 700 high the list gets at most 700 -
    // 100 - 8 = 592. A layout lower than 108 would give a negative limit, which qMax turns into 0.
    if (sheetBar_ && sheetBar_->parentWidget()) {
        const double limit = sheetBar_->parentWidget()->height() - SheetBar::titleHeight - 8;
        contentHeight_ = qMin(contentHeight_, qMax(0.0, limit));
    }
    updateIndicatorStyle();
    // Any rebuild therefore drops the user's scroll position.
    list_->view()->scrollToTop();
}

// The palettes store colours already resolved, so they don't follow a change of appearance by
// themselves; each applySnapshot() sets them again.
void SheetViewController::updateIndicatorStyle()
{
    // The list and its scroll bar take the sheet's colours; a tinted sheet keeps them legible.
    const QColor tint = pantry::Color::sheetBarTint().resolved(this);
    QPalette colors = list_->view()->palette();
    colors.setColor(QPalette::Base, tint);
    list_->view()->setPalette(colors);
    QPalette bar = list_->view()->verticalScrollBar()->palette();
    bar.setColor(QPalette::Window, tint);
    list_->view()->verticalScrollBar()->setPalette(bar);
}

void SheetViewController::updateSettingsItemImage()
{
    const bool dark = platform::AppearanceState::shared().traits().dark;
    const bool tinted = dark ? pantry::Color::sheetDarkTinted() : pantry::Color::sheetLightTinted();
    settingsItem_.image = tinted ? QStringLiteral("ellipsis.circle.fill") : QStringLiteral("ellipsis.circle");
}

bool SheetViewController::isScrolledToTop() const
{
    const QScrollBar* bar = list_->view()->verticalScrollBar();
    return bar->value() <= bar->minimum();
}

// When all rows fit, minimum and maximum are equal, and both this and isScrolledToTop() are true.
bool SheetViewController::isScrolledToBottom() const
{
    const QScrollBar* bar = list_->view()->verticalScrollBar();
    return bar->value() >= bar->maximum();
}

// The selection is cleared first so that the row isn't left lit. The sheet is lowered whatever the
// item's type, even if nothing was run.
void SheetViewController::choose(const Source::Item& item)
{
    list_->select(std::nullopt);
    if (item.type == Source::ItemType::entry || item.type == Source::ItemType::action)
        item.perform();
    else if (item.type == Source::ItemType::custom && item.id == settingsItem_.id)
        presentPreferences();
    collapseSheet();
}

void SheetViewController::collapseSheet()
{
    QPointer<SheetBar> bar = sheetBar_;
    // Waiting for the queue lets the current click or action finish first. The closure holds only
    // a guarded pointer to the bar, so it does nothing if the bar is gone by then.
    platform::Queue::main().async([bar] {
        if (bar)
            bar->close();
    });
}

void SheetViewController::paintItem(QPainter* painter, const QRect& rect, const Row& row,
                                    const platform::CellState& state)
{
    painter->fillRect(rect, pantry::Color::sheetBarTint().resolved(this));
    painter->setRenderHint(QPainter::Antialiasing);
    // For a row 400 wide the cell spans 32 to 368 and its contents 48 to 352. With a symbol side
    // of 20, an entry's label runs from 48 + 20 + 12 = 80 to 352 - 28 = 324; an action's label
    // starts at 48, as its symbol stands on the right.
    const QRectF cell = QRectF(rect).adjusted(horizontalInset, 0, -horizontalInset, 0);
    QPainterPath shape;
    shape.addRoundedRect(cell, 8, 8);
    const bool lit = state.selected || state.highlighted;
    painter->fillPath(shape, (lit ? pantry::Color::sheetBarHighlight() : pantry::Color::sheetBarTint()).resolved(this));
    const qreal ratio = devicePixelRatioF();
    const int side = qRound(pantry::Font::preferredFont(platform::TextStyle::body).pixelSize() * 1.2);
    const QColor imageTint = pantry::Color::sheetBarImage().resolved(this);
    const QString symbol = row.item.image.value_or(QString());
    const bool isAction = row.item.type == Source::ItemType::action;
    double left = cell.left() + 16;
    double right = cell.right() - 16;
    const int middle = rect.center().y();
    const platform::Mirror mirror(this, rect);
    if (isAction) {
        painter->drawPixmap(mirror(QRect(int(right) - side, middle - side / 2, side, side)),
                            platform::Symbols::pixmap(symbol, side, imageTint, ratio));
    } else {
        painter->drawPixmap(mirror(QRect(int(left), middle - side / 2, side, side)),
                            platform::Symbols::pixmap(symbol, side, imageTint, ratio));
        left += side + 4 + 8;
        painter->drawPixmap(mirror(QRect(int(right) - 12, middle - 6, 12, 12)),
                            platform::Symbols::pixmap(mirror.symbol(QStringLiteral("chevron.right")), 12,
                                                      pantry::Color::sheetBarDecoration().resolved(this), ratio));
    }
    right -= side + 8;
    const QFont font = pantry::Font::preferredFont(platform::TextStyle::subheadline, platform::FontWeight::semibold,
                                                   pantry::UIFontDescriptorSystemDesign::rounded);
    // Upper case comes before eliding because the width has to be measured on the text as drawn.
    const QString text = row.item.displaySheetTitle().toUpper();
    const QRect label(int(left), rect.top(), int(right - left), rect.height());
    painter->setFont(font);
    painter->setPen(pantry::Color::sheetBarText().resolved(this));
    const QFontMetrics metrics(font);
    const QString shown = metrics.elidedText(text, Qt::ElideRight, int(label.width()));
    mirror.drawText(painter, label, Qt::AlignLeft | Qt::AlignVCenter, shown);
    if (row.item.value && !isAction && row.item.type != Source::ItemType::custom) {
        const QFont secondary = pantry::Font::preferredFont(platform::TextStyle::body, platform::FontWeight::semibold,
                                                            pantry::UIFontDescriptorSystemDesign::rounded);
        painter->setFont(secondary);
        painter->setPen(pantry::Color::sheetBarSecondaryText().resolved(this));
        // The offset uses metrics of the title's font, not the font just set, since it skips the
        // title as shown plus a space of 8.
        mirror.drawText(painter, label.adjusted(metrics.horizontalAdvance(shown) + 8, 0, 0, 0),
                        Qt::AlignLeft | Qt::AlignVCenter, *row.item.value);
    }
}

} // namespace nimo
