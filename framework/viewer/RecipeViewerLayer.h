#pragma once

#include "framework/textviews/TextViewDelegate.h"
#include "framework/ui/Controls.h"
#include "framework/ui/ImagesView.h"
#include "framework/ui/ViewController.h"
#include "framework/viewer/InfoView.h"
#include "framework/viewer/ViewerGeometry.h"

#include <QPointer>

#include <optional>

namespace pantry {

class ColumnStackView;
class IngredientsTextView;
class LabeledStackView;
class BackgroundedStackView;
class LineView;
class RecipeViewController_Viewer;
class TextView;

// Told when the recipe screen saved its recipe.
class RecipeViewControllerDelegate {
public:
    virtual ~RecipeViewControllerDelegate() = default;
    virtual void recipeDidSave(RecipeViewController_Viewer* controller) { Q_UNUSED(controller); }
};

// The bottom layer of the recipe screen: the views of one recipe in labelled sections,
// distributed over one, two or three columns by the width of the screen in lines of body
// text, with the text kept at a readable measure.
class RecipeViewController_Viewer : public ViewControllerBase,
                                    public TextViewDelegate,
                                    public InfoViewDelegate,
                                    public ImagesViewDelegate,
                                    public TextFieldDelegate {
    Q_OBJECT
public:
    using Layout = ViewerGeometry::Layout;

    explicit RecipeViewController_Viewer(QWidget* parent = nullptr);
    ~RecipeViewController_Viewer() override;

    RecipeViewControllerDelegate* delegate = nullptr;
    bool isViewer = false;
    bool canCreateRecipes = true;
    bool isAttachedToBrowser = false;
    // Must be set before the view loads.
    bool hasCalendarNotes = false;
    std::optional<Layout> overrideLayout;
    std::optional<Qt::Alignment> overrideTitleAlignment;
    double titleOnTopPadding = 40;

    ImagesView* imagesView() const { return imagesView_; }
    TextView* titleView() const { return titleView_; }
    InfoView* infoView() const { return infoView_; }
    TextView* descriptionView() const { return descriptionView_; }
    IngredientsTextView* ingredientsView() const { return ingredientsView_; }
    TextView* instructionsView() const { return instructionsView_; }
    TextView* notesView() const { return notesView_; }
    TextView* nutritionView() const { return nutritionView_; }
    TextView* calendarNotes() const { return calendarNotes_; }
    LabeledStackView* imagesViewStack() const { return imagesViewStack_; }
    LabeledStackView* titleViewStack() const { return titleViewStack_; }
    LabeledStackView* descriptionViewStack() const { return descriptionViewStack_; }
    LabeledStackView* ingredientsViewStack() const { return ingredientsViewStack_; }
    LabeledStackView* instructionsViewStack() const { return instructionsViewStack_; }
    LabeledStackView* notesViewStack() const { return notesViewStack_; }
    LabeledStackView* nutritionViewStack() const { return nutritionViewStack_; }
    BackgroundedStackView* calendarNotesViewStack() const { return calendarNotesViewStack_; }
    LineView* notesTopLineView() const { return notesTopLineView_; }
    LineView* nutritionTopLineView() const { return nutritionTopLineView_; }
    QWidget* verticalSeparator() const { return verticalSeparator_; }
    ColumnStackView* column1() const { return column1_; }
    ColumnStackView* column2() const { return column2_; }
    ColumnStackView* column3() const { return column3_; }
    QList<ColumnStackView*> columns() const { return {column1_, column2_, column3_}; }

    Layout layout() const { return layout_; }
    virtual bool hasEditingChanges() const { return hasEditingChanges_; }
    virtual void setHasEditingChanges(bool value) { hasEditingChanges_ = value; }
    virtual bool isEmpty() const { return false; }
    // The six text views, then every info-bar entry's field.
    QList<QWidget*> allTextViewsOrFields() const;

    // Hooks for the app's recipe screen.
    virtual void share(const QUrl& url, QWidget* sender);
    virtual void presentCooker() { }
    virtual void addToGroceries() { }
    virtual void openInBrowser() { }
    void importedUsingML();

    void clearLayout();
    void updateLayout(bool force);
    void adjustScrollForImage();
    // Runs the changes and redraws the screen, fading from how it looked before.
    void animate(const std::function<void()>& changes);
    // Short, as a switch between two states of one screen is.
    static constexpr double kTransitionSeconds = 0.3;

    // How high the strip shows a picture view at the first column's width.
    double imageHeight(const QWidget* imageView) const;

    void infoViewOpenInBrowser(InfoView* view) override;
    void infoViewShare(const QUrl& url, QWidget* sender) override;

protected:
    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    void resizeEvent(QResizeEvent* event) override;
    // Over a text being read: Copy, which takes the whole text, as none of it can be selected.
    void contextMenuEvent(QContextMenuEvent* event) override;
    // Where the columns and the separator go for the current layout.
    virtual void placeColumns();
    void configureTitleFont();
    void updateIngredientTint();
    // Tab goes through the fields that take it in the order they are read: down each column,
    // then the next.
    void orderTabs();

private:
    void updateSectionAppearance();
    void buildColumns(Layout layout);
    void appendSpacing(ColumnStackView* column, int height);
    LineView* newHairline() const;
    // The recipe's text under the point, when it is read and holds text.
    TextView* readTextAt(const QPoint& point) const;

    ImagesView* imagesView_;
    TextView* titleView_;
    InfoView* infoView_;
    TextView* descriptionView_;
    IngredientsTextView* ingredientsView_;
    TextView* instructionsView_;
    TextView* notesView_;
    TextView* nutritionView_;
    TextView* calendarNotes_;
    LabeledStackView* imagesViewStack_;
    LabeledStackView* titleViewStack_;
    LabeledStackView* descriptionViewStack_;
    LabeledStackView* ingredientsViewStack_;
    LabeledStackView* instructionsViewStack_;
    LabeledStackView* notesViewStack_;
    LabeledStackView* nutritionViewStack_;
    BackgroundedStackView* calendarNotesViewStack_;
    LineView* notesTopLineView_;
    LineView* nutritionTopLineView_;
    QWidget* notesTopSpacing_;
    QWidget* nutritionTopSpacing_;
    QWidget* verticalSeparator_;
    ColumnStackView* column1_;
    ColumnStackView* column2_;
    ColumnStackView* column3_;
    QList<QPointer<QWidget>> transient_;
    Layout layout_ = Layout::unspecified;
    bool hasEditingChanges_ = false;
    bool firstAppear_ = true;
    std::shared_ptr<int> alive_ = std::make_shared<int>(0);
};

} // namespace pantry
