/*
 * Paints the timer rows, turns clicks on them into signals and keeps the window as tall as the
 * list. The delegate reads its content through the model's roles and emits newTimer or
 * cancelTimer; the controller passes the first on and hands the second to the model. The model
 * answers a cancel with a reset, and the reset resizes the window. Painting, hit testing and row
 * heights rest on the same fonts and the same cancel rectangle, so a change to one of them must be
 * carried through the others.
 */
#include "app/cooking/TimerListViewController.h"

#include "app/cooking/TimerList.h"
#include "app/cooking/TimerManager.h"
#include "app/cooking/TimerViewController.h"
#include "framework/ui/Color.h"
#include "framework/ui/Font.h"
#include "framework/ui/Localized.h"
#include "platform/ui/Symbols.h"

#include <QListView>
#include <QMouseEvent>
#include <QPainter>
#include <QVBoxLayout>

namespace nimo {

namespace {

using pantry::FontWeight;
using pantry::TextStyle;
using pantry::Font::preferredFont;
using Design = pantry::UIFontDescriptorSystemDesign;

QFont timerListTitleFont()
{
    return preferredFont(TextStyle::title3, FontWeight::medium, Design::rounded);
}

QFont timerListDurationFont()
{
    return preferredFont(TextStyle::body, FontWeight::medium, Design::rounded);
}

QFont timerListAddFont()
{
    return preferredFont(TextStyle::title3, FontWeight::bold, Design::rounded);
}

// The add button sits 4 below the row's top.
int timerListAddHeight()
{
    return 4 + TimerViewController::buttonHeight();
}

} // namespace

TimerListCell::TimerListCell(QObject* parent) : QStyledItemDelegate(parent)
{
}

QRect TimerListCell::cancelRect(const QRect& row)
{
    // QRect::right() is the last pixel inside, so in a row from x 0 to 299 the square starts at
    // 287 - cancelSide. Painting and clicks both take it from here and so cannot drift apart.
    return QRect(row.right() - 12 - cancelSide, row.center().y() - cancelSide / 2, cancelSide, cancelSide);
}

QSize TimerListCell::sizeHint(const QStyleOptionViewItem&, const QModelIndex& index) const
{
    if (index.data(TimerList::IsAddRowRole).toBool())
        return {TimerListViewController::preferredWidth, timerListAddHeight()};
    // One duration line and two lines in the title font, the name and the time left, between
    // margins of 16: with font heights of 20 and 24 that is 16 + 20 + 48 + 16 = 100. paint() steps
    // down by the same metrics, so a line added there needs its height here.
    const int height =
        16 + QFontMetrics(timerListDurationFont()).height() + 2 * QFontMetrics(timerListTitleFont()).height() + 16;
    return {TimerListViewController::preferredWidth, height};
}

void TimerListCell::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    const QWidget* view = option.widget;
    const QRect row = option.rect;
    // The view's painter goes on to other rows, so both ways out of this method must restore it.
    painter->save();
    const QColor tint = pantry::Color::applicationTint().resolved(view);
    if (index.data(TimerList::IsAddRowRole).toBool()) {
        const QFont font = timerListAddFont();
        const QString title = QStringLiteral(" ") + pantry::localized::text(QStringLiteral("timer.Add"));
        const int side = QFontMetrics(font).height();
        const int textWidth = QFontMetrics(font).horizontalAdvance(title);
        // Symbol and text are centred as one block: 24 and 76 wide, they start 50 left of the
        // middle. The space in front of the title is the gap between them.
        const int x = row.center().x() - (side + textWidth) / 2;
        // The middle of the part below the top gap of 4: in a row 44 high it lies 24 below the
        // top.
        const int y = row.top() + 4 + (row.height() - 4) / 2;
        const qreal ratio = view ? view->devicePixelRatioF() : 1.0;
        painter->drawPixmap(QRect(x, y - side / 2, side, side),
                            platform::Symbols::pixmap(QStringLiteral("plus.circle.fill"), side, tint, ratio));
        painter->setFont(font);
        painter->setPen(tint);
        painter->drawText(QRect(x + side, row.top() + 4, textWidth + 2, row.height() - 4), Qt::AlignVCenter, title);
        painter->restore();
        return;
    }

