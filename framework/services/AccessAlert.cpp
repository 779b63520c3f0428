#include "framework/services/AccessAlert.h"

#include "framework/ui/Application.h"
#include "framework/ui/Localized.h"
#include "platform/log/Categories.h"

#include <QMessageBox>
#include <QPushButton>
#include <QUrl>

namespace pantry {

AccessAlert::AccessAlert(QString titleKey, QString titleDefault, QString messageKey, QString messageDefault)
    : titleKey_(std::move(titleKey)),
      titleDefault_(std::move(titleDefault)),
      messageKey_(std::move(messageKey)),
      messageDefault_(std::move(messageDefault))
{
}

QString AccessAlert::text(const QString& key, const QString& english)
{
    const QString found = localized::text(key);
    return found.isEmpty() || found == key ? english : found;
}

bool AccessAlert::shouldShow() const
{
    return !lastTap_.isValid() || lastTap_.msecsTo(QDateTime::currentDateTimeUtc()) >= 100;
}

void AccessAlert::recordTap()
{
    lastTap_ = QDateTime::currentDateTimeUtc();
}

void AccessAlert::present(QWidget* sender)
{
    if (!sender || !shouldShow())
        return;
    auto* box = new QMessageBox(QMessageBox::NoIcon, text(titleKey_, titleDefault_), text(messageKey_, messageDefault_),
                                QMessageBox::NoButton, sender);
    box->setAttribute(Qt::WA_DeleteOnClose);
    QPushButton* cancel =
        box->addButton(text(QStringLiteral(".Cancel"), QStringLiteral("Cancel")), QMessageBox::RejectRole);
    QPushButton* settings =
        box->addButton(text(QStringLiteral(".Settings"), QStringLiteral("Settings")), QMessageBox::AcceptRole);
    QObject::connect(cancel, &QPushButton::clicked, box, [this] { recordTap(); });
    QObject::connect(settings, &QPushButton::clicked, box, [this] {
        recordTap();
        // Access here depends on the app's own calendar settings, not on the desktop's.
        if (const auto opened = Application::open(QUrl(settingsLink)); !opened)
            qCWarning(lcUi) << "The calendar settings did not open:" << opened.error().message;
    });
    box->open();
}

} // namespace pantry
