#pragma once

#include "app/cooking/CookingTimers.h"
#include "platform/notifications/NotificationCenter.h"

#include <QAbstractListModel>
#include <QStringList>
#include <functional>
#include <optional>

namespace nimo {

class TimerManager;

// The timer list below its screen: an "Add Timer" row, then the running timers by time
// remaining with their names, lengths and the time left, redrawn once a second. Items are
// fetched when the list opens and after a cancel, never on a tick. Main thread only.
class TimerList : public QAbstractListModel {
    Q_OBJECT
public:
    // The add row's value.
    class Action final : public TimerManagable {
    public:
        static std::shared_ptr<const Action> addRow();

        QString identifier() const override { return identifier_; }
        QString title() const override { return {}; }
        QString subtitle() const override { return {}; }
        QDateTime fireDate() const override { return fireDate_; }
        double interval() const override { return 0; }
        double remaining() const override { return 0; }

        Action(QString identifier, QDateTime fireDate)
            : identifier_(std::move(identifier)), fireDate_(std::move(fireDate))
        {
        }

    private:
        QString identifier_;
        QDateTime fireDate_;
    };

    enum Role {
        IsAddRowRole = Qt::UserRole + 1,
        IdentifierRole,
        TitleRole,
        DurationRole,
        // The time left as text; empty once none is left (the screen shows a check mark).
        TimeLeftRole,
        FinishedRole,
    };

    static inline const QString tickNotification = QStringLiteral("TimerListViewController.Tick");
    static inline const QString section = QStringLiteral("Timers");

    TimerList(TimerManager& manager, CookingTimers& cookingTimers);
    ~TimerList() override;

    // "01:02:05", "01:05"; none below one second.
    static std::optional<QString> timeLeftText(double remaining);
    // "1h 30m", "0s".
    static QString durationText(double interval);
    // Until the next whole second of the absolute clock: above 0, at most 1.
    static double tickDelay(double absoluteTime);

    // Fetches the running timers before the screen shows; the completion runs on the main queue.
    void loadItems(std::function<void()> completion);
    const std::optional<QList<CookingTimers::Item>>& initialItems() const { return initialItems_; }
    // When the screen has loaded: shows the fetched items (or fetches them) and starts ticking.
    void viewDidLoad();
    void showItems(const QList<CookingTimers::Item>& items);
    // Posts the tick, then again at every whole second while the list lives.
    void scheduleTick();
    // Ends the timer of a row, then shows the list again and brings the live activities in line.
    void cancelTimer(int row);

    const QList<CookingTimers::Item>& items() const { return items_; }

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

private:
    void tick();
    void refetch();

    TimerManager& manager_;
    CookingTimers& cookingTimers_;
    std::optional<QList<CookingTimers::Item>> initialItems_;
    // The add row first.
    QList<CookingTimers::Item> items_;
    QStringList durations_;
    QStringList timeLeft_;
    bool ticking_ = false;
    platform::NotificationCenter::Token tickToken_;
    std::shared_ptr<int> alive_ = std::make_shared<int>();
};

} // namespace nimo
