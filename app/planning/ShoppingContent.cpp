#include "app/planning/ShoppingContent.h"

#include "app/planning/ShoppingListController.h"
#include "app/shell/RootViewController.h"
#include "framework/ui/Appearance.h"
#include "framework/ui/Localized.h"

namespace nimo {

namespace {

Source::Item groceryAction(Content* content, const QString& id, const QString& titleKey, const QString& image)
{
    Source::Item item = SectionScreens::entry(content, id, titleKey, image);
    item.type = Source::ItemType::action;
    return item;
}

} // namespace

ShoppingContent::ShoppingContent()
    : entryMain_(SectionScreens::entry(this, Content::EntryId::groceries, QStringLiteral(".Groceries"),
                                       QStringLiteral("bag")))
{
    performObserver_ = platform::NotificationCenter::default_().addObserver(
        Source::performNotification, this, [this](const platform::Notification& note) {
            perform(note.userInfo.value(QStringLiteral("item")).value<Source::Item>());
        });
}

std::optional<Source::Item> ShoppingContent::item(const std::optional<QString>&) const
{
    return entryMain_;
}

std::optional<QString> ShoppingContent::title() const
{
    return pantry::localized::text(QStringLiteral(".Groceries"));
}

Source::Section ShoppingContent::makeSourceRegular() const
{
    auto* self = const_cast<ShoppingContent*>(this);
    return {pantry::localized::text(QStringLiteral(".Groceries")),
            QStringLiteral("bag"),
            {entryMain_},
            QList<Source::Item>(),
            {groceryAction(self, QStringLiteral("shopping-clear-all"), QStringLiteral(".DeleteAll"),
                           QStringLiteral("trash")),
             groceryAction(self, QStringLiteral("shopping-clear-completed"), QStringLiteral("groceries.ClearCompleted"),
                           QStringLiteral("checkmark.circle.fill"))}};
}

ShoppingListController* ShoppingContent::list() const
{
    return list_;
}

ShoppingListController* ShoppingContent::completed() const
{
    return completed_;
}

void ShoppingContent::perform(const Source::Item& action)
{
    // Once per tap, however many list screens are loaded.
    if (action.id == u"shopping-clear-all")
        ShoppingListController::confirmDeleteAll(RootViewController::shared());
    else if (action.id == u"shopping-clear-completed")
        pantry::Shopping::shared().clearCompleted();
    else if (action.type == Source::ItemType::entry && &Content::current() != this)
        makeCurrent();
}

void ShoppingContent::loadControllers()
{
    list_ = new ShoppingListController(ShoppingListViewController::Mode::all);
    completed_ = new ShoppingListController(ShoppingListViewController::Mode::all);
    screens_.own(list_);
    screens_.own(completed_);
}

QWidget* ShoppingContent::supplementaryViewController()
{
    loadIfNeeded();
    list_->setMode(ShoppingListViewController::Mode::open);
    return screens_.wrap(list_);
}

QWidget* ShoppingContent::secondaryViewController()
{
    loadIfNeeded();
    completed_->setMode(ShoppingListViewController::Mode::completed);
    return screens_.wrap(completed_);
}

QWidget* ShoppingContent::compactViewController()
{
    loadIfNeeded();
    list_->setMode(ShoppingListViewController::Mode::all);
    return screens_.wrap(list_, this);
}

void ShoppingContent::makeCurrent()
{
    if (pantry::Appearance::prefersCompactAppearance())
        if (auto* root = RootViewController::shared())
            root->popCompactToRoot(false);
    Content::setCurrent(*this);
}

} // namespace nimo
