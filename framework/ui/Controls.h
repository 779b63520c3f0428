#pragma once

#include "framework/ui/Color.h"

#include <QBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QWidget>
#include <functional>

namespace pantry {

// What a text field reports besides its text: each is optional.
class TextFieldDelegate {
public:
    virtual ~TextFieldDelegate() = default;
    virtual void textFieldDidChange(QLineEdit* field) { Q_UNUSED(field); }
    virtual void textFieldDidBecomeFirstResponder(QLineEdit* field) { Q_UNUSED(field); }
    virtual void textFieldDidResignFirstResponder(QLineEdit* field) { Q_UNUSED(field); }
};

// A text field that tells its delegate of edits and of gaining and losing focus.
class TextField : public QLineEdit {
    Q_OBJECT
public:
    explicit TextField(QWidget* parent = nullptr);
    TextFieldDelegate* delegate = nullptr;

protected:
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
};

// A label of any number of lines in the body style.
class Label : public QLabel {
    Q_OBJECT
public:
    explicit Label(QWidget* parent = nullptr);
};

// A stack of views along one axis with padding around them.
class StackView : public QWidget {
    Q_OBJECT
public:
    explicit StackView(Qt::Orientation orientation = Qt::Vertical, QWidget* parent = nullptr);

    Qt::Orientation orientation() const;
    void setOrientation(Qt::Orientation orientation);
    // Views take the stack's full width (or height) across the axis.
    void fillHorizontally();
    QMargins padding() const;
    void setPadding(const QMargins& padding);
    void setSpacing(int spacing);
    void addArrangedSubview(QWidget* view);
    void insertArrangedSubview(int index, QWidget* view);
    void removeArrangedSubview(QWidget* view);
    QList<QWidget*> arrangedSubviews() const;
    QBoxLayout* boxLayout() const { return layout_; }

private:
    QBoxLayout* layout_;
    Qt::Alignment alignment_ = {};
};

// An invisible spacer of no height that never stretches, unless it is told to take the height
// its stack has to spare: at a stack's end it then keeps the views before it together at the top.
class StackHelperView : public QWidget {
    Q_OBJECT
public:
    explicit StackHelperView(QWidget* parent = nullptr);
    void takeSpareHeight();
    QSize sizeHint() const override { return {QWidget::sizeHint().width(), 0}; }
};

// Page dots: 20 points per page, the current one larger and opaque; hidden below two pages.
class PageControl : public QWidget {
    Q_OBJECT
public:
    static constexpr int dotSpacing = 20;
    static constexpr int dotSize = 7;
    static constexpr int selectedDotSize = 9;

    explicit PageControl(QWidget* parent = nullptr);

    int numberOfPages() const { return numberOfPages_; }
    void setNumberOfPages(int pages);
    int currentPage() const { return currentPage_; }
    void setCurrentPage(int page);
    std::function<void(int)> didChange;

    // The frame and opacity of a dot.
    QRectF dotRect(int index) const;
    double dotAlpha(int index) const;
    // The first page's dot leads: on the right in a right-to-left layout.
    QPointF dotPosition(int index) const
    {
        return {(isRightToLeft() ? numberOfPages_ - 1 - index : index) * double(dotSpacing) + 10, 10};
    }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    int numberOfPages_ = 0;
    int currentPage_ = 0;
    int selectedDot_ = -1;
};

// A small tinted bubble with a text next to a widget; the user's next press anywhere closes it
// and still does what it would without the bubble.
namespace Popup {
// None when the widget is in no window.
QWidget* show(QWidget* controller, QWidget* in, const QString& text, std::optional<QRect> sourceRect = std::nullopt);
// The popup's size for a text in a window of the given width.
QSize preferredSize(const QString& text, int windowWidth);
} // namespace Popup

} // namespace pantry
