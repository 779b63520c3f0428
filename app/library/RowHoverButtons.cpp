/*
 * Shows a small bar of buttons over the list row under the pointer, offering the row's leading and
 * trailing swipe actions to a mouse. The bar is a child of the list's viewport and watches its
 * events: a move goes through showAt() to find the row, then showRow() builds the buttons and
 * places the bar. The row is remembered by id rather than by position, so refresh() can rebuild
 * the bar after rows were inserted or removed, or after a button was clicked.
 */
#include "app/library/RowHoverButtons.h"

#include "framework/ui/Color.h"
#include "platform/ui/Mirror.h"
#include "platform/ui/SnapshotListView.h"

#include <QEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QToolButton>
#include <algorithm>

namespace nimo {

namespace {

constexpr int hoverIconSide = 18;
constexpr int buttonSide = 24;
constexpr int buttonSpacing = 2;
// Between the bar's edge and its buttons.
constexpr int barMargin = 4;

} // namespace

// Turns the size formula of extent() around: n buttons need 26n + 6. A length of 60 gives 54 / 26
// = 2 buttons, which take 58; a third would need 84. Lengths too short for one button give 0.
int RowHoverButtons::fitting(int length)
{
    return std::max(0, (length - 2 * barMargin + buttonSpacing) / (buttonSide + buttonSpacing));
}

// Expects at least one button, as there is one gap fewer than buttons: 32 for one, 58 for two.
int RowHoverButtons::extent(int buttons)
{
    return 2 * barMargin + buttons * buttonSide + (buttons - 1) * buttonSpacing;
}

RowHoverButtons::RowHoverButtons(platform::SnapshotListView* view)
    : QWidget(view->viewport()), view_(view)
{
    hide();
    // Without tracking, the viewport would report moves only while a mouse button is held down.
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
    // Moving within the same row keeps the buttons, instead of rebuilding them at every move.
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
    // A row that has left the list gets no actions, so the bar empties and hides further down.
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
        // Deletion waits for the event loop, so the old buttons are hidden now to keep them from
        // showing among the new ones.
        old->hide();
        old->deleteLater();
    }
    const QRect rect = view_->visualRect(view_->rows()->index(row));
    const QRect room = view_->painter() ? view_->painter()->freeArea(id, rect) : QRect();
    const int columns = fitting(room.width()), lines = fitting(room.height());
    // Too many actions lose their first ones, so leading actions go before trailing ones: five
    // actions in room for two by two keep the last four. Room for none leaves the list empty, and
    // the return below then keeps the column count from being zero in the division.
    if (actions.size() > columns * lines)
        actions = actions.mid(actions.size() - columns * lines);
    if (actions.isEmpty()) {
        hide();
        return;
    }
    const int shownColumns = std::min(columns, int(actions.size()));
    // Rounds up: five actions in three columns give (5 + 2) / 3 = 2 lines, the second holding two
    // buttons.
    const int shownLines = (int(actions.size()) + shownColumns - 1) / shownColumns;
    const QSize size(extent(shownColumns), extent(shownLines));
    const platform::Mirror inBar(view_, QRect(QPoint(), size));
    for (int i = 0; i < actions.size(); ++i) {
        const platform::SwipeAction& action = actions[i];
        auto* button = new QToolButton(this);
        button->setGeometry(inBar(QRect(barMargin + (i % shownColumns) * (buttonSide + buttonSpacing),
                                        barMargin + (i / shownColumns) * (buttonSide + buttonSpacing), buttonSide,
                                        buttonSide)));
        button->setAutoRaise(true);
        button->setFocusPolicy(Qt::NoFocus);
        button->setIcon(action.icon);
        button->setIconSize(QSize(hoverIconSide, hoverIconSide));
        button->setToolTip(action.title);
        button->setAccessibleName(action.title);
        // The action is copied into the handler, since the list it comes from ends with this
        // function. The refresh afterwards picks up actions that the click itself has changed.
        connect(button, &QToolButton::clicked, this, [this, perform = action.perform] {
            if (perform)
                perform();
            refresh();
        });
        // A child made inside a bar already on screen stays hidden until told otherwise.
        button->show();
        buttons_.append(button);
    }
    // At the strip's trailing end, in the middle of the row's height.
    setGeometry(platform::Mirror(view_, rect)(QRect(room.right() + 1 - size.width(),
                                                    room.top() + (room.height() - size.height()) / 2, size.width(),
                                                    size.height())));
    show();
    raise();
}

// Returns false throughout, so the list still receives the events watched here. Leaving the
// viewport for the bar itself does not hide it, and a resize hides it because the free area was
// measured for the old size.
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
    // Half a pixel inwards keeps the one-pixel outline inside the widget. A single line of
    // buttons, 31 high here, gets a radius of 15.5 and fully round ends; taller bars stop at 16.
    const QRectF body = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    const qreal radius = std::min<qreal>(body.height() / 2, buttonSide / 2 + barMargin);
    painter.drawRoundedRect(body, radius, radius);
}

} // namespace nimo
