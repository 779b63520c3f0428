#pragma once

#include "framework/textviews/TextView.h"
#include "framework/ui/Controls.h"
#include "framework/ui/ImagesView.h"

#include <QPointer>

namespace pantry {

// One field of the recipe screen under a small-caps title. The title shows while editing, and
// outside editing only for sections that are always editable or not editor-only; it also
// disappears while its text view shows a blank text that collapses when empty.
class LabeledStackView : public StackView {
    Q_OBJECT
public:
    class Label : public TextView {
    public:
        explicit Label(QWidget* parent = nullptr);
        QPointer<TextView> associatedTextView;
        bool isCollapsed = true;
        // Collapsed, or its read-only text view shows nothing and collapses when empty.
        bool takesNoRoom() const;
        QSize sizeHint() const override;
        int heightForWidth(int width) const override;
    };

    // A spacer whose height the owner sets.
    class Space : public QWidget {
    public:
        explicit Space(QWidget* parent = nullptr);
        int height() const { return height_; }
        void setHeight(int height);
        QSize sizeHint() const override { return {0, height_}; }

    private:
        int height_ = 0;
    };

    LabeledStackView(const QString& title, bool editorOnly, double spacing, QWidget* parent = nullptr);
    ~LabeledStackView() override;

    Label* label() const { return label_; }
    Space* paddingTop() const { return paddingTop_; }
    Space* paddingBottom() const { return paddingBottom_; }
    TextView* textView() const { return textView_; }
    ImagesView* imagesView() const { return imagesView_; }
    void setImagesView(ImagesView* strip);

    bool alwaysEditable = false;
    bool editorOnly = true;
    bool isEditingRecipe() const { return isEditingRecipe_; }
    void setEditingRecipe(bool editing);
    // The editing flag alone, as the screen's transition sets it before applying the state.
    void storeEditingRecipe(bool editing) { isEditingRecipe_ = editing; }

    void add(TextView* textView);
    void updateEditing(bool editable);
    // The title's room follows its text view's text.
    void updateLabel();
    // While editing: the caret to the start of the text, unless the view has it already.
    void focusTextView();

protected:
    void mousePressEvent(QMouseEvent* event) override;
    // The title's room was measured at the width of the moment: a new width measures again.
    void resizeEvent(QResizeEvent* event) override;

private:
    Label* label_;
    QWidget* labelSpacer_;
    Space* paddingTop_;
    Space* paddingBottom_;
    double spacing_;
    QPointer<TextView> textView_;
    QPointer<ImagesView> imagesView_;
    bool isEditingRecipe_ = false;
};

// The calendar notes section: a tinted rounded background behind its text view.
class BackgroundedStackView : public LabeledStackView {
    Q_OBJECT
public:
    using LabeledStackView::LabeledStackView;
    // The filled rectangle for a text view frame and its text insets.
    static QRectF backgroundRect(const QRectF& textViewFrame, double leftInset, double rightInset);

protected:
    void paintEvent(QPaintEvent* event) override;
};

} // namespace pantry
