#include "framework/ui/SegmentedControl.h"

#include "platform/ui/Animator.h"
#include "platform/ui/Traits.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>

namespace pantry {

FullScreenSegmentedControl::Separator::Separator(QWidget* parent) : QWidget(parent)
{
    setFixedSize(1, 10);
}

void FullScreenSegmentedControl::Separator::paintEvent(QPaintEvent*)
{
    if (property("shown").isValid() && !property("shown").toBool())
        return;
    QPainter painter(this);
    painter.fillRect(rect(), Color::quaternaryText().resolved(this));
}

FullScreenSegmentedControl::FullScreenSegmentedControl(bool showsAddButton, QWidget* parent)
    : QWidget(parent), showsAddButton_(showsAddButton), stack_(new QWidget(this))
{
    setFixedHeight(height_);
    resize(100, height_);
    auto* row = new QHBoxLayout(stack_);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(8);
    if (showsAddButton) {
        addButton_ = new Button(this);
        addButton_->setImageName(QStringLiteral("plus"));
        addButton_->setPreferredSymbolConfiguration({10, FontWeight::heavy, SymbolConfiguration::Scale::large});
        addButton_->setTitleColor(Button::State::normal, Color::secondaryText());
        addButton_->setTitleColor(Button::State::highlighted, Color::text());
        connect(addButton_, &QAbstractButton::clicked, this, [this] {
            if (delegate)
                delegate->segmentedControlButtonActionTriggered(this);
        });
    }
    connect(&platform::AppearanceState::shared(), &platform::AppearanceState::changed, this,
            qOverload<>(&QWidget::update));
}

QSize FullScreenSegmentedControl::sizeHint() const
{
    return QSize(stack_->sizeHint().width() + 20 + (showsAddButton_ ? 36 : 0), height_);
}

void FullScreenSegmentedControl::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    const int right = showsAddButton_ ? 46 : 10;
    stack_->setGeometry(10, 0, qMax(0, width() - 10 - right), height_);
    if (addButton_)
        addButton_->setGeometry(width() - 53, 0, 53, height_);
    stack_->layout()->activate();
    selectionRect_ = targetSelectionRect();
}

void FullScreenSegmentedControl::setSelectedIndex(int index)
{
    const int old = selectedIndex_;
    selectedIndex_ = index;
    if (old != index && delegate)
        delegate->segmentedControlDidChangeSelection(this);
}

void FullScreenSegmentedControl::update(const QStringList& titles)
{
    auto* row = static_cast<QHBoxLayout*>(stack_->layout());
    for (Separator* separator : separators_)
        separator->deleteLater();
    for (Button* button : buttons_)
        button->deleteLater();
    while (QLayoutItem* item = row->takeAt(0))
        delete item;
    separators_.clear();
    buttons_.clear();
    for (int i = 0; i < titles.size(); ++i) {
        auto* button = new Button(stack_);
        button->setText(titles[i]);
        button->setFont(Font::systemFont(13, FontWeight::medium, UIFontDescriptorSystemDesign::rounded));
        button->setTitleColor(Button::State::normal, Color::secondaryText());
        button->setTitleColor(Button::State::selected, Color::text());
        button->setTitleColor(Button::State::highlighted, Color::text());
        button->setCheckable(true);
        button->setFixedHeight(height_);
        button->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        QPointer<FullScreenSegmentedControl> guard(this);
        connect(button, &QAbstractButton::clicked, this, [guard, i] {
            if (guard)
                guard->select(i, true);
        });
        row->addWidget(button, qMax(1, int(titles[i].size())));
        buttons_.append(button);
        if (i + 1 < titles.size() || showsAddButton_) {
            auto* separator = new Separator(stack_);
            row->addWidget(separator, 0, Qt::AlignVCenter);
            separators_.append(separator);
        }
    }
    // Shown now, not on the next turn as a layout shows what it gets: the size the control
    // asks for counts only the segments that show, and its owner places it right after this.
    for (Button* button : buttons_)
        button->show();
    for (Separator* separator : separators_)
        separator->show();
    stack_->layout()->activate();
    if (!titles.isEmpty() && selectedIndex_ < 0) {
        selectedIndex_ = 0;
        if (delegate)
            delegate->segmentedControlDidChangeSelection(this);
        updateSelectedBackground(false);
        return;
    }
    if (selectedIndex_ < titles.size())
        updateSelectedBackground(false);
    else
        for (Button* button : buttons_)
            button->setChecked(false);
}

