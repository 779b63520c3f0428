/*
 * Switches the recipe screen between reading and editing. setEditingRecipe stores the mode and, on
 * a real change, transition measures the images and then updates sections, info bar, dimming,
 * layout, tab order and scroll position in one animated block. Focus callbacks keep current_ up to
 * date, and updateEditorDisplay derives the opacities from it. Undo histories are cleared before
 * an edit starts and after it ends.
 */
#include "framework/viewer/RecipeEditorLayer.h"

#include "framework/text/UrlStrings.h"
#include "framework/textviews/TextView.h"
#include "framework/ui/Application.h"
#include "framework/ui/ScrollView.h"
#include "framework/ui/View.h"
#include "framework/viewer/LabeledStackView.h"
#include "platform/log/Categories.h"

#include <QGraphicsOpacityEffect>
#include <QScrollBar>
#include <QShortcut>
#include <QUndoStack>

namespace pantry {

namespace {

void setAlpha(QWidget* view, double alpha)
{
    // Full opacity removes the effect instead of setting it to 1, so the view paints directly
    // again. setGraphicsEffect deletes the effect it replaces.
    if (alpha >= 1) {
        view->setGraphicsEffect(nullptr);
        return;
    }
    auto* effect = qobject_cast<QGraphicsOpacityEffect*>(view->graphicsEffect());
    if (!effect) {
        effect = new QGraphicsOpacityEffect(view);
        view->setGraphicsEffect(effect);
    }
    effect->setOpacity(alpha);
}

} // namespace

double RecipeViewController_Editor::alpha(const QWidget* view)
{
    const auto* effect = qobject_cast<const QGraphicsOpacityEffect*>(view->graphicsEffect());
    // No opacity effect means fully opaque, matching how setAlpha leaves a view at 1.
    return effect ? effect->opacity() : 1.0;
}

void RecipeViewController_Editor::viewDidLoad()
{
    RecipeViewController_Viewer::viewDidLoad();
    // Picture changes are steps of the screen's own history; a text being typed into takes
    // these keys first for its own.
    auto* pictureSteps = new QUndoStack(this);
    imagesView()->setUndoStack(pictureSteps);
    const auto onKey = [this](QKeySequence::StandardKey key, void (QUndoStack::*step)()) {
        auto* shortcut = new QShortcut(key, this);
        // The keys work only while the focus is on this screen or inside it.
        shortcut->setContext(Qt::WidgetWithChildrenShortcut);
        connect(shortcut, &QShortcut::activated, this, [this, step] {
            if (editing_)
                (imagesView()->undoStack()->*step)();
        });
    };
    onKey(QKeySequence::Undo, &QUndoStack::undo);
    onKey(QKeySequence::Redo, &QUndoStack::redo);
    // editing_ is already false, so the base method starts no transition. The call is virtual,
    // though, and in RecipeViewController_Recipe it fills the views through refresh.
    setEditingRecipe(false);
}

void RecipeViewController_Editor::setEditingRecipe(bool editing)
{
    const bool old = editing_;
    // Stored before the transition, because updateEditorDisplay and adjustScrollForEdit read
    // editing_ for the new mode.
    editing_ = editing;
    if (old != editing)
        transition(editing);
}

double RecipeViewController_Editor::shownImageHeight() const
{
    const ImagesViewBase::ImageContainer* container = imagesView()->container();
    if (!container || container->isEditing || container->imageViews.isEmpty())
        return 0;
    const ImagesViewBase::ImageView* current = container->currentImageView();
    // The current image counts only if it is still among the container's views; otherwise the
    // first one stands in.
    return imageHeight(current && container->imageViews.contains(current) ? current : container->imageViews.first());
}

bool RecipeViewController_Editor::imagesVisible() const
{
    // mapTo needs an ancestor as its target, so a strip placed outside the column is answered
    // before the mapping.
    if (!column1()->isAncestorOf(imagesViewStack()))
        return false;
    const QRect strip(imagesViewStack()->mapTo(column1(), QPoint(0, 0)), imagesViewStack()->size());
    // A strip scrolled wholly out of the column does not intersect its rectangle and counts as not
    // visible.
    return imagesViewStack()->isVisible() && strip.intersects(column1()->rect());
}

void RecipeViewController_Editor::transition(bool editing)
{
    setHasEditingChanges(false);
    // Measured before the block changes the layout: shownImageHeight gives 0 once the container is
    // editing. On the way out the strip is taken to have had its editing height.
    const double previous = editing ? shownImageHeight() : editingImagesHeight;
    const bool visible = imagesVisible();
    QPointer<RecipeViewController_Editor> screen(this);
    animate([screen, editing, previous, visible] {
        // The block holds only a QPointer, so it does nothing if the screen is gone by the time it
        // runs.
        if (!screen)
            return;
        for (LabeledStackView* section : View::allSubviews<LabeledStackView>(screen)) {
            section->storeEditingRecipe(editing);
            section->updateEditing(editing || section->alwaysEditable);
        }
        screen->infoView()->setEditing(editing);
        screen->updateEditorDisplay();
        screen->updateLayout(false);
        screen->orderTabs();
        // Last, because a scroll bar clamps its value to its range, and the range depends on the
        // layout just updated.
        screen->adjustScrollForEdit(previous, visible);
    });
}

void RecipeViewController_Editor::adjustScrollForEdit(double previousImagesHeight, bool imagesVisible)
{
    // This is the visibility from before the change, not a call to the method of the same name.
    if (imagesVisible) {
        if (editing_)
            Scrolling::scrollToTop(column1(), false);
        else
            adjustScrollForImage();
        return;
    }
    const double limit = editing_ ? 50 : 0;
    // The new height of the strip. Entering an edit from a 300 high image passes 165 as new, 300
    // as previous and a limit of 50; leaving it again passes 300, 165 and 0.
    double height = editingImagesHeight;
    if (!editing_) {
        const QList<ImagesViewBase::ImageView*>& views = imagesView()->container()->imageViews;
        height = views.isEmpty() ? 0 : imageHeight(views.first());
    }
    QScrollBar* bar = column1()->verticalScrollBar();
    bar->setValue(qRound(ViewerGeometry::offsetAfterEdit(bar->value(), height, previousImagesHeight, limit)));
}

void RecipeViewController_Editor::setCurrentEditingTextViewOrField(QWidget* view)
{
    current_ = view;
    updateEditorDisplay();
}

void RecipeViewController_Editor::updateEditorDisplay()
{
    // Nothing is dimmed while no field is current, so an edit starts with every field bright.
    const bool dims = editing_ && current_;
    for (QWidget* view : allTextViewsOrFields())
        setAlpha(view, dims ? 0.5 : 1.0);
    if (dims)
        setAlpha(current_, 1.0);
    // The cast gives null when no field is current or the current one is not a TextView, so
    // overrides must accept null.
    validateFormatEditor(qobject_cast<TextView*>(current_.data()));
}

void RecipeViewController_Editor::resetUndo()
{
    for (TextViewBase* view : View::allSubviews<TextViewBase>(this))
        view->resetUndo();
    for (ImagesView* strip : View::allSubviews<ImagesView>(this)) {
        if (QUndoStack* stack = strip->undoStack())
            stack->clear();
    }
    // Setting a line edit's text is what clears its history.
    for (QLineEdit* field : View::allSubviews<QLineEdit>(this)) {
        // setText also moves the cursor to the end, so fields without a history are left alone.
        // The blocker keeps listeners from taking the rewrite for an edit.
        if (field->isUndoAvailable() || field->isRedoAvailable()) {
            const QSignalBlocker blocker(field);
            field->setText(field->text());
        }
    }
}

void RecipeViewController_Editor::add()
{
    resetUndo();
    setEditingRecipe(true);
}

void RecipeViewController_Editor::cancel()
{
    setEditingRecipe(false);
    resetUndo();
}

void RecipeViewController_Editor::save()
{
    setEditingRecipe(false);
    resetUndo();
}

void RecipeViewController_Editor::textViewOpenLink(TextView*, const QString& link)
{
    const std::optional<QUrl> url = String::linkUrl(link);
    if (!url)
        return;
    // Links of other kinds are ignored without a message, even when linkUrl accepts them.
    if (link.startsWith(QLatin1String("http:")) || link.startsWith(QLatin1String("https:"))) {
        if (const platform::Result<void> opened = Application::open(*url); !opened)
            qCWarning(lcUi) << "Could not open a link:" << opened.error().message;
    }
}

void RecipeViewController_Editor::becameCurrent(QWidget* view)
{
    current_ = view;
    updateEditorDisplay();
}

void RecipeViewController_Editor::resigned(QWidget* view)
{
    // If the next field has already reported the focus, a late report from the old one must not
    // clear it.
    if (current_ && current_ == view) {
        current_ = nullptr;
        updateEditorDisplay();
    }
}

void RecipeViewController_Editor::textViewDidBecomeFirstResponder(TextViewBase* view)
{
    becameCurrent(view);
}

void RecipeViewController_Editor::textViewDidResignFirstResponder(TextViewBase* view)
{
    resigned(view);
}

// The info bar hands on its fields; the dimming works on the entry's field widget.
void RecipeViewController_Editor::textFieldDidBecomeFirstResponder(QLineEdit* field)
{
    for (InfoEntry* entry : infoView()->entries()) {
        if (entry->lineEdit() == field)
            return becameCurrent(entry->textField());
    }
    becameCurrent(field);
}

void RecipeViewController_Editor::textFieldDidResignFirstResponder(QLineEdit* field)
{
    // The same mapping as on gaining focus. Without it current_ would hold the entry's field
    // widget, the comparison in resigned would fail and the dimming would stay.
    for (InfoEntry* entry : infoView()->entries()) {
        if (entry->lineEdit() == field)
            return resigned(entry->textField());
    }
    resigned(field);
}

void RecipeViewController_Editor::textViewDidChange(TextViewBase* view)
{
    // Text set while reading, as by a refresh, must not be written back or marked as a change.
    if (!editing_)
        return;
    if (auto* textView = qobject_cast<TextView*>(view))
        textDidChange(textView);
}

} // namespace pantry
