#include "platform/ui/TabBarView.h"

#include "platform/ui/Animator.h"
#include "platform/ui/Symbols.h"

#include <QHBoxLayout>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QStackedWidget>
#include <QToolButton>
#include <QVBoxLayout>

namespace platform {

namespace {
constexpr int tabBarHeight = 54;
constexpr int sheetBarHeight = 56;
constexpr int sheetTopGap = 40;
} // namespace

PullUpSheet::PullUpSheet(QWidget* parent) : QWidget(parent)
{
    setAttribute(Qt::WA_StyledBackground, false);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 8, 0, 0);
    layout->setSpacing(0);
}

int PullUpSheet::barHeight() const
{
    return sheetBarHeight;
}

void PullUpSheet::setBarColor(const QColor& color)
{
    barColor_ = color;
    update();
}

void PullUpSheet::setBar(QWidget* bar)
{
    if (bar_)
        bar_->setParent(nullptr);
    bar_ = bar;
    if (bar) {
        static_cast<QVBoxLayout*>(layout())->insertWidget(0, bar);
        bar->setFixedHeight(sheetBarHeight - 8);
        bar->show();
    }
}

void PullUpSheet::setContent(QWidget* content)
{
    if (content_)
        content_->setParent(nullptr);
    content_ = content;
    if (content) {
        static_cast<QVBoxLayout*>(layout())->addWidget(content, 1);
        content->show();
    }
}

void PullUpSheet::place(double openness)
{
    openness_ = qBound(0.0, openness, 1.0);
    QWidget* host = parentWidget();
    if (!host)
        return;
    const int bottom = host->height() - tabBarHeight;
    const int closedTop = bottom - sheetBarHeight;
    const int openTop = sheetTopGap;
    const int top = qRound(closedTop + (openTop - closedTop) * openness_);
    setGeometry(0, top, host->width(), bottom - top);
}

void PullUpSheet::setExpanded(bool expanded, bool animated)
{
    const bool changed = expanded != expanded_;
    expanded_ = expanded;
    if (running_)
        running_->finish();
    const double from = openness_;
    const double to = expanded ? 1.0 : 0.0;
    raise();
    if (!animated) {
        place(to);
    } else {
        auto* animator = new Animator(0.5, 1.0, this);
        animator->addAnimations([this, from, to](double p) { place(from + (to - from) * p); });
        running_ = animator;
        animator->start();
    }
    if (changed)
        emit expandedChanged(expanded);
}

void PullUpSheet::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath shape;
    shape.addRoundedRect(QRectF(rect()).adjusted(0, 0, 0, 20), 12, 12);
    painter.setClipRect(rect());
    painter.fillPath(shape, palette().color(QPalette::Window));
    QPainterPath barShape;
    barShape.addRoundedRect(QRectF(0, 0, width(), sheetBarHeight + 20), 12, 12);
    painter.save();
    painter.setClipRect(QRect(0, 0, width(), sheetBarHeight));
    painter.fillPath(barShape, barColor_.isValid() ? barColor_ : palette().color(QPalette::Highlight));
    painter.restore();
    // The grab handle.
    QColor handle = palette().color(QPalette::HighlightedText);
    handle.setAlphaF(0.5f);
    painter.setPen(Qt::NoPen);
    painter.setBrush(handle);
    painter.drawRoundedRect(QRectF(width() / 2.0 - 18, 4, 36, 5), 2.5, 2.5);
}

void PullUpSheet::mousePressEvent(QMouseEvent* event)
{
    if (event->position().y() > sheetBarHeight) {
        QWidget::mousePressEvent(event);
        return;
    }
    pressY_ = qRound(event->globalPosition().y());
    pressOpenness_ = openness_;
    dragged_ = false;
    event->accept();
}

