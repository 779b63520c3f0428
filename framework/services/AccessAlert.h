#pragma once

#include <QDateTime>
#include <QString>

class QWidget;

namespace pantry {

// The alert shown when access to the calendars or reminders was refused. Each service keeps
// its own time of the last tap: an alert is skipped when one of its buttons was tapped less
// than 0.1 s ago, and while the service's alert is still on screen (two screens that ask at
// once, as the groceries' open and completed lists do, get one alert).
class AccessAlert {
public:
    // The app's own preferences page for calendars and reminders, where the calendar account
    // is named; Settings opens it through the application's link hook.
    static inline const QString settingsLink = QStringLiteral("nimo://preferences/calendars");

    AccessAlert(QString titleKey, QString titleDefault, QString messageKey, QString messageDefault);

    // Shown by the sender when it is a window or widget; otherwise nothing is shown.
    void present(QWidget* sender);
    bool shouldShow() const;
    void recordTap();

    // A text of the program's table, or the English default when the table lacks the key.
    static QString text(const QString& key, const QString& english);

private:
    QString titleKey_, titleDefault_, messageKey_, messageDefault_;
    QDateTime lastTap_;
    bool shown_ = false;
};

} // namespace pantry
