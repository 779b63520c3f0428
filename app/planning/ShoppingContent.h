#pragma once

#include "app/planning/SectionScreens.h"
#include "app/shell/Content.h"
#include "platform/notifications/NotificationCenter.h"

namespace nimo {

class ShoppingListController;

// The Groceries section: open items beside completed ones in the regular layout, every item
// in the compact tab; its sidebar actions delete every item (after asking) or the completed
// ones.
class ShoppingContent : public Content {
    Q_OBJECT
public:
    ShoppingContent();

    QString identifier() const override { return Content::Id::shopping; }
    std::optional<Source::Item> item(const std::optional<QString>& id) const override;
    std::optional<QString> title() const override;
    Source::Section makeSourceRegular() const override;
    void loadControllers() override;
    QWidget* supplementaryViewController() override;
    QWidget* secondaryViewController() override;
    QWidget* compactViewController() override;
    void makeCurrent() override;

    ShoppingListController* list() const;
    ShoppingListController* completed() const;

private:
    void perform(const Source::Item& action);

    Source::Item entryMain_;
    QPointer<ShoppingListController> list_;
    QPointer<ShoppingListController> completed_;
    SectionScreens screens_;
    platform::NotificationCenter::Token performObserver_;
};

} // namespace nimo
