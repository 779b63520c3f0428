/*
 * Draws a small bar that morphs between one menu button and a row of views. A single number,
 * openness_, runs from 0 (compact) to 1 (expanded): setViewMode animates it, and applyViewMode
 * turns each value into sizes, opacity, visibility and enabled state for the button and the row.
 * The bar fixes its own size from the size hints of its content, so new row content goes through
 * setExtendedViews, which measures again.
 */
#include "framework/ui/FloatingToolbar.h"

#include "platform/ui/Animator.h"
#include "platform/ui/Traits.h"

#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QPainter>

namespace pantry {

QFont FloatingToolbar::toolbarFont()
{
    // Built on the first call and kept for the life of the process, so P() and the sizes derived
    // from it stay constant.
    static const QFont font =
        Font::preferredFont(TextStyle::subheadline, FontWeight::medium, UIFontDescriptorSystemDesign::rounded);
    return font;
}

double FloatingToolbar::P()
{
    return toolbarFont().pixelSize();
}

FloatingToolbar::CompactButton::CompactButton(QWidget* parent) : Button(parent)
{
    setFont(Font::preferredFont(TextStyle::footnote, FontWeight::semibold, UIFontDescriptorSystemDesign::rounded));
    setTitleColor(State::normal, Color::secondaryText());
    setTitleColor(State::highlighted, Color::text());
    showsMenuAsPrimaryAction = true;
}

QSize FloatingToolbar::CompactButton::sizeHint() const
{
    // With a 12 pixel footnote font, content of 60 x 16 gives 84 x 36: the width gains 24, and the
    // height of 32 is raised to the floor of 36.
    const int extra = 2 * Font::preferredFont(TextStyle::footnote).pixelSize();
    return QSize(contentSize().width() + extra, qMax(36, contentSize().height() + 16));
}

QPoint FloatingToolbar::CompactButton::menuAttachmentPoint() const
{
    return QPoint(qRound(width() * 0.5 - 122), -14);
}

FloatingToolbar::StackButton::StackButton(QWidget* parent) : Button(parent)
{
    setFont(toolbarFont());
    setPreferredSymbolConfiguration(
        SymbolConfigurations::with(TextStyle::subheadline, FontWeight::bold, SymbolConfiguration::Scale::medium));
}

FloatingToolbar::StackButton* FloatingToolbar::StackButton::with(FontWeight weight, QAction* primaryAction,
                                                                 QWidget* parent)
{
    auto* button = new StackButton(parent);
    button->setFont(Font::having(toolbarFont(), weight, std::nullopt));
    if (primaryAction) {
        button->setText(primaryAction->text());
        button->setEnabled(primaryAction->isEnabled());
        QObject::connect(button, &QAbstractButton::clicked, primaryAction, &QAction::trigger);
        // The lines above copy the action's text and state once; changed reports later edits.
        // Naming the button as context ends this connection when the button is destroyed, so the
        // lambda cannot touch a dead button.
        QObject::connect(primaryAction, &QAction::changed, button, [button, primaryAction] {
            button->setText(primaryAction->text());
            button->setEnabled(primaryAction->isEnabled());
        });
    }
    return button;
}

QSize FloatingToolbar::StackButton::sizeHint() const
{
    const double p = P();
    return QSize(qRound(contentSize().width() + 2.5 * p), qRound(contentSize().height() + p + 1));
}

QPoint FloatingToolbar::StackButton::menuAttachmentPoint() const
{
    // dx is the distance from the button's centre to its parent's centre, so the menu opens at the
    // same place whichever button of the row is asked. For a button 60 wide at x 20 in a parent
    // 300 wide, dx is 130 - 30 = 100 and x becomes 30 - 122 + 100 - 6 = 2.
    const double dx = parentWidget() ? mapFromParent(QPoint(parentWidget()->width() / 2, 0)).x() - width() / 2.0 : 0;
    return QPoint(qRound(width() * 0.5 - 122 + dx - 6), -24);
}

FloatingToolbar::Separator::Separator(QWidget* parent) : QWidget(parent)
{
    setFixedWidth(1);
}

void FloatingToolbar::Separator::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.fillRect(rect().adjusted(0, 8, 0, -8), Color::quinaryText().resolved(this));
}

FloatingToolbar::Padding::Padding(double factor, QWidget* parent) : QWidget(parent), factor(factor)
{
    setFixedWidth(qRound(P() * 0.5 * factor));
}

QSize FloatingToolbar::Padding::sizeHint() const
{
    return QSize(qRound(P() * 0.5 * factor), 0);
}

FloatingToolbar::FloatingToolbar(QWidget* parent)
    : QWidget(parent), compact_(new CompactButton(this)), stack_(new QWidget(this)), row_(new QHBoxLayout(stack_))
{
    row_->setContentsMargins(4, 0, 4, 0);
    row_->setSpacing(0);
    // applyViewMode casts this effect without a check, so it has to be installed before the first
    // call.
    stack_->setGraphicsEffect(new QGraphicsOpacityEffect(stack_));
    applyViewMode();
    connect(&platform::AppearanceState::shared(), &platform::AppearanceState::changed, this, [this] {
        updateShadow();
        update();
    });
    updateShadow();
}

