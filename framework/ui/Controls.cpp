#include "framework/ui/Controls.h"

#include "framework/ui/Font.h"
#include "platform/ui/Popover.h"

#include <QFocusEvent>
#include <QFontMetrics>
#include <QPainter>
#include <QVBoxLayout>

namespace pantry {

TextField::TextField(QWidget* parent) : QLineEdit(parent)
{
    setFont(Font::preferredFont(TextStyle::body));
    connect(this, &QLineEdit::textEdited, this, [this] {
        if (delegate)
            delegate->textFieldDidChange(this);
    });
}

void TextField::focusInEvent(QFocusEvent* event)
{
    QLineEdit::focusInEvent(event);
    if (delegate)
        delegate->textFieldDidBecomeFirstResponder(this);
}

void TextField::focusOutEvent(QFocusEvent* event)
{
    QLineEdit::focusOutEvent(event);
    if (delegate)
        delegate->textFieldDidResignFirstResponder(this);
}

Label::Label(QWidget* parent) : QLabel(parent)
{
    setWordWrap(true);
    setFont(Font::preferredFont(TextStyle::body));
    setTextFormat(Qt::PlainText);
}

StackView::StackView(Qt::Orientation orientation, QWidget* parent)
    : QWidget(parent),
      layout_(new QBoxLayout(orientation == Qt::Vertical ? QBoxLayout::TopToBottom : QBoxLayout::LeftToRight, this))
{
    layout_->setContentsMargins(0, 0, 0, 0);
    layout_->setSpacing(0);
}

Qt::Orientation StackView::orientation() const
{
    return layout_->direction() == QBoxLayout::TopToBottom ? Qt::Vertical : Qt::Horizontal;
}

void StackView::setOrientation(Qt::Orientation orientation)
{
    layout_->setDirection(orientation == Qt::Vertical ? QBoxLayout::TopToBottom : QBoxLayout::LeftToRight);
}

void StackView::fillHorizontally()
{
    alignment_ = {};
    for (QWidget* view : arrangedSubviews())
        layout_->setAlignment(view, alignment_);
}

QMargins StackView::padding() const
{
    return layout_->contentsMargins();
}

void StackView::setPadding(const QMargins& padding)
{
    layout_->setContentsMargins(padding);
}

void StackView::setSpacing(int spacing)
{
    layout_->setSpacing(spacing);
}

void StackView::addArrangedSubview(QWidget* view)
{
    layout_->addWidget(view, 0, alignment_);
}

void StackView::insertArrangedSubview(int index, QWidget* view)
{
    layout_->insertWidget(index, view, 0, alignment_);
}

void StackView::removeArrangedSubview(QWidget* view)
{
    layout_->removeWidget(view);
}

QList<QWidget*> StackView::arrangedSubviews() const
{
    QList<QWidget*> views;
    for (int i = 0; i < layout_->count(); ++i) {
        if (QWidget* view = layout_->itemAt(i)->widget())
            views.append(view);
    }
    return views;
}

StackHelperView::StackHelperView(QWidget* parent) : QWidget(parent)
{
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    setFixedHeight(0);
}

void StackHelperView::takeSpareHeight()
{
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Expanding);
    setMaximumHeight(QWIDGETSIZE_MAX);
}

PageControl::PageControl(QWidget* parent) : QWidget(parent)
{
    setAttribute(Qt::WA_TransparentForMouseEvents);
    resize(0, 20);
    hide();
}

void PageControl::setNumberOfPages(int pages)
{
    if (pages == numberOfPages_)
        return;
    numberOfPages_ = qMax(0, pages);
    setVisible(numberOfPages_ >= 2);
    resize(numberOfPages_ * dotSpacing, 20);
    selectedDot_ = -1;
    update();
}

void PageControl::setCurrentPage(int page)
{
    currentPage_ = qMax(0, page);
    selectedDot_ = currentPage_ < numberOfPages_ ? currentPage_ : -1;
    update();
}

QRectF PageControl::dotRect(int index) const
{
    const double side = index == selectedDot_ ? selectedDotSize : dotSize;
    const QPointF centre = dotPosition(index);
    return QRectF(centre.x() - side / 2, centre.y() - side / 2, side, side);
}

double PageControl::dotAlpha(int index) const
{
    return index == selectedDot_ ? 1.0 : 0.85;
}

void PageControl::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    for (int i = 0; i < numberOfPages_; ++i) {
        painter.setOpacity(dotAlpha(i));
        const QRectF dot = dotRect(i);
        // A hairline dark outline keeps white dots visible on light pictures.
        painter.setPen(QPen(QColor(0, 0, 0, 110), 1));
        painter.setBrush(Qt::white);
        painter.drawEllipse(dot);
    }
}

namespace Popup {

QSize preferredSize(const QString& text, int windowWidth)
{
    const int width = qMin(windowWidth - 40, 400);
    const QFont font = Font::preferredFont(TextStyle::body, FontWeight::medium, UIFontDescriptorSystemDesign::rounded);
    const QRect bounds = QFontMetrics(font).boundingRect(QRect(0, 0, width - 40, 100000), Qt::TextWordWrap, text);
    return {bounds.width() + 40, bounds.height() + 40};
}

QWidget* show(QWidget* controller, QWidget* in, const QString& text, std::optional<QRect> sourceRect)
{
    if (!in || !in->window() || !in->isVisible())
        return nullptr;
    Q_UNUSED(controller);
    auto* content = new QWidget;
    auto* layout = new QVBoxLayout(content);
    layout->setContentsMargins(20, 12, 20, 12);
    auto* label = new Label(content);
    label->setAlignment(Qt::AlignCenter);
    label->setFont(Font::preferredFont(TextStyle::body, FontWeight::medium, UIFontDescriptorSystemDesign::rounded));
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, Color::secondarySelectedTintText().resolved(in));
    label->setPalette(palette);
    label->setText(text);
    layout->addWidget(label);
    const QSize size = preferredSize(text, in->window()->width());
    return platform::Popover::showHint(content, in, sourceRect.value_or(QRect()), size,
                                       Color::applicationTint().resolved(in));
}

} // namespace Popup

} // namespace pantry