void FullScreenSegmentedControl::select(int index, bool animated)
{
    if (index < 0 || index >= buttons_.size())
        return;
    setSelectedIndex(index);
    updateSelectedBackground(animated);
}

QList<bool> FullScreenSegmentedControl::separatorVisibility(int separatorCount, int selectedIndex)
{
    QList<bool> visible(separatorCount, true);
    if (selectedIndex - 1 >= 0 && selectedIndex - 1 < separatorCount)
        visible[selectedIndex - 1] = false;
    if (selectedIndex >= 0 && selectedIndex < separatorCount)
        visible[selectedIndex] = false;
    return visible;
}

void FullScreenSegmentedControl::updateSeparators()
{
    const QList<bool> visible = separatorVisibility(int(separators_.size()), selectedIndex_);
    for (int i = 0; i < separators_.size(); ++i) {
        // Hidden separators keep their place so the segments do not shift.
        separators_[i]->setProperty("shown", visible[i]);
        separators_[i]->update();
    }
    QWidget::update();
}

QRectF FullScreenSegmentedControl::targetSelectionRect() const
{
    if (selectedIndex_ < 0 || selectedIndex_ >= buttons_.size())
        return {};
    const QRect button = buttons_[selectedIndex_]->geometry().translated(stack_->pos());
    return QRectF(button.left() - 10, 0, button.width() + 20, height_);
}

void FullScreenSegmentedControl::updateSelectedBackground(bool animated)
{
    for (Button* button : buttons_)
        button->setChecked(false);
    if (selectedIndex_ < 0)
        return;
    if (selectedIndex_ < buttons_.size())
        buttons_[selectedIndex_]->setChecked(true);
    stack_->layout()->activate();
    const QRectF from = selectionRect_;
    const QRectF to = targetSelectionRect();
    if (moving_)
        moving_->finish();
    if (!animated || from.isNull()) {
        selectionRect_ = to;
        updateSeparators();
        return;
    }
    auto* animator = new platform::Animator(0.3, 1.0, this);
    animator->addAnimations([this, from, to](double p) {
        selectionRect_ = QRectF(from.left() + (to.left() - from.left()) * p, 0,
                                from.width() + (to.width() - from.width()) * p, height_);
        QWidget::update();
    });
    animator->addCompletion([this](bool) { updateSeparators(); });
    moving_ = animator;
    animator->start();
}

void FullScreenSegmentedControl::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const Traits traits = platform::AppearanceState::shared().traits(this);
    const bool dark = traits.dark;
    // The shadow, then a translucent fill in place of the blurred background.
    const QRectF body = QRectF(rect()).adjusted(1, 0.5, -1, -1.5);
    for (int i = dark ? 5 : 2; i > 0; --i) {
        QColor shade(0, 0, 0, dark ? 10 : 8);
        painter.setPen(Qt::NoPen);
        painter.setBrush(shade);
        painter.drawRoundedRect(body.translated(0, 1).adjusted(-i * 0.5, -i * 0.5, i * 0.5, i * 0.5), 12 + i * 0.5,
                                12 + i * 0.5);
    }
    QColor fill = Color::secondaryBackground().resolve(traits);
    fill.setAlphaF(0.92f);
    painter.setBrush(fill);
    painter.setPen(QPen(Color::black(dark ? 0.5 : 0.05), 1));
    painter.drawRoundedRect(body, 12, 12);
    // Outside an animation the selection sits on its segment, wherever layout put it.
    const QRectF selection = (moving_ && moving_->isRunning()) ? selectionRect_ : targetSelectionRect();
    if (!selection.isNull() && selectedIndex_ >= 0 && selectedIndex_ < buttons_.size()) {
        painter.setBrush(dark ? QColor::fromRgbF(0.3f, 0.3f, 0.3f) : Color::background().resolve(traits));
        painter.setPen(QPen(Color::black(dark ? 0.5 : 0.15), 1));
        painter.drawRoundedRect(selection.adjusted(1, 0.5, -1, -1.5), 12, 12);
    }
}

} // namespace pantry
