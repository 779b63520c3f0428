/*
 * Stacks one section of the recipe screen: a title, a spacer sized in proportion to the title, a
 * top padding, then whatever text view or image strip is added later. updateEditing passes the
 * editable state to the title, the text view and the strip, and ends in updateLabel, which applies
 * whether the title takes room and sizes the spacer. Changes of text or width lead to updateLabel
 * as well, so the title follows its text view without being told.
 */
#include "framework/viewer/LabeledStackView.h"

#include "framework/ui/Color.h"
#include "framework/ui/Font.h"
#include "framework/ui/ImagesView.h"
#include "platform/ui/Mirror.h"

#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QResizeEvent>

namespace pantry {

LabeledStackView::Label::Label(QWidget* parent) : TextView(parent)
{
    collapseWhenEmpty = false;
}

bool LabeledStackView::Label::takesNoRoom() const
{
    if (isCollapsed)
        return true;
    // A QPointer, so a text view that has been deleted reads as null here and the title keeps its
    // room.
    const TextView* view = associatedTextView.data();
    return view && !view->isEditable() && view->collapseWhenEmpty && view->string().trimmed().isEmpty();
}

QSize LabeledStackView::Label::sizeHint() const
{
    return takesNoRoom() ? QSize(0, 0) : TextView::sizeHint();
}

int LabeledStackView::Label::heightForWidth(int width) const
{
    return takesNoRoom() ? 0 : TextView::heightForWidth(width);
}

LabeledStackView::Space::Space(QWidget* parent) : QWidget(parent)
{
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    setFixedHeight(0);
}

void LabeledStackView::Space::setHeight(int height)
{
    // A negative height becomes 0. height_ also feeds sizeHint, so the hint and the fixed height
    // agree.
    height_ = std::max(height, 0);
    setFixedHeight(height_);
}

LabeledStackView::LabeledStackView(const QString& title, bool editorOnly, double spacing, QWidget* parent)
    : StackView(Qt::Vertical, parent),
      label_(new Label),
      labelSpacer_(new QWidget),
      paddingTop_(new Space),
      paddingBottom_(new Space),
      spacing_(spacing)
{
    label_->setTextFont(Font::smallCaps(
        Font::preferredFont(TextStyle::body, FontWeight::medium, UIFontDescriptorSystemDesign::rounded)));
    label_->setTextColor(Color::applicationTint());
    // A heading stands at the side its section reads from, whatever language it is in.
    label_->setTextAlignment(platform::leadingSide(label_));
    label_->setEditable(false);
    label_->setSelectable(false);
    label_->setString(title);
    addArrangedSubview(label_);
    labelSpacer_->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    addArrangedSubview(labelSpacer_);
    addArrangedSubview(paddingTop_);
    // The parameter hides the member, hence this->. It must be set before updateEditing, which
    // reads the member to collapse the title.
    this->editorOnly = editorOnly;
    updateEditing(false);
}

LabeledStackView::~LabeledStackView()
{
    // The text view goes with the section's children and reports its last change on the way.
    if (textView_)
        disconnect(textView_, nullptr, this, nullptr);
}

void LabeledStackView::setImagesView(ImagesView* strip)
{
    imagesView_ = strip;
    addArrangedSubview(strip);
    // A strip added during an edit catches up with the current state here; add does the same for a
    // text view.
    updateEditing(isEditingRecipe_ || alwaysEditable);
}

void LabeledStackView::setEditingRecipe(bool editing)
{
    isEditingRecipe_ = editing;
    updateEditing(editing || alwaysEditable);
}

void LabeledStackView::add(TextView* textView)
{
    if (textView_ && textView_ != textView)
        textView_->deleteLater();
    textView_ = textView;
    addArrangedSubview(textView);
    label_->associatedTextView = textView;
    // A click on the section, its title too, finds the keyboard already in its text view and
    // leaves it there; otherwise the column around would take it first, and the click would
    // move the caret to the start as for a text view not being edited.
    setFocusProxy(textView);
    // The unique connection keeps a view that is added twice from running updateLabel twice per
    // change.
    connect(textView, &QTextEdit::textChanged, this, &LabeledStackView::updateLabel, Qt::UniqueConnection);
    updateEditing(isEditingRecipe_ || alwaysEditable);
}

void LabeledStackView::updateEditing(bool editable)
{
    label_->isCollapsed = editable ? false : editorOnly;
    label_->setTextColor(Color::applicationTint());
    if (textView_) {
        // Has to come before updateLabel: takesNoRoom reads isEditable, and a blank section gets
        // its title back only once its view is editable.
        textView_->setEditable(editable);
        textView_->setSelectable(editable);
    }
    if (imagesView_) {
        imagesView_->setEditing(editable);
        imagesView_->updateUserInteraction();
    }
    updateLabel();
}

void LabeledStackView::updateLabel()
{
    const bool hidden = label_->takesNoRoom();
    label_->setVisible(!hidden);
    // The width can still be 0 before the first layout, so at least 1 is measured. A title 20 high
    // with spacing_ 0.5 gives a spacer of 10; a hidden title gives 0.
    const int labelHeight = hidden ? 0 : label_->heightForWidth(std::max(label_->width(), 1));
    labelSpacer_->setFixedHeight(qRound(labelHeight * spacing_));
    label_->updateGeometry();
}

void LabeledStackView::resizeEvent(QResizeEvent* event)
{
    StackView::resizeEvent(event);
    // updateLabel itself changes heights, so only a new width is answered; reacting to height
    // would answer its own effect.
    if (event->size().width() != event->oldSize().width())
        updateLabel();
}

void LabeledStackView::focusTextView()
{
    if (!isEditingRecipe_ || !textView_ || textView_->isFirstResponder())
        return;
    // Set on both sides of taking the focus, so the caret ends at the start whatever gaining focus
    // does to the selection.
    textView_->setSelectedRange({0, 0});
    textView_->becomeFirstResponder();
    textView_->setSelectedRange({0, 0});
}

void LabeledStackView::mousePressEvent(QMouseEvent* event)
{
    focusTextView();
    StackView::mousePressEvent(event);
}

QRectF BackgroundedStackView::backgroundRect(const QRectF& frame, double leftInset, double rightInset)
{
    // For a frame at 0,0 of 100 by 50 and insets of 5, the outset gives x -10, width 120. setLeft
    // moves only the left edge, to -5, leaving width 115; setWidth then makes it 110, so the right
    // edge is at 105.
    QRectF rect = frame.adjusted(-10, -10, 10, 10);
    rect.setLeft(rect.left() + leftInset);
    rect.setWidth(rect.width() - rightInset);
    return rect;
}

void BackgroundedStackView::paintEvent(QPaintEvent* event)
{
    LabeledStackView::paintEvent(event);
    const TextView* view = textView();
    if (!view)
        return;
    const QMarginsF insets = view->textContainerInset();
    QPainterPath path;
    // geometry() is in the parent's coordinates, so the text view has to be a direct child of this
    // stack. Qt paints children after their parent, which puts the fill behind the text.
    path.addRoundedRect(backgroundRect(view->geometry(), insets.left(), insets.right()), 10, 10);
    QColor fill = Color::applicationTint().resolved(this);
    fill.setAlphaF(0.9f);
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.fillPath(path, fill);
}

} // namespace pantry