    // A line one pixel high parts the timer from the row above; the add row has returned before
    // this and gets none.
    painter->fillRect(QRect(row.left(), row.top(), row.width(), 1),
                      pantry::Color::dynamic(QColor(0, 0, 0, 26), QColor(255, 255, 255, 26)).resolved(view));
    const QColor secondary = pantry::Color::secondaryText().resolved(view);
    const int left = row.left() + 16;
    // Text stops 6 short of the cancel square, so a long name is elided instead of running under
    // the button.
    const int right = cancelRect(row).left() - 6;
    int y = row.top() + 16;
    const auto line = [&](const QFont& font, const QColor& color, const QString& text) {
        const QFontMetrics metrics(font);
        painter->setFont(font);
        painter->setPen(color);
        painter->drawText(QRect(left, y, right - left, metrics.height()), Qt::AlignLeft | Qt::AlignVCenter,
                          metrics.elidedText(text, Qt::ElideRight, right - left));
        // y is captured by reference, so the order of the calls below is the order of the lines on
        // screen.
        y += metrics.height();
    };
    line(timerListDurationFont(), secondary, index.data(TimerList::DurationRole).toString());
    line(timerListTitleFont(), pantry::Color::text().resolved(view), index.data(TimerList::TitleRole).toString());
    const qreal ratio = view ? view->devicePixelRatioF() : 1.0;
    if (index.data(TimerList::FinishedRole).toBool()) {
        // The check mark is as high as the time text it replaces, so the row keeps its height when
        // a timer finishes.
        const int side = QFontMetrics(timerListTitleFont()).height();
        painter->drawPixmap(QRect(left, y, side, side),
                            platform::Symbols::pixmap(QStringLiteral("clock.badge.checkmark"), side, secondary, ratio));
    } else {
        line(timerListTitleFont(), secondary, index.data(TimerList::TimeLeftRole).toString());
    }
    const QRect cancel = cancelRect(row);
    const int disc = 28;
    // The disc is set against the square's right edge and centred on its height. It is only what
    // is seen; clicks are tested against the whole square.
    const QRect circle(cancel.right() - disc, cancel.center().y() - disc / 2, disc, disc);
    painter->setRenderHint(QPainter::Antialiasing);
    painter->setPen(Qt::NoPen);
    painter->setBrush(tint);
    painter->drawEllipse(circle);
    // An inset of 7 on each side leaves 14 of the 28, the size asked of the symbol; change both
    // together.
    painter->drawPixmap(circle.adjusted(7, 7, -7, -7),
                        platform::Symbols::pixmap(QStringLiteral("xmark"), disc - 14,
                                                  pantry::Color::background().resolved(view), ratio));
    painter->restore();
}

bool TimerListCell::editorEvent(QEvent* event, QAbstractItemModel*, const QStyleOptionViewItem& option,
                                const QModelIndex& index)
{
    if (event->type() != QEvent::MouseButtonRelease)
        return false;
    auto* mouse = static_cast<QMouseEvent*>(event);
    if (mouse->button() != Qt::LeftButton)
        return false;
    // The add row answers a click anywhere in it, a timer row only one inside its cancel square.
    if (index.data(TimerList::IsAddRowRole).toBool()) {
        emit newTimer();
        return true;
    }
    if (cancelRect(option.rect).contains(mouse->position().toPoint())) {
        // This row number counts the add row as 0, which is the numbering TimerList::cancelTimer()
        // expects.
        emit cancelTimer(index.row());
        return true;
    }
    return false;
}

TimerListViewController::TimerListViewController(TimerManager* manager, CookingTimers* cookingTimers)
    : model_(std::make_unique<TimerList>(manager ? *manager : TimerManager::shared(),
                                         cookingTimers ? *cookingTimers : CookingTimers::shared()))
{
}

TimerListViewController::~TimerListViewController() = default;

void TimerListViewController::loadItems(std::function<void()> completion)
{
    // Finished before viewDidLoad(), this lets the rows appear at once; otherwise the model
    // fetches them then.
    model_->loadItems(std::move(completion));
}

void TimerListViewController::viewDidLoad()
{
    ViewControllerBase::viewDidLoad();
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    list_ = new QListView(this);
    list_->setFrameShape(QFrame::NoFrame);
    list_->setSelectionMode(QAbstractItemView::NoSelection);
    list_->setFocusPolicy(Qt::NoFocus);
    // The add row and the timer rows differ in height, so the view must ask for the size of each.
    list_->setUniformItemSizes(false);
    list_->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    list_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    list_->setResizeMode(QListView::Adjust);
    list_->viewport()->setAutoFillBackground(false);
    list_->setAttribute(Qt::WA_TranslucentBackground);
    list_->setModel(model_.get());
    // The view does not take ownership of its delegate, so the list as parent is what deletes it.
    auto* cell = new TimerListCell(list_);
    list_->setItemDelegate(cell);
    layout->addWidget(list_);
    connect(cell, &TimerListCell::newTimer, this, &TimerListViewController::newTimerRequested);
    connect(cell, &TimerListCell::cancelTimer, this, [this](int row) { model_->cancelTimer(row); });
    // Connected before the model loads below: with items already fetched, the reset comes during
    // that very call, and the window would miss its first fit.
    connect(model_.get(), &QAbstractItemModel::modelReset, this, [this] { fitToContent(); });
    model_->viewDidLoad();
}

QSize TimerListViewController::sizeHint() const
{
    int height = 0;
    if (list_) {
        // The hint covers the full list without an upper limit: an add row of 48 and two timers of
        // 100 give 252 with the final 4.
        for (int row = 0; row < model_->rowCount(); ++row)
            height += list_->sizeHintForIndex(model_->index(row)).height();
    }
    return {preferredWidth, height + 4};
}

void TimerListViewController::fitToContent()
{
    // Marks the old size hint as outdated first, so that a layout around this widget asks again
    // when the window's hint is read below.
    updateGeometry();
    // Not adjustSize(): it keeps a window whose list may grow at least 100 high, which left blank
    // space under the add row once the last timer was cancelled.
    if (window() != this)
        window()->resize(window()->sizeHint());
}

} // namespace nimo
