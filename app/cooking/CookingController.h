#pragma once

#include "app/cooking/CookViewController.h"
#include "app/cooking/CookingPages.h"
#include "framework/ui/SegmentedControl.h"
#include "framework/ui/ViewController.h"

#include <QList>
#include <QPointer>
#include <memory>

namespace pantry {
class FullScreenButton;
class Recipe;
} // namespace pantry

namespace nimo {

class RecipeObject;
class TimerListViewController;

// Cook mode: one full-screen window over every recipe being cooked, a page each with its
// steps beside its ingredients. A selector at the bottom switches pages and adds a recipe
// from the library; the close button and Escape end cook mode, the timer button lists the
// running timers; the space bar and the arrow keys step through the steps. Links tapped in
// the steps open web pages, other recipes as pages, and the new-timer sheet for cooking times.
class CookingController : public pantry::ViewControllerBase, public pantry::FullScreenSegmentedControlDelegate {
    Q_OBJECT
public:
    // Up to this width the selector and the timer button belong to the whole width.
    static constexpr int narrowWidth = 743;
    // Below this width the timer list opens without pointing at its button.
    static constexpr int compactWidth = 440;

    explicit CookingController(QWidget* parent = nullptr);
    ~CookingController() override;

    // Made on first use, kept for the life of the program.
    static CookingController& shared();

    // Shows the window over the whole screen (over `presenter`'s screen when given).
    void presentOver(QWidget* presenter);
    bool isPresented() const { return isVisible(); }

    // Opens the recipe as a page, or shows its page when one is open (the texts are then
    // not used): the texts come as the recipe screen shows them, scaled and converted.
    void cook(std::shared_ptr<pantry::Recipe> recipe, const QString& ingredients, const QString& instructions);
    void cook(const std::shared_ptr<RecipeObject>& recipeObject);
    void selectCooking(int index);
    // Ends cook mode; every page goes.
    void close();
    void cmdPrev();
    void cmdNext();
    void cmdTowardsRight();
    void cmdTowardsLeft();

    void presentTimerList();
    void presentNewTimer();
    // Web pages leave the program, recipe links open the recipe as a page (or say it is not
    // in the collection), "timer:<seconds>" opens the new-timer sheet.
    void open(const QString& link);
    void presentRecipeSelector();

    const QList<CookViewController*>& cookings() const { return cookings_; }
    CookViewController* selectedCooking() const { return selected_; }
    pantry::FullScreenSegmentedControl* cookingsSelector() const { return cookingsSelector_; }
    pantry::FullScreenButton* closeButton() const { return closeButton_; }
    pantry::FullScreenButton* timerButton() const { return timerButton_; }
    // The window shown over cook mode (a popover, the picker, the sheet); none otherwise.
    QWidget* presented() const { return presented_ && presented_->isVisible() ? presented_.data() : nullptr; }
    // The width that belongs to the steps: all of a narrow window, 61.8 % of a wide one.
    int instructionsGuideWidth() const;

    void segmentedControlDidChangeSelection(pantry::FullScreenSegmentedControl* control) override;
    void segmentedControlButtonActionTriggered(pantry::FullScreenSegmentedControl* control) override;

protected:
    void viewDidLoad() override;
    void resizeEvent(QResizeEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    void setupKeyCommands();
    void addCooking(CookViewController* page);
    void removeCooking(CookViewController* page);
    void updateSelectorTitles();
    void placeControls();
    void showPresented(QWidget* window);
    // The steps column of the page shown, else the window.
    QWidget* timerAnchor(bool preferWindow) const;

    CookingPages pages_;
    QList<CookViewController*> cookings_;
    QPointer<CookViewController> selected_;
    pantry::FullScreenButton* closeButton_ = nullptr;
    pantry::FullScreenButton* timerButton_ = nullptr;
    pantry::FullScreenSegmentedControl* cookingsSelector_;
    QPointer<QWidget> presented_;
};

} // namespace nimo
