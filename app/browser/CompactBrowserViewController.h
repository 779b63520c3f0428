#pragma once

#include "framework/ui/ViewController.h"

#include <QElapsedTimer>
#include <QPointer>
#include <QTimer>

class QGraphicsOpacityEffect;

namespace nimo {

class BrowserViewController;
class RecipeController;

// The compact layout's browser tab: the browser and the recipe found on its page as two pages
// side by side under one bar. A sideways swipe drags both pages and settles on the side it was
// flicked to; the found-recipe button and anything dragged over the page turn to the recipe,
// the left button of the recipe's bar returns to the browser. The bar's two titles, the address
// field and the recipe screen's own bar, slide and fade with the pages.
class CompactBrowserViewController : public pantry::ViewControllerBase {
    Q_OBJECT
public:
    enum class Page { browser, recipe };
    static constexpr int barHeight = 44;

    // Where the bar's titles stand for a browser page at x (in the pager's width).
    struct TitleLayout {
        double browserAlpha = 1;
        double browserX = 0;
        double recipeAlpha = 0;
        double recipeX = 0;
    };
    static TitleLayout titleLayout(double browserPageX, double width);
    // The page a swipe that ends at this horizontal velocity settles on: rightward the browser,
    // leftward the recipe, none the page it started from. The distance plays no part.
    static Page settledPage(Page current, double velocity);

    CompactBrowserViewController(BrowserViewController* browser, RecipeController* recipe, QWidget* parent = nullptr);
    ~CompactBrowserViewController() override;

    // Takes both screens (back) from wherever they are.
    void installPages();
    // Gives both screens back, for the regular layout to place them.
    void detach();
    void showBrowser();
    void showRecipe();
    Page current() const { return current_; }
    bool showsRecipe() const { return current_ == Page::recipe; }

    // A swipe as the pan gesture reports it: translation and velocity in pixels (per second).
    bool panMayBegin() const;
    void panBegan();
    void panChanged(double translation);
    void panEnded(double velocity);
    void panCancelled();
    bool isPanning() const { return panning_; }

    QWidget* browserTitleContainer() const { return browserBar_; }
    QWidget* recipeTitleContainer() const { return recipeBar_; }
    double browserTitleAlpha() const;
    double recipeTitleAlpha() const;
    // The pages' frames: the browser's and the recipe's, in the pager.
    QRect browserFrame() const;
    QRect recipeFrame() const;

protected:
    void viewWillAppear(bool animated) override;
    void resizeEvent(QResizeEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;

private:
    void turnTo(Page page, bool animated);
    // Puts a screen's title view into its half of the bar.
    void borrowTitle(QWidget* title, QWidget* container);
    // Places the pages with the browser page at x, and the titles to match.
    void layoutPages(double browserX);
    double restingX(Page page) const;
    void settle(double targetX);
    void updateBarItems();
    void resignFirstResponders();
    void wheelPan(QWheelEvent* event);

    QPointer<BrowserViewController> browser_;
    QPointer<RecipeController> recipe_;
    Page current_ = Page::browser;
    QWidget* bar_;
    QWidget* browserBar_;
    QWidget* recipeBar_;
    QGraphicsOpacityEffect* browserFade_;
    QGraphicsOpacityEffect* recipeFade_;
    QWidget* pages_;
    QPointer<QWidget> browserTitle_;
    QPointer<QWidget> recipeTitle_;
    double browserX_ = 0;
    double panStartX_ = 0;
    bool panning_ = false;
    double wheelTranslation_ = 0;
    double wheelVelocity_ = 0;
    QElapsedTimer wheelClock_;
    QTimer wheelEnd_;
};

} // namespace nimo
