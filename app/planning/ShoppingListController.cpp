#include "app/planning/ShoppingListController.h"

#include "app/planning/Sheets.h"
#include "app/shell/CompactViewController.h"
#include "app/shell/RootViewController.h"
#include "app/shell/SheetBar.h"
#include "framework/model/Settings.h"
#include "framework/ui/Alert.h"
#include "framework/ui/Button.h"
#include "framework/ui/Localized.h"
#include "platform/log/Categories.h"

#include <QLineEdit>
#include <QScrollBar>

namespace nimo {

namespace {

pantry::Button* groceryBarSymbol(const QString& symbol, const QString& name, QWidget* parent,
                                 std::function<void()> action)
{
    auto* button = new pantry::Button(parent);
    button->setObjectName(name);
    button->setImageName(symbol);
    QObject::connect(button, &QAbstractButton::clicked, parent, std::move(action));
    return button;
}

} // namespace

void ShoppingListController::viewDidLoad()
{
    ShoppingListViewController::viewDidLoad();
    collectionView()->setSelectionMode(QAbstractItemView::NoSelection);
    if (mode() != Mode::adding)
        return;
    QPointer<ShoppingListController> guard(this);
    navigationItem().leadingItems = {pantry::BarButtonItem::make(
        pantry::localized::Cancel(), pantry::BarButtonItem::ButtonType::cancel, [guard] { dismissSheet(guard); },
        this)};
    addButton_ = pantry::BarButtonItem::make(
        pantry::localized::text(QStringLiteral(".Add")), pantry::BarButtonItem::ButtonType::save,
        [guard] {
            if (guard)
                guard->add();
        },
        this);
    navigationItem().trailingItems = {addButton_};
}

void ShoppingListController::showEvent(QShowEvent* event)
{
    updateBarItems();
    ShoppingListViewController::showEvent(event);
}

void ShoppingListController::updateBarItems()
{
    updateTitle();
    if (mode() == Mode::adding)
        return;
    for (const auto& item : navigationItem().trailingItems)
        delete item.data();
    QList<QPointer<QWidget>> items;
    QPointer<ShoppingListController> guard(this);
    // The bar lays its items out in reading order: "+" stands inside, the sheet's button or the
    // trash at the edge.
    const auto plus = [this, guard] {
        return groceryBarSymbol(QStringLiteral("plus"), QStringLiteral("new"), this, [guard] {
            if (guard)
                guard->createItem();
        });
    };
    if (pantry::Appearance::prefersCompactAppearance()) {
        items.append(plus());
        items.append(groceryBarSymbol(QStringLiteral("ellipsis"), QStringLiteral("menu"), this, [] {
            if (auto* root = RootViewController::shared(); root && root->compactController())
                root->compactController()->sheetBar()->expand();
        }));
    } else if (mode() == Mode::open) {
        items.append(plus());
        items.append(groceryBarSymbol(QStringLiteral("trash"), QStringLiteral("deleteAll"), this,
                                      [guard] { confirmDeleteAll(guard); }));
    } else if (mode() == Mode::completed) {
        pantry::BarButton* clear = pantry::BarButton::default_(this);
        clear->setObjectName(QStringLiteral("clearCompleted"));
        clear->setImageName(QStringLiteral("checkmark.circle"));
        clear->setTitle(QStringLiteral(" ") + pantry::localized::text(QStringLiteral("groceries.ClearCompleted")));
        connect(clear, &QAbstractButton::clicked, this, [] { pantry::Shopping::shared().clearCompleted(); });
        items.append(clear);
    }
    navigationItem().trailingItems = items;
}

void ShoppingListController::confirmDeleteAll(QWidget* presenter)
{
    const QString list = pantry::Settings::shared().remindersList();
    pantry::Alert::confirm(
        presenter, pantry::localized::text(QStringLiteral("groceries.DeleteAllQuestion")),
        pantry::localized::text(QStringLiteral("groceries.DeleteAllMessage")).replace(QStringLiteral("%@"), list),
        pantry::localized::Cancel(), pantry::localized::text(QStringLiteral(".DeleteAll")), true,
        [list](bool confirmed) {
            if (!confirmed)
                return;
            pantry::Shopping& shopping = pantry::Shopping::shared();
            // Only the list the settings name is emptied, never one taken up before a change.
            const auto calendar = shopping.calendar();
            if (!calendar || calendar->title != list) {
                qCWarning(lcServices) << "Delete All skipped: the grocery list is not the one in the settings";
                return;
            }
            shopping.deleteAll();
        });
}

void ShoppingListController::insertNewItem()
{
    finishEditing();
    addItem([this](const Grocery& item) {
        const QModelIndex index = modelIndex(item);
        if (!index.isValid())
            return;
        collectionView()->scrollTo(index, QAbstractItemView::PositionAtBottom);
        beginEditing(item);
    });
}

pantry::ReminderList ShoppingListController::chosenItems() const
{
    pantry::ReminderList chosen;
    for (const Grocery& item : addingReminders())
        if (item->completed && !item->title.value_or(QString()).trimmed().isEmpty())
            chosen.append(item);
    return chosen;
}

void ShoppingListController::itemsDidChange()
{
    if (!addButton_)
        return;
    QString joined;
    for (const Grocery& item : addingReminders())
        if (item->completed)
            joined += item->title.value_or(QString());
    addButton_->setEnabled(!joined.trimmed().isEmpty());
}

void ShoppingListController::add()
{
    finishEditing();
    pantry::Shopping::shared().add(chosenItems(), true, language);
    dismissSheet(this);
}

} // namespace nimo
