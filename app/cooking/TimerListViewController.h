#pragma once

#include "framework/ui/ViewController.h"

#include <QStyledItemDelegate>
#include <functional>
#include <memory>

class QListView;

namespace nimo {

class CookingTimers;
class TimerList;
class TimerManager;

// Draws the timer list's rows: the "Add Timer" row, and for each timer its length, its name,
// the time left (a check mark once none is left) and a button that cancels it.
class TimerListCell : public QStyledItemDelegate {
    Q_OBJECT
public:
    static constexpr int cancelSide = 48;

    explicit TimerListCell(QObject* parent = nullptr);

    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    bool editorEvent(QEvent* event, QAbstractItemModel* model, const QStyleOptionViewItem& option,
                     const QModelIndex& index) override;
    // The cancel button of a timer row drawn in `row`.
    static QRect cancelRect(const QRect& row);

signals:
    void newTimer();
    void cancelTimer(int row);
};

// The running-timers popover of cook mode: an "Add Timer" row, then every running timer by
// time left, counting down once a second; a row's button cancels its timer.
class TimerListViewController : public pantry::ViewControllerBase {
    Q_OBJECT
public:
    static constexpr int preferredWidth = 400;

    // Over the program's timers unless given others.
    explicit TimerListViewController(TimerManager* manager = nullptr, CookingTimers* cookingTimers = nullptr);
    ~TimerListViewController() override;

    // Fetches the running timers before the list shows; the completion runs on the main queue.
    void loadItems(std::function<void()> completion);
    TimerList& model() const { return *model_; }
    QListView* listView() const { return list_; }
    QSize sizeHint() const override;

signals:
    void newTimerRequested();

protected:
    void viewDidLoad() override;

private:
    void fitToContent();

    std::unique_ptr<TimerList> model_;
    QListView* list_ = nullptr;
};

} // namespace nimo
