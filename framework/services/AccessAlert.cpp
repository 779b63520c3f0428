#include "framework/services/AccessAlert.h"

#include "framework/ui/Application.h"
#include "framework/ui/Localized.h"
#include "platform/log/Categories.h"
#include "platform/ui/AlertPresenter.h"

#include <QUrl>
#include <QWidget>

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
    return !shown_ && (!lastTap_.isValid() || lastTap_.msecsTo(QDateTime::currentDateTimeUtc()) >= 100);
}

void AccessAlert::recordTap()
{
    lastTap_ = QDateTime::currentDateTimeUtc();
}

void AccessAlert::present(QWidget* sender)
{
    if (!sender || !shouldShow())
        return;
    // A screen closed before its access was answered (settings dismissed meanwhile) leaves
    // nobody to tell, and an alert of its own would stay over the window once it is gone.
    if (const QWidget* window = sender->window();
        window->isHidden() && window->testAttribute(Qt::WA_WState_ExplicitShowHide))
        return;
    // Through the alert presenter, as every other alert: the title is said in the alert itself.
    const platform::AlertSpec alert{
        text(titleKey_, titleDefault_),
        text(messageKey_, messageDefault_),
        {{text(QStringLiteral(".Cancel"), QStringLiteral("Cancel")), platform::AlertSpec::Role::cancel},
         {text(QStringLiteral(".Settings"), QStringLiteral("Settings")), platform::AlertSpec::Role::normal}},
        1};
    shown_ = true;
    platform::AlertPresenter::shared().present(alert, sender, [this](int button) {
        shown_ = false;
        recordTap();
        if (button != 1)
            return;
        // Access here depends on the app's own calendar settings, not on the desktop's.
        if (const auto opened = Application::open(QUrl(settingsLink)); !opened)
            qCWarning(lcUi) << "The calendar settings did not open:" << opened.error().message;
    });
}

} // namespace pantry
