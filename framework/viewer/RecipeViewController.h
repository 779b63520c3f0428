#pragma once

#include "framework/ui/SegmentedControl.h"
#include "framework/viewer/RecipeLayer.h"

namespace pantry {

// The recipe screen that other code creates: the recipe layer plus tabs for recipes opened
// through links in recipe text, and every tab remembering its scale and unit conversion.
class RecipeViewController : public RecipeViewController_Recipe, public FullScreenSegmentedControlDelegate {
    Q_OBJECT
public:
    explicit RecipeViewController(QWidget* parent = nullptr);

    FullScreenSegmentedControl* tabs() const { return tabs_; }
    const QList<std::shared_ptr<Recipe>>& tabRecipes() const { return tabRecipes_; }
    // The first tab, or the shown recipe without tabs.
    std::shared_ptr<Recipe> mainRecipe() const;
    // Whether the tab control is placed off screen.
    bool tabsHidden() const { return tabsHidden_; }
    // The control never shows with fewer than two tabs.
    void setTabsHidden(bool hidden, bool animated);
    // Keeps only tabs over library recipes that still exist, and rebuilds the titles.
    void refreshTabs();
    // The bottom distance of the tab control for the screen's bottom inset.
    void updateBottomInset(double bottomSafeInset);
    double decorationConstant() const { return decorationConstant_; }

    void segmentedControlDidChangeSelection(FullScreenSegmentedControl* control) override;
    void segmentedControlButtonActionTriggered(FullScreenSegmentedControl*) override { }
    void setEditingRecipe(bool editing) override;
    void textViewOpenLink(TextView* view, const QString& link) override;

protected:
    void viewDidLoad() override;
    void placeColumns() override;
    void recipeWillChange() override;
    void recipeDidChange() override;
    void recipeDidRefresh() override;

private:
    void rebuildTitles();
    void placeTabs();
    bool contains(const Recipe& recipe) const;
    FullScreenSegmentedControl* tabs_;
    QList<std::shared_ptr<Recipe>> tabRecipes_;
    bool changingTabs_ = false;
    bool tabsHidden_ = true;
    double decorationConstant_ = -22;
};

} // namespace pantry
