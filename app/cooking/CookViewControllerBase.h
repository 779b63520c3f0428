#pragma once

#include "app/cooking/CookPage.h"
#include "framework/textviews/TextViewDelegate.h"
#include "framework/ui/ViewController.h"
#include "platform/ui/Animator.h"

#include <QList>
#include <QPointer>
#include <memory>
#include <optional>

namespace pantry {
class ColumnStackView;
class IngredientsTextView;
class Recipe;
class TextView;
class TextViewBase;
} // namespace pantry

namespace nimo {

// A veil over one step or ingredient line: the page's background at an opacity.
class CookOverlay : public QWidget {
    Q_OBJECT
public:
    explicit CookOverlay(QWidget* parent = nullptr);
    double alpha() const { return alpha_; }
    void setAlpha(double alpha);
    // The page's background unless set.
    void setColor(std::optional<QColor> color);
    // Unticked ingredient lines let clicks through to the text; ticked ones take them.
    bool takesTouches() const { return !testAttribute(Qt::WA_TransparentForMouseEvents); }
    void setTakesTouches(bool takes) { setAttribute(Qt::WA_TransparentForMouseEvents, !takes); }

signals:
    void clicked();

protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    double alpha_ = 0;
    std::optional<QColor> color_;
};

// One recipe in cook mode: its steps in a scrolling column on the left, its ingredients in
// one on the right (the other way round in a right-to-left layout), an overlay over every
// step and every ingredient line, and one step current. Links tapped in the texts go to the
// cook mode.
class CookViewControllerBase : public pantry::ViewControllerBase, public pantry::TextViewDelegate {
    Q_OBJECT
public:
    explicit CookViewControllerBase(std::shared_ptr<CookPage> page, QWidget* parent = nullptr);
    ~CookViewControllerBase() override;

    const std::shared_ptr<CookPage>& cookPage() const { return page_; }
    const CookPage& page() const { return *page_; }
    const std::shared_ptr<pantry::Recipe>& recipe() const { return page_->recipe(); }
    int currentInstruction() const { return page_->currentInstruction(); }
    qsizetype instructionCount() const { return page_->instructionParagraphRanges().size(); }

    QWidget* container() const { return container_; }
    pantry::ColumnStackView* ingredientsColumn() const { return ingredientsColumn_; }
    pantry::ColumnStackView* instructionsColumn() const { return instructionsColumn_; }
    pantry::IngredientsTextView* ingredients() const { return ingredients_; }
    pantry::TextView* instructions() const { return instructions_; }
    // Parallel to the ranges of the page; empty until made.
    const QList<CookOverlay*>& instructionOverlays() const { return instructionOverlays_; }
    const QList<CookOverlay*>& ingredientOverlays() const { return ingredientOverlays_; }

    // The ingredients' share of the container's width.
    double columnFraction() const { return fraction_; }
    void setColumnFraction(double fraction);
    // Makes the step current and brings it to the middle of its column; callers pass an
    // existing step.
    void scrollToInstruction(int index);
    // The overlay places, the current step and the veil over the other steps.
    void layoutIngredientsOverlays();
    void layoutInstructionsOverlays();
    // A paragraph of a text view in its column's document, as its overlay covers it.
    static QRectF paragraphRect(const pantry::TextViewBase* view, pantry::NSRange range,
                                const pantry::ColumnStackView* column);

    void textViewOpenLink(pantry::TextView* view, const QString& link) override;

protected:
    void viewDidLoad() override;
    void resizeEvent(QResizeEvent* event) override;
    virtual QList<CookOverlay*> makeInstructionOverlays() { return {}; }
    virtual QList<CookOverlay*> makeIngredientOverlays() { return {}; }
    // Where the columns go inside the container.
    void placeColumns();
    // The visible middle of the instructions column, in its document.
    double instructionsMiddle() const;
    void ensureOverlays();

private:
    // Fades every step but the current one behind its veil, unless a fade there already runs.
    void dimOtherSteps();

    std::shared_ptr<CookPage> page_;
    QWidget* container_;
    pantry::ColumnStackView* ingredientsColumn_ = nullptr;
    pantry::IngredientsTextView* ingredients_ = nullptr;
    pantry::ColumnStackView* instructionsColumn_ = nullptr;
    pantry::TextView* instructions_ = nullptr;
    QList<CookOverlay*> instructionOverlays_;
    QList<CookOverlay*> ingredientOverlays_;
    bool overlaysMade_ = false;
    double fraction_ = 0.382;
    QPointer<platform::Animator> dimming_;
    int dimmedStep_ = -1;
};

} // namespace nimo
