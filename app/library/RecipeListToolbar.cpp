/*
 * Builds the floating action bar of a recipe list and keeps it centred near the list's bottom
 * edge. The constructor binds the caller's actions to buttons and watches the list, the rows and
 * the bar; update() and setEditing() set the bar's visibility and then call place(), as the event
 * filter does when one of the three changes size. The static menu helpers stand apart from the bar
 * and only fill a menu they are given.
 */
#include "app/library/RecipeListToolbar.h"

#include "app/library/RecipeActions.h"
#include "app/library/RecipeListQuery.h"
#include "app/library/RecipeListViewCell.h"
#include "app/library/RecipeRows.h"
#include "app/shell/Localized.h"
#include "framework/ui/Button.h"
#include "framework/ui/FloatingToolbar.h"
#include "platform/ui/SnapshotListView.h"

#include <QAction>
#include <QEvent>
#include <QLineEdit>
#include <QMenu>
#include <algorithm>

namespace nimo {

namespace {
// The bar's gap above the list's bottom edge.
constexpr int bottomMargin = 10;
} // namespace

RecipeListToolbar::RecipeListToolbar(QWidget* list, RecipeRows* rows, Actions actions)
    : QObject(list),
      list_(list),
      rows_(rows),
      bar_(new pantry::FloatingToolbar(list))
{
    cancelButton_ = makeButton(true, localized::text(QStringLiteral(".Cancel")), QString(), std::move(actions.cancel));
    selectAllButton_ = makeButton(false, localized::text(QStringLiteral("recipes.SelectAll")),
                                  QStringLiteral("checklist.checked"), std::move(actions.selectAll));
    // Each callback is moved out of `actions` separately, so the title is still intact here.
    deleteButton_ =
        makeButton(false, actions.deleteTitle, QStringLiteral("trash"), std::move(actions.deleteSelected));
    // The action itself does nothing: pressing this button shows the menu from the provider.
    addToButton_ = makeButton(false, localized::withEllipsis(QStringLiteral(".AddTo")), QStringLiteral("tag"), [] {});
    addToButton_->showsMenuAsPrimaryAction = true;
    addToButton_->setMenuProvider(std::move(actions.addToMenu));
    bar_->setExtendedViews({new pantry::FloatingToolbar::Padding(0.5), selectAllButton_, addToButton_, deleteButton_,
                            new pantry::FloatingToolbar::Padding(1.0), new pantry::FloatingToolbar::Separator,
                            cancelButton_});
    // The bar's own size decides its centring and top edge, so a resize of it must place it again.
    bar_->installEventFilter(this);
    list_->installEventFilter(this);
    // The rows move down when a row of search scopes opens above them.
    rows_->collectionView()->installEventFilter(this);
    // The last rows scroll clear of the toolbar.
    rows_->bottomPadding = bar_->sizeHint().height() + 15;
    bar_->raise();
}

pantry::Button* RecipeListToolbar::countButton() const
{
    return bar_->compactButton();
}

pantry::Button* RecipeListToolbar::makeButton(bool bold, const QString& title, const QString& symbol,
                                              std::function<void()> run)
{
    // A button with a symbol gets no action text; its title goes to the tooltip and accessible
    // name instead, so it can still be identified.
    auto* action = new QAction(symbol.isEmpty() ? title : QString(), this);
    connect(action, &QAction::triggered, this, std::move(run));
    auto* button = pantry::FloatingToolbar::StackButton::with(
        bold ? pantry::FontWeight::bold : pantry::FontWeight::medium, action, bar_);
    if (!symbol.isEmpty()) {
        button->setImageName(symbol);
        button->setToolTip(title);
        button->setAccessibleName(title);
    }
    return button;
}

void RecipeListToolbar::addSearchAndSelect(QMenu* menu, QObject* context, QLineEdit* searchField,
                                           std::function<void()> startSelecting)
{
    // The lambda keeps a bare pointer, so the field must live as long as this action can be
    // triggered.
    RecipeActions::addMenuAction(menu, localized::withEllipsis(QStringLiteral(".Search")),
                                 QStringLiteral("magnifyingglass"), context,
                                 [searchField] { searchField->setFocus(Qt::ShortcutFocusReason); });
    RecipeActions::addMenuAction(menu, localized::withEllipsis(QStringLiteral(".Edit")), QStringLiteral("list.bullet"),
                                 context, std::move(startSelecting));
}

void RecipeListToolbar::addSorts(QMenu* menu, int current, QObject* context, std::function<void(int)> choose)
{
    menu->addSection(localized::withEllipsis(QStringLiteral("recipes.sort.menuTitle")).toUpper());
    // Menu order is the order of this table, not of the enum values: 3, 2, 1.
    const struct {
        int value;
        const char* key;
        const char* symbol;
    } sorts[] = {{RecipeListQuery::oldestFirst, "recipes.sort.oldest", "square.stack.3d.up"},
                 {RecipeListQuery::newestFirst, "recipes.sort.newest", "square.stack.3d.up.fill"},
                 {RecipeListQuery::byTitle, "recipes.sort.title", "square.stack.3d.up.badge.a"}};
    for (const auto& each : sorts) {
        // Each action holds its own copy of `choose`, since it runs after this call has returned.
        QAction* action = RecipeActions::addMenuAction(menu, localized::text(QString::fromLatin1(each.key)),
                                                       QString::fromLatin1(each.symbol), context,
                                                       [choose, value = each.value] { choose(value); });
        action->setCheckable(true);
        // A value outside the table, such as 0, leaves all three unchecked.
        action->setChecked(current == each.value);
    }
}

void RecipeListToolbar::update(int count, bool editing)
{
    // While editing, the bar stays even over an empty list, so that Cancel can still be reached.
    // Visibility is set before place(), which reads it.
    bar_->setVisible(count > 0 || editing);
    bar_->applyViewMode();
    place();
}

void RecipeListToolbar::setEditing(bool editing, int count)
{
    // Clearing the selection before the switch keeps rows picked in one mode from carrying over
    // into the other.
    rows_->deselectAllQuietly();
    rows_->setEditing(editing);
    bar_->setEditing(editing);
    bar_->setVisible(editing || count > 0);
    place();
}

void RecipeListToolbar::place()
{
    const QSize size = bar_->size();
    // On a short screen the bar stays over the rows, which scroll clear of it, and never rides
    // up over the title and the search field above them.
    platform::SnapshotListView* rows = rows_->collectionView();
    // mapTo() needs the list to be an ancestor of the rows; until it is, the rows' top counts as 0
    // and no margin is reserved.
    const bool inside = list_->isAncestorOf(rows);
    const int rowsTop = inside ? rows->mapTo(list_, QPoint(0, 0)).y() : 0;
    // With a list 600 high, a bar of 40 and rows starting at 120, the top is 600 - 10 - 40 = 550.
    // At a height of 150 that would give 100, so the rows' top, 120, wins.
    const int top = std::max(rowsTop, list_->height() - bottomMargin - size.height());
    bar_->move((list_->width() - size.width()) / 2, top);
    bar_->raise();
    // Where the rows have no room for a whole row above the bar, the row they show could never
    // scroll clear of it: they end above the bar instead of running under it.
    const int rowsBottom = inside ? rows->mapTo(list_, QPoint(0, rows->height())).y() : 0;
    // isHidden() tests the bar's own state, so the answer is right even before the list is on
    // screen.
    const bool apart = inside && !bar_->isHidden() &&
                       top - bottomMargin - rowsTop < RecipeListViewCell::thumbnailRowHeight;
    // For rows from 120 to 150 with the bar at 120, the overlap is 150 - 110 = 40, limited to the
    // rows' height of 30. Setting 0 otherwise takes back an earlier margin once there is room
    // again.
    rows->setViewportMargins(0, 0, 0, apart ? std::clamp(rowsBottom - (top - bottomMargin), 0, rows->height()) : 0);
}

bool RecipeListToolbar::eventFilter(QObject* watched, QEvent* event)
{
    // Of moves, only those of the rows count: place() moves the bar itself, and reacting to that
    // would call it again from within.
    const bool moved = event->type() == QEvent::Resize ||
                       (watched == rows_->collectionView() && event->type() == QEvent::Move);
    if ((watched == bar_ || watched == list_ || watched == rows_->collectionView()) && moved)
        place();
    return false;
}

} // namespace nimo