void PullUpSheet::mouseMoveEvent(QMouseEvent* event)
{
    if (pressY_ < 0 || !parentWidget())
        return;
    const int dy = qRound(event->globalPosition().y()) - pressY_;
    if (qAbs(dy) > 4)
        dragged_ = true;
    const double travel = qMax(1, parentWidget()->height() - sheetBarHeight - tabBarHeight - sheetTopGap);
    place(pressOpenness_ - dy / travel);
}

void PullUpSheet::mouseReleaseEvent(QMouseEvent* event)
{
    if (pressY_ < 0) {
        QWidget::mouseReleaseEvent(event);
        return;
    }
    pressY_ = -1;
    if (!dragged_)
        setExpanded(!expanded_);
    else
        setExpanded(openness_ > 0.5);
}

TabBarView::TabBarView(QWidget* parent)
    : QWidget(parent), pages_(new QStackedWidget(this)), bar_(new QWidget(this)), sheet_(new PullUpSheet(this))
{
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(pages_, 1);
    column->addWidget(bar_);
    bar_->setFixedHeight(tabBarHeight);
    bar_->setAutoFillBackground(true);
    auto* row = new QHBoxLayout(bar_);
    row->setContentsMargins(8, 2, 8, 4);
    row->setSpacing(0);
    sheet_->hide();
}

int TabBarView::addTab(const QString& symbol, const QString& title, QWidget* page)
{
    const int index = pages_->addWidget(page);
    auto* button = new QToolButton(bar_);
    button->setText(title);
    button->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
    button->setAutoRaise(true);
    button->setCheckable(true);
    button->setIconSize(QSize(24, 24));
    button->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    connect(button, &QToolButton::clicked, this, [this, index] { setCurrentIndex(index); });
    static_cast<QHBoxLayout*>(bar_->layout())->addWidget(button);
    buttons_.append(button);
    symbols_.append(symbol);
    refreshButtons();
    return index;
}

int TabBarView::count() const
{
    return pages_->count();
}

int TabBarView::currentIndex() const
{
    return pages_->currentIndex();
}

void TabBarView::setCurrentIndex(int index)
{
    if (index < 0 || index >= count())
        return;
    const bool changed = index != currentIndex();
    pages_->setCurrentIndex(index);
    refreshButtons();
    if (changed)
        emit currentChanged(index);
}

QWidget* TabBarView::page(int index) const
{
    return pages_->widget(index);
}

QWidget* TabBarView::tabButton(int index) const
{
    return buttons_.value(index);
}

void TabBarView::setSheetShown(bool shown)
{
    sheet_->setVisible(shown);
    if (shown) {
        sheet_->place(sheet_->openness());
        sheet_->raise();
    }
}

void TabBarView::setColors(const QColor& background, const QColor& tint, const QColor& text, const QColor&)
{
    QPalette palette = bar_->palette();
    palette.setColor(QPalette::Window, background);
    bar_->setPalette(palette);
    tint_ = tint;
    text_ = text;
    refreshButtons();
}

void TabBarView::setTitleFont(const QFont& font)
{
    for (QWidget* button : buttons_)
        button->setFont(font);
}

void TabBarView::refreshButtons()
{
    for (int i = 0; i < buttons_.size(); ++i) {
        auto* button = static_cast<QToolButton*>(buttons_[i]);
        const bool selected = i == currentIndex();
        button->setChecked(selected);
        const QColor color = selected ? (tint_.isValid() ? tint_ : palette().color(QPalette::Highlight))
                                      : (text_.isValid() ? text_ : palette().color(QPalette::Mid));
        button->setIcon(Symbols::pixmap(symbols_[i], 24, color, devicePixelRatioF()));
        QPalette palette = button->palette();
        palette.setColor(QPalette::ButtonText, color);
        button->setPalette(palette);
        button->setStyleSheet(QStringLiteral("QToolButton { border: none; background: transparent; color: %1; }")
                                  .arg(color.name(QColor::HexArgb)));
    }
}

void TabBarView::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    if (!sheet_->isHidden())
        sheet_->place(sheet_->openness());
}

} // namespace platform
