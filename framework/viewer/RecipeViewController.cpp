#include "framework/viewer/RecipeViewController.h"

#include "framework/model/Recipe.h"
#include "framework/model/RecipeSaving.h"
#include "framework/services/AppLinks.h"
#include "framework/text/UrlStrings.h"
#include "framework/ui/Alert.h"
#include "framework/ui/Application.h"
#include "framework/ui/Localized.h"
#include "framework/ui/ScrollView.h"
#include "framework/ui/View.h"
#include "platform/log/Categories.h"

#include <QTimer>

namespace pantry {

RecipeViewController::RecipeViewController(QWidget* parent)
    : RecipeViewController_Recipe(parent), tabs_(new FullScreenSegmentedControl(false, this))
{
    tabs_->hide();
}

void RecipeViewController::viewDidLoad()
{
    RecipeViewController_Recipe::viewDidLoad();
    tabs_->delegate = this;
    tabs_->raise();
    updateBottomInset(bottomSafeAreaInset());
}

std::shared_ptr<Recipe> RecipeViewController::mainRecipe() const
{
    return tabRecipes_.isEmpty() ? recipe() : tabRecipes_.first();
}

bool RecipeViewController::contains(const Recipe& recipe) const
{
    return std::any_of(tabRecipes_.begin(), tabRecipes_.end(), [&](const auto& tab) { return *tab == recipe; });
}

void RecipeViewController::updateBottomInset(double bottomSafeInset)
{
    decorationConstant_ = ViewerGeometry::tabsBottomConstant(bottomSafeInset);
    placeTabs();
}

void RecipeViewController::placeTabs()
{
    const QSize hint = tabs_->sizeHint();
    const int width = std::min(hint.width(), this->width() - 44);
    const int y = tabsHidden_ ? height() + 50 : qRound(height() + decorationConstant_ - hint.height());
    tabs_->setGeometry((this->width() - width) / 2, y, std::max(width, 0), hint.height());
    tabs_->setVisible(!tabsHidden_);
    tabs_->raise();
}

void RecipeViewController::placeColumns()
{
    RecipeViewController_Recipe::placeColumns();
    placeTabs();
}

void RecipeViewController::setTabsHidden(bool hidden, bool animated)
{
    QPointer<RecipeViewController> screen(this);
    const auto apply = [screen, hidden, animated] {
        if (!screen)
            return;
        const bool wasHidden = screen->tabsHidden_;
        const int from = screen->tabs_->y();
        screen->tabsHidden_ = hidden || screen->tabRecipes_.size() < 2;
        screen->placeTabs();
        if (!animated || wasHidden == screen->tabsHidden_)
            return;
        // The bar slides in from below the screen's edge and back out.
        FullScreenSegmentedControl* tabs = screen->tabs_;
        const int to = tabs->y();
        tabs->setVisible(true);
        tabs->move(tabs->x(), from);
        View::animate(
            kTransitionSeconds, 1.0,
            [tabs, from, to](double progress) { tabs->move(tabs->x(), qRound(from + (to - from) * progress)); },
            [screen](bool) {
                if (screen)
                    screen->placeTabs();
            },
            tabs);
    };
    if (animated)
        QTimer::singleShot(0, this, apply);
    else
        apply();
}

void RecipeViewController::rebuildTitles()
{
    QStringList titles;
    for (const std::shared_ptr<Recipe>& tab : std::as_const(tabRecipes_)) {
        const QString title = tab->title().value_or(QString());
        titles.append(title.trimmed().isEmpty() ? localized::text(QStringLiteral(".NoTitle"))
                                                : shownTitle(title));
    }
    tabs_->update(titles);
}

void RecipeViewController::refreshTabs()
{
    // Only library recipes stay, and only while the library still has them.
    RecipeStoreReadable* library = Recipe::storeReader();
    QList<std::shared_ptr<Recipe>> kept;
    for (const std::shared_ptr<Recipe>& tab : std::as_const(tabRecipes_)) {
        if (library && tab->store()->isPersistent() && tab->id() && library->existingRecipe(*tab->id()))
            kept.append(tab);
    }
    tabRecipes_ = kept;
    // The titles follow the list at once, so a removed recipe's title never stays.
    rebuildTitles();
    if (tabRecipes_.isEmpty() || !contains(*recipe())) {
        // The shown recipe went away with its tab: show the first remaining one or nothing.
        setRecipe(tabRecipes_.isEmpty() ? nullptr : tabRecipes_.first(), false);
    }
    tabs_->setSelectedIndex(0);
    setTabsHidden(isEditingRecipe(), false);
}

void RecipeViewController::segmentedControlDidChangeSelection(FullScreenSegmentedControl* control)
{
    const int index = control->selectedIndex();
    if (index < 0 || index >= tabRecipes_.size())
        return;
    const std::shared_ptr<Recipe> tab = tabRecipes_[index];
    if (*tab == *recipe())
        return;
    QPointer<RecipeViewController> screen(this);
    QTimer::singleShot(0, this, [screen, tab] {
        if (!screen)
            return;
        screen->setRecipe(tab, false);
        for (ColumnStackView* column : screen->columns())
            column->setShowsScrollIndicator(false);
        QTimer::singleShot(0, screen, [screen] {
            for (ColumnStackView* column : screen->columns())
                column->setShowsScrollIndicator(true);
        });
    });
}

void RecipeViewController::recipeWillChange()
{
    recipe()->setSavedScale(scale());
    const Parser::UnitConverter* converter = conversion();
    // The converters are shared for the program's life; the recipe only points at one.
    recipe()->setSavedConversion(std::shared_ptr<const void>(std::shared_ptr<const void>(), converter));
}

void RecipeViewController::recipeDidChange()
{
    const Recipe& shown = *recipe();
    if (!changingTabs_ && !contains(shown))
        tabRecipes_ = {recipe()};
    if (!contains(shown))
        tabRecipes_.append(recipe());
    rebuildTitles();
    if (tabRecipes_.size() >= 2) {
        const auto found =
            std::find_if(tabRecipes_.begin(), tabRecipes_.end(), [&](const auto& tab) { return *tab == shown; });
        const int index = int(found - tabRecipes_.begin());
        if (index != tabs_->selectedIndex())
            tabs_->select(index, false);
        setTabsHidden(false, true);
    } else {
        tabsHidden_ = true;
        placeTabs();
    }
}

void RecipeViewController::recipeDidRefresh()
{
    const std::shared_ptr<Recipe> main = mainRecipe();
    if (!main->isExisting() && main->store()->isEmpty())
        tabRecipes_ = {recipe()};
}

void RecipeViewController::setEditingRecipe(bool editing)
{
    RecipeViewController_Recipe::setEditingRecipe(editing);
    setTabsHidden(editing, true);
}

void RecipeViewController::textViewOpenLink(TextView*, const QString& link)
{
    if (isViewer)
        return;
    const std::optional<QUrl> url = String::linkUrl(link);
    if (!url)
        return;
    if (link.startsWith(URL::recipePrefix()) || link.startsWith(QLatin1String("recipe:"))) {
        const std::optional<QString> id = URL::recipeId(link);
        RecipeStoreReadable* reader = Recipe::storeReader();
        std::shared_ptr<Recipe> found = id && reader ? reader->existingRecipe(*id) : nullptr;
        if (found) {
            changingTabs_ = true;
            setRecipe(found, false);
            changingTabs_ = false;
        } else {
            Alert::inform(this, localized::text(QStringLiteral("recipe.notFoundInCollection")), QString(),
                          localized::OK());
        }
        return;
    }
    if (link.startsWith(QLatin1String("http:")) || link.startsWith(QLatin1String("https:"))) {
        if (const platform::Result<void> opened = Application::open(*url); !opened)
            qCWarning(lcUi) << "Could not open a link:" << opened.error().message;
    }
}

} // namespace pantry
