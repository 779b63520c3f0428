#pragma once

#include "app/shell/Content.h"
#include "platform/notifications/NotificationCenter.h"

#include <QPointer>
#include <memory>

namespace platform {
class FetchedResultsController;
}

namespace pantry {
class NavigationController;
}

namespace nimo {

class FeedObject;
class FeedRecipesController;
class RecipeController;

// The Feeds section: the all-feeds entry with one row per subscription under it, the
// add-feed action, the feed recipe list and the recipe screen beside it. A subscription that
// appears is refreshed once syncing is over; one that changes has its recorded deletions
// applied to this device's feed recipes.
class FeedsContent : public Content {
    Q_OBJECT
public:
    // How long a new subscription waits for syncing to end before it is refreshed anyway.
    static double syncWaitLimitSeconds;

    FeedsContent();
    ~FeedsContent() override;

    QString identifier() const override { return Id::feeds; }
    std::optional<Source::Item> item(const std::optional<QString>& id) const override;
    std::optional<QString> title() const override;
    Source::Section makeSourceRegular() const override;
    void loadControllers() override;
    QWidget* supplementaryViewController() override;
    QWidget* secondaryViewController() override;
    QWidget* compactViewController() override;
    bool searchable() const override { return true; }
    QWidget* searchController() override;
    void deactivateSearch() override;
    RecipeScreen* recipeController() const override;
    QList<Source::Item> childItems() const override;
    std::optional<Source::Item> childParent() const override;

    Source::Item actionNew() const;
    Source::Item entryAll() const;
    FeedRecipesController* list() const;
    RecipeController* recipe() const;
    // The subscriptions in title order.
    std::vector<std::shared_ptr<FeedObject>> feeds() const;
    // Selects the subscription's row, the section in front.
    void select(const std::shared_ptr<FeedObject>& feed);

    void rebindStore();
    void refreshNewFeed(const std::shared_ptr<FeedObject>& feed, double waited = 0);

private:
    Source::Item own(Source::Item item) const;
    void viewContextDidChange();
    // Puts the recipe screen over the narrow window's layout.
    void pushScreen(bool animated);
    void feedInserted(const std::shared_ptr<FeedObject>& feed);

    std::unique_ptr<platform::FetchedResultsController> feeds_;
    QPointer<FeedRecipesController> list_;
    QPointer<RecipeController> recipe_;
    QPointer<pantry::NavigationController> listNav_;
    QPointer<pantry::NavigationController> recipeNav_;
    platform::NotificationCenter::Token reloadObserver_;
    platform::NotificationCenter::Token performObserver_;
    platform::NotificationCenter::Token currentObserver_;
};

} // namespace nimo
