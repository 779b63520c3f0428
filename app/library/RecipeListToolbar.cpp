#include "app/library/RecipeListToolbar.h"

#include "app/library/RecipeActions.h"
#include "app/library/RecipeListQuery.h"
#include "app/library/RecipeRows.h"
#include "app/shell/Localized.h"
#include "framework/ui/Button.h"
#include "framework/ui/FloatingToolbar.h"

#include <QAction>
#include <QEvent>
#include <QLineEdit>
#include <QMenu>

namespace nimo {

RecipeListToolbar::RecipeListToolbar(QWidget* list, RecipeRows* rows, Actions actions)
    : QObject(list),
      list_(list),
      rows_(rows),
      bar_(new pantry::FloatingToolbar(list))
{
    cancelButton_ = makeButton(true, localized::text(QStringLiteral(".Cancel")), QString(), std::move(actions.cancel));
    selectAllButton_ = makeButton(false, localized::text(QStringLiteral("recipes.SelectAll")),
                                  QStringLiteral("list.bullet"), std::move(actions.selectAll));
    deleteButton_ =
        makeButton(false, actions.deleteTitle, QStringLiteral("trash"), std::move(actions.deleteSelected));
    addToButton_ = makeButton(false, localized::withEllipsis(QStringLiteral(".AddTo")), QStringLiteral("tag"), [] {});
    addToButton_->showsMenuAsPrimaryAction = true;
    addToButton_->setMenuProvider(std::move(actions.addToMenu));
    bar_->setExtendedViews({new pantry::FloatingToolbar::Padding(0.5), selectAllButton_, addToButton_, deleteButton_,
                            new pantry::FloatingToolbar::Padding(1.0), new pantry::FloatingToolbar::Separator,
                            cancelButton_});
    bar_->installEventFilter(this);
    list_->installEventFilter(this);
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
    RecipeActions::addMenuAction(menu, localized::withEllipsis(QStringLiteral(".Search")),
                                 QStringLiteral("magnifyingglass"), context,
                                 [searchField] { searchField->setFocus(Qt::ShortcutFocusReason); });
    RecipeActions::addMenuAction(menu, localized::withEllipsis(QStringLiteral(".Edit")), QStringLiteral("list.bullet"),
                                 context, std::move(startSelecting));
}

void RecipeListToolbar::addSorts(QMenu* menu, const QString& title, int current, QObject* context,
                                 std::function<void(int)> choose)
{
    menu->addSection(title.toUpper());
    const struct {
        int value;
        const char* key;
        const char* symbol;
    } sorts[] = {{RecipeListQuery::oldestFirst, "recipes.sort.oldest", "square.stack.3d.up"},
                 {RecipeListQuery::newestFirst, "recipes.sort.newest", "square.stack.3d.up.fill"},
                 {RecipeListQuery::byTitle, "recipes.sort.title", "square.stack.3d.up.badge.a"}};
    for (const auto& each : sorts) {
        QAction* action = RecipeActions::addMenuAction(menu, localized::text(QString::fromLatin1(each.key)),
                                                       QString::fromLatin1(each.symbol), context,
                                                       [choose, value = each.value] { choose(value); });
        action->setCheckable(true);
        action->setChecked(current == each.value);
    }
}

void RecipeListToolbar::update(int count, bool editing)
{
    bar_->setVisible(count > 0 || editing);
    bar_->applyViewMode();
    place();
}

void RecipeListToolbar::setEditing(bool editing, int count)
{
    rows_->deselectAllQuietly();
    rows_->setEditing(editing);
    bar_->setEditing(editing);
    bar_->setVisible(editing || count > 0);
    place();
}

void RecipeListToolbar::place()
{
    const QSize size = bar_->size();
    bar_->move((list_->width() - size.width()) / 2, list_->height() - 10 - size.height());
    bar_->raise();
}

bool RecipeListToolbar::eventFilter(QObject* watched, QEvent* event)
{
    if ((watched == bar_ || watched == list_) && event->type() == QEvent::Resize)
        place();
    return false;
}

} // namespace nimo
