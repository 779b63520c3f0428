#pragma once

#include "platform/notifications/NotificationCenter.h"

#include <QDate>
#include <QObject>
#include <QPointer>
#include <QTimer>
#include <functional>

namespace nimo {

// Notices when the calendar day changes, while the app runs or while it was inactive, and
// tells the screens that show day-dependent texts (planned dates, the meal plan), then posts
// "DayTracker.didChangeNotification". A desktop has no midnight notification: a timer to the
// next local midnight, the app becoming active and the screen waking check the day.
class DayTracker : public QObject {
    Q_OBJECT
public:
    static inline const QString didChangeNotification = QStringLiteral("DayTracker.didChangeNotification");

    static DayTracker& shared();

    QDate trackedDay() const { return trackedDay_; }
    // The owner's handler runs on every day change while the owner lives; an owner that is
    // gone drops out at the next change. There is no removal.
    void addObserver(const QObject* owner, std::function<void()> handler);
    int observerCount() const { return int(observers_.size()); }
    // Compares today with the tracked day; a change is told on a later turn of the main queue.
    void checkDay();

private:
    DayTracker();
    void dayDidChange();
    void scheduleMidnight();

    struct Observer {
        QPointer<const QObject> object;
        std::function<void()> handler;
    };
    QDate trackedDay_;
    std::vector<Observer> observers_;
    QTimer midnight_;
};

} // namespace nimo
