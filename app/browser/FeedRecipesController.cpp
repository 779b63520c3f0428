#include "app/browser/FeedRecipesController.h"

#include "app/browser/AddFeedViewController.h"
#include "app/browser/BrowserRecipeScreen.h"
#include "app/browser/FeedRefresher.h"
#include "app/browser/FeedsContent.h"
#include "app/browser/OpenInBrowser.h"
#include "app/shell/Localized.h"
#include "app/shell/SaveReporting.h"
#include "app/store/FeedDeletions.h"
#include "app/store/FeedObjects.h"
#include "app/store/LocalStore.h"
#include "framework/model/Recipe.h"
#include "framework/model/Settings.h"
#include "framework/text/UrlStrings.h"
#include "framework/ui/Alert.h"
#include "platform/log/Categories.h"
#include "platform/objects/Context.h"
#include "platform/objects/FetchedResultsController.h"
#include "platform/ui/Symbols.h"

#include <QActionGroup>
#include <QContextMenuEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QMenu>
#include <QToolButton>
#include <QVBoxLayout>

namespace nimo {

namespace {

const QString feedsSortingKey = QStringLiteral("feeds");

std::vector<platform::SortDescriptor> feedRecipeOrder(int sorting)
{
    if (sorting == 2)
        return {{QStringLiteral("date"), false}};
    if (sorting == 3)
        return {{QStringLiteral("date"), true}};
    return {{QStringLiteral("title"), true, platform::SortDescriptor::Comparison::LocalizedCaseInsensitive}};
}

QToolButton* feedBarButton(const QString& symbol, const QString& toolTip, QWidget* parent)
{
    auto* button = new QToolButton(parent);
    button->setIcon(platform::Symbols::icon(symbol));
    button->setToolTip(toolTip);
    button->setAutoRaise(true);
    return button;
}

} // namespace

FeedRecipesController::FeedRecipesController(FeedsContent* section, QWidget* parent)
    : pantry::ViewControllerBase(parent), section_(section), list_(new QListWidget(this))
{
    setObjectName(QStringLiteral("FeedRecipesController"));
    setWindowTitle(localized::text(QStringLiteral(".Feeds")));
    auto* bar = new QWidget(this);
    auto* row = new QHBoxLayout(bar);
    row->setContentsMargins(8, 4, 8, 4);
    spinner_ = new QLabel(bar);
    refresh_ = feedBarButton(QStringLiteral("arrow.clockwise"), localized::text(QStringLiteral(".Feeds")), bar);
    refresh_->setObjectName(QStringLiteral("RefreshFeedsButton"));
    add_ = feedBarButton(QStringLiteral("plus.circle"), localized::text(QStringLiteral("feeds.Add")), bar);
    more_ = feedBarButton(QStringLiteral("ellipsis"), localized::withEllipsis(QStringLiteral("recipes.sort.menuTitle")),
                          bar);
    more_->setPopupMode(QToolButton::InstantPopup);
    auto* menu = new QMenu(more_);
    connect(menu, &QMenu::aboutToShow, this, [this, menu] {
        menu->clear();
        const int current = pantry::Settings::shared().sorting(feedsSortingKey);
        for (const auto& [key, value] :
             {std::pair{QStringLiteral("recipes.sort.oldest"), 3}, std::pair{QStringLiteral("recipes.sort.newest"), 2},
              std::pair{QStringLiteral("recipes.sort.title"), 1}}) {
            QAction* action = menu->addAction(localized::text(key), this, [this, sorting = value] { setSorting(sorting); });
            action->setCheckable(true);
            action->setChecked(value == current || (value == 1 && current != 2 && current != 3));
        }
    });
    more_->setMenu(menu);
    row->addWidget(spinner_);
    row->addStretch(1);
    row->addWidget(refresh_);
    row->addWidget(add_);
    row->addWidget(more_);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(bar);
    layout->addWidget(list_, 1);

    connect(refresh_, &QToolButton::clicked, this, [] { FeedRefresher::shared().refreshAll(); });
    connect(add_, &QToolButton::clicked, this, [this] { AddFeedViewController::present(this); });
    connect(list_, &QListWidget::currentRowChanged, this, &FeedRecipesController::showRecipe);
    selectionObserver_ = platform::NotificationCenter::default_().addObserver(
        Content::selectedItemDidChangeNotification, section_, [this](const platform::Notification&) { reloadList(); });
    refresherObserver_ = platform::NotificationCenter::default_().addObserver(
        FeedRefresher::didChangeNotification, nullptr,
        [this](const platform::Notification&) { updateRefreshIndicator(); });
    FeedRefresher::shared().refreshingStateChangedHandler = [self = QPointer<FeedRecipesController>(this)] {
        if (self)
            self->updateRefreshIndicator();
    };
    refetch();
    updateRefreshIndicator();
}

FeedRecipesController::~FeedRecipesController() = default;

void FeedRecipesController::refetch()
{
    auto request = FeedRecipeObject::fetchRequest();
    request.includesPendingChanges = false;
    request.sortDescriptors = feedRecipeOrder(pantry::Settings::shared().sorting(feedsSortingKey));
    filter_ = selectedFeedId();
    if (filter_)
        request.predicate = platform::Predicate::equal(QStringLiteral("feedId"), *filter_);
    results_ = std::make_unique<platform::FetchedResultsController>(request, LocalStore::shared().viewContext());
    results_->setDelegate({nullptr, nullptr, [this] { reloadList(); }});
    if (const auto error = results_->performFetch())
        qCWarning(lcFeeds) << "The feed recipes could not be read:" << error->description();
    reloadList();
}

void FeedRecipesController::reloadList()
{
    if (!results_)
        return;
    if (selectedFeedId() != filter_) {
        refetch();
        return;
    }
    const QSignalBlocker block(list_);
    list_->clear();
    for (const auto& recipe : recipes())
        list_->addItem(recipe->title().value_or(QString()));
    updateFeedTitle();
}

std::optional<QString> FeedRecipesController::selectedFeedId() const
{
    const auto& selected = section_->selectedItem();
    if (selected)
        if (const auto feed = std::dynamic_pointer_cast<FeedObject>(selected->representedObject))
            return feed->id().value_or(QString());
    return std::nullopt;
}

std::vector<std::shared_ptr<FeedRecipeObject>> FeedRecipesController::recipes() const
{
    std::vector<std::shared_ptr<FeedRecipeObject>> result;
    if (results_)
        for (const auto& object : results_->fetchedObjects())
            if (auto recipe = std::dynamic_pointer_cast<FeedRecipeObject>(object))
                result.push_back(recipe);
    return result;
}

void FeedRecipesController::updateFeedTitle()
{
    const auto& selected = section_->selectedItem();
    if (selected)
        if (const auto feed = std::dynamic_pointer_cast<FeedObject>(selected->representedObject))
            if (const auto title = feed->string(QStringLiteral("title"))) {
                setWindowTitle(*title);
                return;
            }
    setWindowTitle(localized::text(QStringLiteral(".Feeds")));
}

void FeedRecipesController::updateRefreshIndicator()
{
    const bool refreshing = FeedRefresher::shared().isRefreshing();
    spinner_->setText(refreshing ? localized::text(QStringLiteral("...")) : QString());
    refresh_->setEnabled(!refreshing);
}

void FeedRecipesController::showRecipe(int row)
{
    const auto all = recipes();
    if (!recipeController || row < 0 || row >= int(all.size()))
        return;
    recipeController->showObject(all[size_t(row)], false);
}

void FeedRecipesController::setSorting(int value)
{
    pantry::Settings::shared().setSorting(value, feedsSortingKey);
    refetch();
}

void FeedRecipesController::confirmDelete(const std::shared_ptr<FeedRecipeObject>& recipe)
{
    QPointer<FeedRecipesController> self(this);
    pantry::Alert::confirmRecipeDelete(this, recipe->title(), [self, recipe](bool confirmed) {
        if (confirmed)
            reportedIfFailed(deleteFeedRecipes({recipe}), self);
    });
}

void FeedRecipesController::contextMenuEvent(QContextMenuEvent* event)
{
    const QPoint inList = list_->viewport()->mapFrom(this, event->pos());
    const int row = list_->row(list_->itemAt(inList));
    const auto all = recipes();
    if (row < 0 || row >= int(all.size()))
        return;
    const auto recipe = all[size_t(row)];
    QMenu menu(this);
    if (const auto link = recipe->link())
        if (const auto url = pantry::String::url(*link))
            menu.addAction(platform::Symbols::icon(QStringLiteral("safari")),
                           localized::text(QStringLiteral("recipe.OpenInBrowser")), this,
                           [url = *url] { openURLInBrowserCheckingEdits(url); });
    menu.addAction(platform::Symbols::icon(QStringLiteral("trash")),
                   localized::withEllipsis(QStringLiteral("feeds.DeleteRecipe")), this,
                   [this, recipe] { confirmDelete(recipe); });
    menu.exec(event->globalPos());
}

} // namespace nimo
