#include "framework/viewer/RecipeViewerLayer.h"

#include "framework/model/Settings.h"
#include "framework/textviews/IngredientsTextView.h"
#include "framework/textviews/TextView.h"
#include "framework/ui/Color.h"
#include "framework/ui/Font.h"
#include "framework/ui/Localized.h"
#include "framework/ui/MessageViews.h"
#include "framework/ui/ScrollView.h"
#include "framework/ui/View.h"
#include "framework/viewer/LabeledStackView.h"
#include "framework/viewer/ScaleEntry.h"
#include "platform/ui/Animator.h"
#include "platform/ui/Mirror.h"
#include "platform/ui/Mirror.h"

#include <QClipboard>
#include <QContextMenuEvent>
#include <QGraphicsOpacityEffect>
#include <QGuiApplication>
#include <QLabel>
#include <QMenu>
#include <QScrollBar>
#include <QTimer>

namespace pantry {

namespace {

double bodySize()
{
    const QFont body = Font::preferredFont(TextStyle::body);
    return body.pixelSize() > 0 ? body.pixelSize() : body.pointSizeF();
}

LabeledStackView* section(const char* key, QWidget* parent)
{
    return new LabeledStackView(localized::text(QString::fromLatin1(key)), true, 1, parent);
}

} // namespace

RecipeViewController_Viewer::RecipeViewController_Viewer(QWidget* parent)
    : ViewControllerBase(parent),
      imagesView_(new ImagesView),
      titleView_(new TextView),
      infoView_(new InfoView),
      descriptionView_(new TextView),
      ingredientsView_(new IngredientsTextView),
      instructionsView_(new TextView),
      notesView_(new TextView),
      nutritionView_(new TextView),
      calendarNotes_(new TextView),
      imagesViewStack_(section("recipe.Images", this)),
      titleViewStack_(section("recipe.Title", this)),
      descriptionViewStack_(section("recipe.Description", this)),
      ingredientsViewStack_(section("recipe.Ingredients", this)),
      instructionsViewStack_(section("recipe.Instructions", this)),
      notesViewStack_(section("recipe.Notes", this)),
      nutritionViewStack_(section("recipe.Nutrition", this)),
      calendarNotesViewStack_(new BackgroundedStackView(localized::text(QStringLiteral("plan.Notes")), false, 1, this)),
      notesTopLineView_(newHairline()),
      nutritionTopLineView_(newHairline()),
      notesTopSpacing_(new QWidget(this)),
      nutritionTopSpacing_(new QWidget(this)),
      verticalSeparator_(new QWidget(this)),
      column1_(new ColumnStackView(this)),
      column2_(new ColumnStackView(this)),
      column3_(new ColumnStackView(this))
{
    for (QWidget* orphan : std::initializer_list<QWidget*>{infoView_, notesTopLineView_, nutritionTopLineView_})
        orphan->setParent(this);
    for (QWidget* parked : std::initializer_list<QWidget*>{
             imagesViewStack_, titleViewStack_, descriptionViewStack_, ingredientsViewStack_, instructionsViewStack_,
             notesViewStack_, nutritionViewStack_, calendarNotesViewStack_, infoView_, notesTopLineView_,
             nutritionTopLineView_, notesTopSpacing_, nutritionTopSpacing_})
        parked->hide();
}

RecipeViewController_Viewer::~RecipeViewController_Viewer()
{
    // Before loading, the views belong to no section yet.
    if (!isViewLoaded()) {
        for (QWidget* view :
             std::initializer_list<QWidget*>{imagesView_, titleView_, descriptionView_, ingredientsView_,
                                             instructionsView_, notesView_, nutritionView_, calendarNotes_})
            delete view;
    }
}

LineView* RecipeViewController_Viewer::newHairline() const
{
    auto* line = new LineView(LineView::Orientation::horizontal);
    line->golden = true;
    line->inset = 0;
    line->preferredThickness = 1;
    return line;
}

QList<QWidget*> RecipeViewController_Viewer::allTextViewsOrFields() const
{
    QList<QWidget*> views = {titleView_,        descriptionView_, ingredientsView_,
                             instructionsView_, notesView_,       nutritionView_};
    for (InfoEntry* entry : infoView_->entries())
        views.append(entry->textField());
    return views;
}

void RecipeViewController_Viewer::configureTitleFont()
{
    titleView_->setTextFont(Font::preferredFont(TextStyle::largeTitle, FontWeight::heavy, Font::nimo()));
}

void RecipeViewController_Viewer::updateIngredientTint()
{
    ingredientsView_->setAlwaysTintsAmountsAndUnits(
        Settings::shared().bool_(Settings::dishviewTintIngredientsKey, false));
}

void RecipeViewController_Viewer::viewDidLoad()
{
    ViewControllerBase::viewDidLoad();
    setAutoFillBackground(true);
    setPaletteColor(this, QPalette::Window, Color::background());
    verticalSeparator_->setAutoFillBackground(true);
    setPaletteColor(verticalSeparator_, QPalette::Window,
                    Color::dynamic(QColor::fromRgbF(0, 0, 0, 0.1f), QColor::fromRgbF(1, 1, 1, 0.1f)));
    verticalSeparator_->hide();
    verticalSeparator_->raise();

    Settings::shared().add(this, Settings::appAppearanceFontStyleKey, [this] {
        configureTitleFont();
        updateGeometry();
    });
    configureTitleFont();
    titleView_->setTextColor(Color::text());
    titleView_->setLineHeightMultiple(0.9);
    titleView_->setHasParagraphs(false);
    titleView_->setShowsParagraphNumbers(false);
    titleView_->setMarkdownEnabled(false);
    titleView_->setUsesHyphenation(true);
    titleView_->setPaddingBottom(20);

    descriptionView_->setTextFont(Font::preferredFont(TextStyle::body, FontWeight::medium));
    descriptionView_->setTextColor(Color::text());
    descriptionView_->setTextHeadingColor(Color::text());
    descriptionView_->setLineHeightMultiple(1.5);
    descriptionView_->setHasParagraphs(true);
    descriptionView_->setShowsParagraphNumbers(false);
    descriptionView_->setMarkdownEnabled(false);
    descriptionView_->setMarkdownLinksEnabled(true);
    descriptionView_->minIntrinsicContentSize = QSizeF(0, 20);

    ingredientsView_->setTextFont(Font::preferredFont(TextStyle::body));
    ingredientsView_->setTextColor(Color::secondaryText());
    ingredientsView_->setTextHeadingColor(Color::text());
    ingredientsView_->setHasParagraphs(true);
    ingredientsView_->setShowsParagraphNumbers(false);
    ingredientsView_->setMarkdownEnabled(false);
    ingredientsView_->setAutomaticallyAdjustsKeyboardType(true);

    for (TextView* view : {instructionsView_, notesView_, nutritionView_}) {
        view->setTextFont(Font::preferredFont(TextStyle::body));
        view->setTextColor(Color::secondaryText());
        view->setTextHeadingColor(Color::text());
        view->setHasParagraphs(true);
        view->setShowsParagraphNumbers(view == instructionsView_);
        view->setMarkdownEnabled(true);
    }
    // The texts are the fields of a form: Tab goes on to the next one, as from every other
    // field, and never writes a tab into a recipe.
    for (TextViewBase* view :
         std::initializer_list<TextViewBase*>{titleView_, descriptionView_, ingredientsView_, instructionsView_,
                                              notesView_, nutritionView_, calendarNotes_})
        view->setTabChangesFocus(true);
    instructionsView_->setLineHeightMultiple(1.5);
    notesView_->setTextFont(Font::italic(Font::preferredFont(TextStyle::body)));
    notesView_->setLineHeightMultiple(1.5);
    nutritionView_->setParagraphSpacingMultiple(0.5);
    for (TextView* view :
         {descriptionView_, static_cast<TextView*>(ingredientsView_), instructionsView_, notesView_, nutritionView_})
        view->setPaddingBottom(40);

    if (!isViewer) {
        updateIngredientTint();
        Settings::shared().add(this, Settings::dishviewTintIngredientsKey, [this] { updateIngredientTint(); });
    }

    imagesView_->imagesDelegate = this;
    infoView_->delegate = this;
    for (TextView* view : {titleView_, descriptionView_, static_cast<TextView*>(ingredientsView_), instructionsView_,
                           notesView_, nutritionView_})
        view->delegate = this;
    imagesViewStack_->setImagesView(imagesView_);
    imagesViewStack_->addArrangedSubview(imagesViewStack_->paddingBottom());
    titleViewStack_->add(titleView_);
    descriptionViewStack_->add(descriptionView_);
    ingredientsViewStack_->add(ingredientsView_);
    instructionsViewStack_->add(instructionsView_);
    notesViewStack_->add(notesView_);
    nutritionViewStack_->add(nutritionView_);

    if (hasCalendarNotes) {
        calendarNotes_->setTextFont(Font::preferredFont(TextStyle::body, FontWeight::medium));
        calendarNotes_->setEditableTextColor(Color::selectedTintText());
        calendarNotes_->setTextColor(Color::selectedTintText());
        calendarNotes_->setMarkdownEnabled(false);
        calendarNotes_->setShowsParagraphNumbers(false);
        calendarNotes_->collapseWhenEmpty = false;
        calendarNotes_->setPlaceholder(localized::text(QStringLiteral("recipe.Notes")) +
                                       localized::text(QStringLiteral("...")));
        calendarNotesViewStack_->add(calendarNotes_);
        calendarNotesViewStack_->alwaysEditable = true;
        calendarNotesViewStack_->updateEditing(true);
        calendarNotesViewStack_->addArrangedSubview(calendarNotesViewStack_->paddingBottom());
        calendarNotesViewStack_->paddingBottom()->setHeight(40);
    } else {
        delete calendarNotes_;
        calendarNotes_ = nullptr;
    }

    updateLayout(false);

    connect(infoView_->groceries->button(), &QAbstractButton::clicked, this, [this] { addToGroceries(); });
    connect(infoView_->cook->button(), &QAbstractButton::clicked, this, [this] { presentCooker(); });
    connect(infoView_->ml->button(), &QAbstractButton::clicked, this, [this] { importedUsingML(); });
}

void RecipeViewController_Viewer::share(const QUrl&, QWidget*)
{
}

void RecipeViewController_Viewer::importedUsingML()
{
    Popup::show(this, infoView_->ml, localized::text(QStringLiteral("alert.mlimported.Text")));
}

void RecipeViewController_Viewer::infoViewOpenInBrowser(InfoView*)
{
    openInBrowser();
}

void RecipeViewController_Viewer::infoViewShare(const QUrl& url, QWidget* sender)
{
    share(url, sender);
}

void RecipeViewController_Viewer::clearLayout()
{
    for (ColumnStackView* column : columns()) {
        for (QWidget* view : column->stackView()->arrangedSubviews()) {
            column->stackView()->removeArrangedSubview(view);
            view->hide();
            view->setParent(this);
        }
        column->stackView()->setPadding({});
        column->hide();
        column->setDarken(false);
    }
    for (const QPointer<QWidget>& view : std::as_const(transient_))
        delete view.data();
    transient_.clear();
}

void RecipeViewController_Viewer::appendSpacing(ColumnStackView* column, int height)
{
    auto* space = new QWidget;
    space->setFixedHeight(height);
    transient_.append(space);
    column->stackView()->addArrangedSubview(space);
}

void RecipeViewController_Viewer::buildColumns(Layout layout)
{
    const auto add = [](ColumnStackView* column, QWidget* view) {
        column->stackView()->addArrangedSubview(view);
        view->show();
    };
    // A column's last spacer takes the height its sections leave over, so they lie together
    // from its top however tall the window is.
    const auto spacer = [this, &add](ColumnStackView* column) {
        auto* spacer = new StackHelperView;
        spacer->takeSpareHeight();
        transient_.append(spacer);
        add(column, spacer);
        column->stackView()->boxLayout()->setStretchFactor(spacer, 1);
    };
    const auto hairline = [this, &add](ColumnStackView* column) {
        LineView* line = newHairline();
        transient_.append(line);
        add(column, line);
        appendSpacing(column, 40);
    };
    const auto heading = [this, &add](ColumnStackView* column) {
        add(column, imagesViewStack_);
        add(column, titleViewStack_);
        add(column, infoView_);
        if (hasCalendarNotes)
            add(column, calendarNotesViewStack_);
        add(column, descriptionViewStack_);
    };
    const auto instructions = [this, &add, &spacer](ColumnStackView* column) {
        add(column, instructionsViewStack_);
        add(column, notesTopLineView_);
        add(column, notesTopSpacing_);
        add(column, notesViewStack_);
        add(column, nutritionTopLineView_);
        add(column, nutritionTopSpacing_);
        add(column, nutritionViewStack_);
        spacer(column);
    };
    switch (layout) {
    case Layout::unspecified:
    case Layout::col1:
        heading(column1_);
        hairline(column1_);
        add(column1_, ingredientsViewStack_);
        hairline(column1_);
        instructions(column1_);
        column1_->show();
        break;
    case Layout::col2:
        add(column1_, imagesViewStack_);
        add(column1_, ingredientsViewStack_);
        spacer(column1_);
        column1_->setDarken(true);
        appendSpacing(column2_, qRound(titleOnTopPadding));
        add(column2_, titleViewStack_);
        add(column2_, infoView_);
        if (hasCalendarNotes)
            add(column2_, calendarNotesViewStack_);
        add(column2_, descriptionViewStack_);
        hairline(column2_);
        instructions(column2_);
        column1_->show();
        column2_->show();
        break;
    case Layout::col3:
        heading(column1_);
        spacer(column1_);
        column1_->setDarken(true);
        appendSpacing(column2_, 20);
        instructions(column2_);
        appendSpacing(column3_, 20);
        add(column3_, ingredientsViewStack_);
        spacer(column3_);
        for (ColumnStackView* column : columns())
            column->show();
        break;
    }
    // The title leads the screen: it stands on the layout's leading side whatever its language.
    titleView_->setTextAlignment(overrideTitleAlignment.value_or(platform::leadingSide(titleView_)));
    descriptionView_->setTextAlignment(Qt::AlignLeading);
    orderTabs();
}

void RecipeViewController_Viewer::orderTabs()
{
    QList<QWidget*> fields;
    for (ColumnStackView* column : columns()) {
        for (QWidget* view : column->stackView()->arrangedSubviews()) {
            if (view == infoView_) {
                for (InfoEntry* entry : infoView_->entries()) {
                    // The categories take their typing in a line inside the tokens.
                    QLineEdit* line = entry->lineEdit();
                    fields.append(line ? line : entry->textField());
                }
            } else {
                for (TextViewBase* text : View::allSubviews<TextViewBase>(view))
                    fields.append(text);
            }
        }
    }
    // Only what Tab can reach is ordered: a field out of reach would break the chain.
    fields.removeIf([](const QWidget* field) { return !(field->focusPolicy() & Qt::TabFocus); });
    for (qsizetype i = 1; i < fields.size(); ++i)
        QWidget::setTabOrder(fields[i - 1], fields[i]);
}

void RecipeViewController_Viewer::placeColumns()
{
    const ViewerGeometry::ColumnFrames frames =
        ViewerGeometry::columnFrames(layout_, QSizeF(size()), View::screenScale(this));
    const platform::Mirror mirror(this, rect());
    column1_->setGeometry(mirror(frames.column1.toRect()));
    column2_->setGeometry(mirror(frames.column2.toRect()));
    column3_->setGeometry(mirror(frames.column3.toRect()));
    verticalSeparator_->setGeometry(
        mirror(QRectF(frames.separator.topLeft(), QSizeF(1, frames.separator.height())).toRect()));
    // The separator was raised over the columns when the screen loaded; raised again here it
    // would come over what a screen lays over the viewer, its empty state's placeholder.
    verticalSeparator_->setVisible(layout_ != Layout::col1 && layout_ != Layout::unspecified);
}

void RecipeViewController_Viewer::updateLayout(bool force)
{
    const Layout chosen = ViewerGeometry::chooseLayout(overrideLayout, width(), bodySize());
    if (force || chosen != layout_) {
        for (ColumnStackView* column : columns())
            Scrolling::scrollToTop(column, false);
        layout_ = chosen;
        clearLayout();
        buildColumns(chosen);
        placeColumns();
        if (window()->isVisible()) {
            adjustScrollForImage();
        } else {
            QTimer::singleShot(0, this, [this] { adjustScrollForImage(); });
        }
    } else {
        placeColumns();
    }
    updateSectionAppearance();
}

void RecipeViewController_Viewer::updateSectionAppearance()
{
    const double readingWidth = 35 * bodySize();
    const double margin = ViewerGeometry::sideMargin(layout_, width());
    double largest = 0;
    for (ColumnStackView* column : columns()) {
        if (column->isHidden())
            continue;
        const double inset = ViewerGeometry::horizontalInset(column->width(), readingWidth, margin);
        for (TextViewBase* view : View::allSubviews<TextViewBase>(column->stackView())) {
            view->setHorizontalInset(inset);
            view->updateGeometry();
        }
        for (InfoView* bar : View::allSubviews<InfoView>(column->stackView()))
            bar->setHorizontalInset(inset);
        largest = std::max(largest, inset);
    }
    const auto showsLine = [](TextView* view) { return view->isEditable() || !view->string().trimmed().isEmpty(); };
    const bool notesLine = showsLine(notesView_);
    const bool nutritionLine = showsLine(nutritionView_);
    if (notesTopLineView_->parentWidget() != this) {
        notesTopLineView_->setVisible(notesLine);
        notesTopSpacing_->setFixedHeight(notesLine ? 40 : 0);
        nutritionTopLineView_->setVisible(nutritionLine);
        nutritionTopSpacing_->setFixedHeight(nutritionLine ? 40 : 0);
    }

    const double top = ViewerGeometry::topMargin(largest);
    for (ColumnStackView* column : columns()) {
        if (column->isHidden())
            continue;
        QMargins padding = column->stackView()->padding();
        const QList<ImagesView*> strips = View::allSubviews<ImagesView>(column->stackView());
        if (strips.isEmpty()) {
            padding.setTop(qRound(top));
        } else {
            ImagesView* strip = strips.first();
            padding.setTop(strip->isEditing() ? 20 : 0);
            double bottom = 0;
            const QList<TextViewBase*> texts = View::allSubviews<TextViewBase>(column->stackView());
            const double firstInset = texts.isEmpty() ? 0 : texts.first()->horizontalInset();
            if (!strip->images().isEmpty() || strip->isEditing()) {
                strip->show();
                bottom = firstInset;
            } else {
                strip->hide();
                padding.setTop(qRound(std::max(0.618 * largest, titleOnTopPadding + 40)));
            }
            imagesViewStack_->paddingBottom()->setHeight(qRound(std::min(bottom, 40.0)));
        }
        padding.setBottom(20);
        column->stackView()->setPadding(padding);
    }
}

double RecipeViewController_Viewer::imageHeight(const QWidget* view) const
{
    const auto* imageView = dynamic_cast<const ImagesViewBase::ImageView*>(view);
    if (!imageView)
        return 0;
    return ViewerGeometry::imageHeight(imagesView_->shownWidth(), QSizeF(imageView->naturalSize()));
}

void RecipeViewController_Viewer::adjustScrollForImage()
{
    if (layout_ != Layout::col1)
        return;
    if (imagesView_->images().isEmpty()) {
        Scrolling::scrollToTop(column1_, false);
        return;
    }
    // The column may still have the height of the recipe shown before, and a range too short
    // to reach the picture's edge.
    column1_->layoutNow();
    const QList<ImagesViewBase::ImageView*>& views = imagesView_->container()->imageViews;
    const double image = views.isEmpty() ? 0 : imageHeight(views.first());
    const double visible = column1_->viewport()->height();
    const double content = column1_->widget() ? column1_->widget()->height() : 0;
    if (const std::optional<double> offset = ViewerGeometry::offsetForImage(image, visible, content, visible, 0, 0))
        column1_->verticalScrollBar()->setValue(qRound(*offset));
}

// The screen as it was fades out over the screen as it now is: the desktop's nearest to a
// layout that springs into its new place.
void RecipeViewController_Viewer::animate(const std::function<void()>& changes)
{
    if (!isVisible() || !platform::Animator::animationsEnabled()) {
        changes();
        update();
        return;
    }
    auto* before = new QLabel(this);
    before->setObjectName(QStringLiteral("transition"));
    before->setPixmap(grab());
    before->setGeometry(rect());
    before->setAttribute(Qt::WA_TransparentForMouseEvents);
    changes();
    auto* fade = new QGraphicsOpacityEffect(before);
    before->setGraphicsEffect(fade);
    before->show();
    before->raise();
    View::animate(
        kTransitionSeconds, 1.0, [fade](double progress) { fade->setOpacity(1 - progress); },
        [before](bool) { before->deleteLater(); }, before);
    update();
}

TextView* RecipeViewController_Viewer::readTextAt(const QPoint& point) const
{
    const QList<TextView*> texts = {titleView_,        descriptionView_, ingredientsView_,
                                    instructionsView_, notesView_,       nutritionView_};
    for (QWidget* view = childAt(point); view && view != this; view = view->parentWidget()) {
        auto* text = qobject_cast<TextView*>(view);
        if (text && texts.contains(text))
            return text->isEditable() || text->string().trimmed().isEmpty() ? nullptr : text;
    }
    return nullptr;
}

void RecipeViewController_Viewer::contextMenuEvent(QContextMenuEvent* event)
{
    TextView* text = readTextAt(event->pos());
    if (!text) {
        event->ignore();
        return;
    }
    auto* menu = new QMenu(this);
    menu->setAttribute(Qt::WA_DeleteOnClose);
    // Worded as the menu of a text being edited words it.
    menu->addAction(QCoreApplication::translate("QWidgetTextControl", "&Copy"), this,
                    [copied = text->string()] { QGuiApplication::clipboard()->setText(copied); });
    menu->popup(event->globalPos());
    event->accept();
}

void RecipeViewController_Viewer::viewWillAppear(bool animated)
{
    ViewControllerBase::viewWillAppear(animated);
    if (firstAppear_) {
        firstAppear_ = false;
        QTimer::singleShot(0, this, [this] { adjustScrollForImage(); });
    }
}

void RecipeViewController_Viewer::resizeEvent(QResizeEvent* event)
{
    ViewControllerBase::resizeEvent(event);
    if (isViewLoaded())
        updateLayout(false);
}

} // namespace pantry
