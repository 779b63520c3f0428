#include "app/library/RowHoverButtons.h"

#include "framework/ui/Color.h"
#include "platform/ui/SnapshotListView.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QToolButton>
#include <algorithm>

namespace nimo {

namespace {

constexpr int hoverMargin = 12;
constexpr int hoverIconSide = 18;
constexpr int buttonSide = 24;

} // namespace

RowHoverButtons::RowHoverButtons(platform::SnapshotListView* view)
    : QWidget(view->viewport()), view_(view), layout_(new QHBoxLayout(this))
{
    layout_->setContentsMargins(6, 3, 6, 3);
    layout_->setSpacing(2);
    hide();
    view->viewport()->setMouseTracking(true);
    view->viewport()->installEventFilter(this);
    // Rows move under a resting pointer when the list scrolls or changes: the buttons wait
    // for the pointer to move again.
    connect(view->verticalScrollBar(), &QScrollBar::valueChanged, this, [this] { hide(); });
    connect(view->model(), &QAbstractItemModel::modelReset, this, [this] { hide(); });
    connect(view->model(), &QAbstractItemModel::rowsRemoved, this, [this] { refresh(); });
    connect(view->model(), &QAbstractItemModel::rowsInserted, this, [this] { refresh(); });
}

void RowHoverButtons::showAt(const QPoint& position)
{
    if (!view_ || (isAllowed && !isAllowed())) {
        hide();
        return;
    }
    const QModelIndex index = view_->indexAt(position);
    if (!index.isValid()) {
        hide();
        return;
    }
    const quint64 id = view_->rows()->id(index.row());
    if (isVisible() && row_ == id)
        return;
    showRow(id);
}

void RowHoverButtons::refresh()
{
    if (row_ && isVisible())
        showRow(*row_);
}

void RowHoverButtons::showRow(quint64 id)
{
    row_ = id;
    const int row = view_->rows()->row(id);
    QList<platform::SwipeAction> actions;
    if (row >= 0 && (!isAllowed || isAllowed())) {
        if (view_->leadingActions)
            actions += view_->leadingActions(id);
        if (view_->trailingActions) {
            // The outermost trailing action sits at the far end.
            auto trailing = view_->trailingActions(id);
            std::reverse(trailing.begin(), trailing.end());
            actions += trailing;
        }
    }
    // The old buttons go later: one of them may be the button whose click got us here.
    for (QAbstractButton* old : std::exchange(buttons_, {})) {
        layout_->removeWidget(old);
        old->hide();
        old->deleteLater();
    }
    // The buttons keep to the row's end, clear of its middle, where a click selects the row:
    // in a narrow list the leading ones give way.
    const QRect rect = view_->visualRect(view_->rows()->index(row));
    const int room = rect.width() / 2 - hoverMargin;
    const int margins = layout_->contentsMargins().left() + layout_->contentsMargins().right();
    const int fitting = std::max(0, (room - margins + layout_->spacing()) / (buttonSide + layout_->spacing()));
    if (actions.size() > fitting)
        actions = actions.mid(actions.size() - fitting);
    if (actions.isEmpty()) {
        hide();
        return;
    }
    for (const platform::SwipeAction& action : actions) {
        auto* button = new QToolButton(this);
        button->setFixedSize(buttonSide, buttonSide);
        button->setAutoRaise(true);
        button->setFocusPolicy(Qt::NoFocus);
        button->setIcon(action.icon);
        button->setIconSize(QSize(hoverIconSide, hoverIconSide));
        button->setToolTip(action.title);
        button->setAccessibleName(action.title);
        connect(button, &QToolButton::clicked, this, [this, perform = action.perform] {
            if (perform)
                perform();
            refresh();
        });
        layout_->addWidget(button);
        buttons_.append(button);
    }
    layout_->activate();
    const QSize size = sizeHint();
    setGeometry(rect.right() - hoverMargin - size.width(), rect.center().y() - size.height() / 2, size.width(),
                size.height());
    show();
    raise();
}

bool RowHoverButtons::eventFilter(QObject* watched, QEvent* event)
{
    if (!view_ || watched != view_->viewport())
        return false;
    switch (event->type()) {
    case QEvent::MouseMove:
        showAt(static_cast<QMouseEvent*>(event)->position().toPoint());
        break;
    case QEvent::Leave:
        if (!underMouse())
            hide();
        break;
    case QEvent::Resize:
        hide();
        break;
    default:
        break;
    }
    return false;
}

void RowHoverButtons::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QColor fill = pantry::Color::secondaryBackground().resolved(this);
    fill.setAlphaF(0.96f);
    painter.setBrush(fill);
    painter.setPen(QPen(pantry::Color::quinaryText().resolved(this), 1));
    const QRectF body = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    painter.drawRoundedRect(body, body.height() / 2, body.height() / 2);
}

} // namespace nimo