void FloatingToolbar::setEditing(bool editing)
{
    if (editing_ == editing)
        return;
    editing_ = editing;
    setViewMode(editing ? ViewMode::expanded : ViewMode::compact);
}

void FloatingToolbar::setViewMode(ViewMode mode)
{
    if (mode_ == mode)
        return;
    mode_ = mode;
    if (running_)
        running_->finish();
    // Read after the running animation has been finished, so the new one starts from the value
    // that one left behind. mode_ already holds the target, so cornerRadius switches ahead of the
    // size.
    const double from = openness_;
    const double to = mode == ViewMode::expanded ? 1.0 : 0.0;
    auto* animator = new platform::Animator(0.5, 1.0, this);
    animator->addAnimations([this, from, to](double p) {
        openness_ = from + (to - from) * p;
        applyViewMode();
    });
    running_ = animator;
    animator->start();
}

void FloatingToolbar::setExtendedViews(const QList<QWidget*>& views)
{
    // takeAt hands over the layout item but not its widget. The item is deleted here; a widget
    // missing from the new list is deleted later from the event loop, so it stays valid if one of
    // its own signals led to this call.
    while (QLayoutItem* item = row_->takeAt(0)) {
        if (QWidget* old = item->widget(); old && !views.contains(old))
            old->deleteLater();
        delete item;
    }
    extended_ = views;
    for (QWidget* view : views) {
        view->setParent(stack_);
        row_->addWidget(view);
        view->show();
    }
    // Recomputes the layout now, so that the size hint applyViewMode reads covers the new views.
    row_->activate();
    applyViewMode();
}

QSize FloatingToolbar::lookSize(ViewMode mode) const
{
    if (mode == ViewMode::expanded) {
        const QSize row = row_->sizeHint();
        return QSize(row.width(), qMax(row.height(), 36));
    }
    return compact_->sizeHint();
}

void FloatingToolbar::applyViewMode()
{
    const QSize compact = lookSize(ViewMode::compact);
    const QSize expanded = lookSize(ViewMode::expanded);
    // A linear blend of the two looks: 80 x 36 and 240 x 40 at an openness of 0.5 give 160 x 38.
    const QSize now(qRound(compact.width() + (expanded.width() - compact.width()) * openness_),
                    qRound(compact.height() + (expanded.height() - compact.height()) * openness_));
    setFixedSize(now);
    compact_->setGeometry(rect());
    compact_->setEnabled(openness_ < 0.5);
    compact_->setVisible(openness_ < 0.99);
    // The row grows out of the compact button: from 0.3 of its size to its full size.
    const double scale = 0.3 + 0.7 * openness_;
    const QSize rowSize(qRound(expanded.width() * scale), qRound(expanded.height() * scale));
    stack_->setGeometry((width() - rowSize.width()) / 2, (height() - rowSize.height()) / 2, expanded.width(),
                        expanded.height());
    if (openness_ >= 0.99)
        stack_->setGeometry(rect());
    static_cast<QGraphicsOpacityEffect*>(stack_->graphicsEffect())->setOpacity(openness_);
    stack_->setVisible(openness_ > 0.01);
    stack_->setEnabled(mode_ == ViewMode::expanded);
    if (parentWidget())
        parentWidget()->update();
    update();
}

double FloatingToolbar::cornerRadius() const
{
    // Half the height makes a full pill, 18 for a height of 36; the row gets about a third, 13.2
    // for 40. paintEvent caps the result at half the bar's current height.
    return mode_ == ViewMode::expanded ? 0.33 * stack_->height() : 0.5 * compact_->height();
}

void FloatingToolbar::updateShadow()
{
    const bool dark = platform::AppearanceState::shared().traits(this).dark;
    const double wanted = dark ? 0.5 : 0.3;
    if (shadowOpacity_ != wanted)
        shadowOpacity_ = wanted;
}

QSize FloatingToolbar::sizeHint() const
{
    return size();
}

void FloatingToolbar::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    updateShadow();
}

void FloatingToolbar::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const double radius = qMin(cornerRadius(), height() / 2.0);
    // The outline is pulled in so that the shadow, drawn one pixel lower, still ends half a pixel
    // inside the bottom edge.
    const QRectF body = QRectF(rect()).adjusted(1, 1, -1, -1.5);
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(0, 0, 0, int(255 * shadowOpacity_ * 0.25)));
    painter.drawRoundedRect(body.translated(0, 1), radius, radius);
    // A nearly opaque fill in place of the thick blurred material.
    QColor fill = Color::secondaryBackground().resolved(this);
    fill.setAlphaF(0.94f);
    painter.setBrush(fill);
    painter.setPen(QPen(Color::quinaryText().resolved(this), 1));
    painter.drawRoundedRect(body, radius, radius);
}

} // namespace pantry
