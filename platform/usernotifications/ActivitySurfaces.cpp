#include "platform/dispatch/Queue.h"
#include "platform/log/Categories.h"
#include "platform/usernotifications/DesktopActivityCenter.h"
#include "platform/usernotifications/DesktopNotifications.h"

#include <QApplication>
#include <QGuiApplication>
#include <QIcon>
#include <QMenu>
#include <QSystemTrayIcon>

namespace platform {

namespace {

QIcon activityIcon()
{
    const QIcon fallback = QGuiApplication::windowIcon();
    return QIcon::fromTheme(QStringLiteral("alarm-symbolic"),
                            QIcon::fromTheme(QStringLiteral("chronometer"), fallback));
}

// An entry in the desktop's tray: its tooltip and menu list the running activities.
class TraySurface final : public ActivitySurface {
public:
    bool isAvailable() const override
    {
        return qobject_cast<QApplication*>(QCoreApplication::instance()) && QSystemTrayIcon::isSystemTrayAvailable();
    }

    void show(const ActivityPresentation& presentation) override
    {
        if (!isAvailable())
            return;
        if (!icon_) {
            icon_ = std::make_unique<QSystemTrayIcon>(activityIcon());
            menu_ = std::make_unique<QMenu>();
            icon_->setContextMenu(menu_.get());
        }
        menu_->clear();
        menu_->addSection(presentation.title);
        for (const QString& line : presentation.lines)
            menu_->addAction(line)->setEnabled(false);
        icon_->setToolTip((QStringList(presentation.title) + presentation.lines).join(u'\n'));
        icon_->show();
    }

    void hide() override
    {
        if (icon_)
            icon_->hide();
    }

private:
    std::unique_ptr<QMenu> menu_;
    std::unique_ptr<QSystemTrayIcon> icon_;
};

// One notification that stays until it is closed, replaced in place on every change.
class NotificationSurface final : public ActivitySurface {
public:
    explicit NotificationSurface(DesktopNotifications& notifications) : notifications_(notifications)
    {
        QObject::connect(&notifications_, &DesktopNotifications::closed, &context_,
                         [this](uint id, DesktopNotifications::CloseReason reason) {
                             if (id != shownId_ || id == 0)
                                 return;
                             shownId_ = 0;
                             // Let the centre finish what it is doing before it hears of it.
                             if (reason == DesktopNotifications::CloseReason::dismissed && dismissed)
                                 Queue::main().async([this, alive = std::weak_ptr<int>(alive_)] {
                                     if (!alive.expired() && dismissed)
                                         dismissed();
                                 });
                         });
    }

    bool isAvailable() const override { return bool(notifications_.capabilities()); }

    void show(const ActivityPresentation& presentation) override
    {
        DesktopNotifications::Message message;
        message.appName = QGuiApplication::applicationDisplayName();
        message.replacesId = shownId_;
        message.summary = presentation.title;
        message.body = presentation.lines.join(u'\n');
        message.timeout = 0;
        message.hints = {{QStringLiteral("resident"), true},
                         {QStringLiteral("suppress-sound"), true},
                         {QStringLiteral("urgency"), QVariant::fromValue(uchar(1))}};
        const auto shown = notifications_.notify(message);
        if (!shown) {
            qCWarning(lcPlatform) << "The running activities cannot be shown:" << shown.error().message;
            return;
        }
        shownId_ = *shown;
    }

    void hide() override
    {
        if (shownId_ == 0)
            return;
        const uint id = std::exchange(shownId_, 0);
        if (auto closed = notifications_.close(id); !closed)
            qCWarning(lcPlatform) << closed.error().message;
    }

private:
    DesktopNotifications& notifications_;
    QObject context_;
    uint shownId_ = 0;
    std::shared_ptr<int> alive_ = std::make_shared<int>();
};

} // namespace

std::unique_ptr<ActivitySurface> ActivitySurface::tray()
{
    return std::make_unique<TraySurface>();
}

std::unique_ptr<ActivitySurface> ActivitySurface::notification(DesktopNotifications& notifications)
{
    return std::make_unique<NotificationSurface>(notifications);
}

std::unique_ptr<ActivitySurface> ActivitySurface::forDesktop(DesktopNotifications& notifications)
{
    auto trayEntry = tray();
    if (trayEntry->isAvailable())
        return trayEntry;
    return notification(notifications);
}

} // namespace platform
