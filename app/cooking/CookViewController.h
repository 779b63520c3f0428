#pragma once

#include "app/cooking/CookViewControllerBase.h"

#include <QPoint>
#include <QPointer>
#include <optional>

namespace pantry {
class Button;
}

namespace nimo {

// The cook page: the steps veiled but the current one, ingredient lines the cook ticks off,
// clicks in the lower or upper half of the steps to go on or back, and, in a narrow cook
// mode, the steps and the ingredients as two pages with a handle that flips between them.
class CookViewController : public CookViewControllerBase, public pantry::TextViewLinkDelegate {
    Q_OBJECT
public:
    // Up to this width the cook mode shows steps and ingredients as two pages.
    static constexpr int narrowWidth = 743;

    explicit CookViewController(std::shared_ptr<CookPage> page, QWidget* parent = nullptr);
    ~CookViewController() override;

    // Two pages (steps, ingredients) shown one at a time.
    bool isNarrow() const { return narrow_; }
    // 0 for the steps, 1 for the ingredients.
    int shownPage() const { return pageX() < 0 ? 1 : 0; }
    pantry::Button* handle() const { return handle_; }
    bool isTicked(int ingredientLine) const;
    void toggleIngredient(int ingredientLine);

    void previousInstruction();
    void nextInstruction();
    // Moves the container so that page 0 (x 0) or page 1 (x below 0) shows; x is reckoned from
    // the left edge, as in a left-to-right layout, where the ingredients lie right of the steps.
    void movePage(int x);
    void flipPage();
    void updateInsets();

    bool textViewShouldBeginLinkTap(pantry::TextView* view, const QPoint& point) override;

protected:
    void viewDidLoad() override;
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    QList<CookOverlay*> makeInstructionOverlays() override;
    QList<CookOverlay*> makeIngredientOverlays() override;

private:
    void relayout();
    void applyFonts();
    void stepTap(const QPoint& inPage);
    void ingredientTap(const QPoint& inIngredients);
    int cookModeWidth() const;
    // The container's x reckoned from the left edge; a right-to-left layout mirrors it. Kept
    // rather than read back, as the container's mirrored place no longer tells once the page
    // has another width.
    int pageX() const { return pageX_; }
    void placeContainer(int x, int width);
    // The handle's chevron points to the page it leads to: back to the steps from the
    // ingredients (a container at x below 0), on to the ingredients from the steps.
    void pointHandle(int x);
    // A press, move and release of the mouse across the pages flips them; true when the
    // event belongs to such a drag.
    bool dragAcross(QObject* watched, QEvent* event);

    pantry::Button* handle_ = nullptr;
    bool narrow_ = false;
    bool panning_ = false;
    bool relayingOut_ = false;
    int pageX_ = 0;
    double horizontalSwipe_ = 0;
    std::optional<QPoint> dragStart_;
    bool dragged_ = false;
};

} // namespace nimo
