#include "platform/ui/SplitView.h"

#include <QShortcut>
#include <QSplitter>
#include <QVBoxLayout>

namespace platform {

SplitView::SplitView(QWidget* parent) : QWidget(parent), splitter_(new QSplitter(Qt::Horizontal, this))
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(splitter_);
    splitter_->setChildrenCollapsible(false);
    splitter_->setHandleWidth(1);
    for (QWidget*& holder : holders_) {
        holder = new QWidget(splitter_);
        auto* inner = new QVBoxLayout(holder);
        inner->setContentsMargins(0, 0, 0, 0);
        splitter_->addWidget(holder);
        holder->hide();
    }
    splitter_->setStretchFactor(0, 0);
    splitter_->setStretchFactor(1, 0);
    splitter_->setStretchFactor(2, 1);
    auto* toggle = new QShortcut(QKeySequence(Qt::CTRL | Qt::ALT | Qt::Key_S), this);
    connect(toggle, &QShortcut::activated, this, &SplitView::toggleSidebar);
}

QWidget* SplitView::holder(Column column) const
{
    return holders_[int(column)];
}

void SplitView::setWidget(Column column, QWidget* widget)
{
    QWidget* box = holder(column);
    auto* layout = static_cast<QVBoxLayout*>(box->layout());
    while (QLayoutItem* item = layout->takeAt(0)) {
        if (QWidget* old = item->widget()) {
            old->hide();
            old->setParent(nullptr);
        }
        delete item;
    }
    if (widget) {
        layout->addWidget(widget);
        widget->show();
    }
    box->setVisible(widget != nullptr && (column != Column::sidebar || box->property("sidebarShown").toBool() ||
                                          !box->property("sidebarShown").isValid()));
    applyWidths();
}

QWidget* SplitView::widget(Column column) const
{
    QLayoutItem* item = holder(column)->layout()->itemAt(0);
    return item ? item->widget() : nullptr;
}

void SplitView::setSidebarVisible(bool visible)
{
    QWidget* box = holder(Column::sidebar);
    box->setProperty("sidebarShown", visible);
    const bool shown = visible && widget(Column::sidebar);
    // Asked before the window shows, the sidebar is hidden all the same: a layout that came up
    // with it would lay its columns out twice, with it and then without.
    if (box->isHidden() == !shown)
        return;
    box->setVisible(shown);
    applyWidths();
    emit sidebarVisibilityChanged(shown);
}

bool SplitView::isSidebarVisible() const
{
    return !holder(Column::sidebar)->isHidden();
}

void SplitView::toggleSidebar()
{
    setSidebarVisible(!isSidebarVisible());
}

void SplitView::setPreferredWidths(int sidebar, int supplementary)
{
    sidebarWidth_ = sidebar;
    supplementaryWidth_ = supplementary;
    applyWidths();
}

void SplitView::applyWidths()
{
    const int total = qMax(width(), sidebarWidth_ + supplementaryWidth_ + 200);
    const int side = isSidebarVisible() ? sidebarWidth_ : 0;
    const int middle = holder(Column::supplementary)->isHidden() ? 0 : supplementaryWidth_;
    splitter_->setSizes({side, middle, qMax(0, total - side - middle)});
}

} // namespace platform
