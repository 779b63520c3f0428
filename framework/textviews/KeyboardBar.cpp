/*
 * Lays out and paints a floating row of formatting buttons for one text view, with the button that
 * ends editing at the right end. refresh() throws the command buttons away and builds them from
 * the view's items, and a click hands the action name back to the view. The view is held by a
 * guarded pointer, tested before each use, because the bar belongs to the window and can outlive
 * it. The constructor leaves the bar hidden, so showing it is up to the caller.
 */
#include "framework/textviews/KeyboardBar.h"

#include "framework/textviews/EditingDecisions.h"
#include "framework/textviews/TextViewBase.h"
#include "framework/ui/Button.h"
#include "framework/ui/Color.h"
#include "framework/ui/Font.h"

#include <QHBoxLayout>
#include <QKeySequence>
#include <QPainter>
#include <QPainterPath>

namespace pantry {

namespace {

constexpr int kButtonWidth = 44;

Button* barButton(QWidget* parent)
{
    auto* button = new Button(parent);
    // The edited text keeps the keyboard while the bar is used.
    button->setFocusPolicy(Qt::NoFocus);
    button->setTitleColor(Button::State::normal, Color::text());
    button->setTitleColor(Button::State::highlighted, Color::applicationTint());
    button->setPreferredSymbolConfiguration(
        SymbolConfigurations::with(TextStyle::body, FontWeight::regular, SymbolConfiguration::Scale::medium));
    button->setFont(Font::preferredFont(TextStyle::body));
    button->setFixedSize(kButtonWidth, int(KeyboardBarDecisions::preferredHeight));
    return button;
}

} // namespace

KeyboardBar::KeyboardBar(TextViewBase* textView) : QWidget(textView->window()), textView_(textView)
{
    // Presses on the bar's own background stop here instead of passing on to the window beneath.
    setAttribute(Qt::WA_NoMousePropagation);
    row_ = new QHBoxLayout(this);
    row_->setContentsMargins(6, 0, 6, 0);
    row_->setSpacing(0);
    resign_ = barButton(this);
    // The commands are drawn in the text's colour; the button that ends editing in the tint.
    resign_->setTitleColor(Button::State::normal, Color::applicationTint());
    resign_->setImageName(QStringLiteral("keyboard.chevron.compact.down"));
    resign_->setToolTip(QKeySequence(Qt::Key_Escape).toString(QKeySequence::NativeText));
    connect(resign_, &QAbstractButton::clicked, this, [this] {
        if (textView_)
            textView_->resignFirstResponder();
    });
    row_->addWidget(resign_);
    // The colours are resolved while painting, so a change of appearance needs no more than a
    // repaint.
    connect(&platform::AppearanceState::shared(), &platform::AppearanceState::changed, this,
            qOverload<>(&QWidget::update));
    refresh();
    hide();
}

void KeyboardBar::refresh()
{
    // Deleting a button also takes it out of the row and ends its connections, so only the list is
    // left to clear. If the view is gone, the bar keeps just the button that ends editing.
    qDeleteAll(commands_);
    commands_.clear();
    if (!textView_)
        return;
    int index = 0;
    for (const auto& item : textView_->editBarItems()) {
        Button* button = barButton(this);
        if (!item.symbol.isEmpty())
            button->setImageName(item.symbol);
        else
            button->setText(item.title.trimmed());
        button->setToolTip(TextViewBase::formattingKey(item.action).toString(QKeySequence::NativeText));
        button->setEnabled(textView_->canPerformAction(item.action));
        button->setProperty("action", item.action);
        // The lambda lives as long as the button, beyond this loop, so it captures its own copy of
        // the name and not the item.
        const QString action = item.action;
        connect(button, &QAbstractButton::clicked, this, [this, action] {
            if (textView_)
                textView_->perform(action);
        });
        // Counting up from 0 keeps the view's order and pushes the last button along: three
        // commands take places 0, 1 and 2, and it moves to 3.
        row_->insertWidget(index++, button);
        commands_.append(button);
    }
    adjustSize();
}

QList<Button*> KeyboardBar::commandButtons() const
{
    return commands_;
}

QSize KeyboardBar::sizeHint() const
{
    // One more for the button that ends editing; the 12 is the row's two side margins of 6. Four
    // commands give 5 * 44 + 12 = 232.
    const int buttons = int(commands_.size()) + 1;
    return {buttons * kButtonWidth + 12, int(KeyboardBarDecisions::preferredHeight)};
}

void KeyboardBar::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath shape;
    // The half-pixel inset keeps the outline, which is centred on the path, from being cut off at
    // the widget's edge.
    shape.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 12, 12);
    painter.fillPath(shape, Color::secondarySystemBackground().resolved(this));
    painter.setPen(QPen(Color::separator().resolved(this), 0.5));
    painter.drawPath(shape);
    // A hairline between the commands and the button that ends editing.
    if (!commands_.isEmpty()) {
        const double x = resign_->geometry().left() - 0.5;
        painter.drawLine(QPointF(x, 10), QPointF(x, height() - 10));
    }
}

} // namespace pantry
