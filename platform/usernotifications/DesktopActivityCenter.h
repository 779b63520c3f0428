#pragma once

#include "platform/usernotifications/ActivityCenter.h"

#include <QStringList>
#include <functional>
#include <optional>
#include <memory>

namespace platform {

class DesktopNotifications;

// What the program's activity widget makes of its running activities.
struct ActivityPresentation {
    QString title;
    QStringList lines;
    // Seconds until the drawing would read differently (a time left that counts down); none
    // when it holds until the next minute.
    std::optional<double> changesIn = std::nullopt;

    bool operator==(const ActivityPresentation&) const = default;
};

// Where the running activities show: a system-tray entry or a notification that stays.
class ActivitySurface {
public:
    virtual ~ActivitySurface() = default;
    virtual bool isAvailable() const = 0;
    virtual void show(const ActivityPresentation& presentation) = 0;
    virtual void hide() = 0;
    // Called when the user puts the surface away.
    std::function<void()> dismissed;

    // The tray where the desktop has one (a status-notifier or system-tray host), otherwise a
    // notification that stays until it is closed.
    static std::unique_ptr<ActivitySurface> forDesktop(DesktopNotifications& notifications);
    static std::unique_ptr<ActivitySurface> tray();
    static std::unique_ptr<ActivitySurface> notification(DesktopNotifications& notifications);
};

// Live activities shown on one surface, redrawn on the main queue's next turn after they
// change, and while any runs once a minute or sooner when the drawing says it changes sooner. Activities the user put away with the surface are
// dismissed and stay among the activities until they are ended.
class DesktopActivityCenter final : public ActivityCenter {
public:
    using Widget = std::function<ActivityPresentation(const QList<std::shared_ptr<const Activity>>& running)>;

    DesktopActivityCenter(std::unique_ptr<ActivitySurface> surface, Widget widget);
    ~DesktopActivityCenter() override;

    bool areActivitiesEnabled() const override;
    QList<std::shared_ptr<Activity>> activities() const override;
    Result<std::shared_ptr<Activity>> request(const QJsonObject& attributes, const QJsonObject& content) override;
    void end(const std::shared_ptr<Activity>& activity, const QJsonObject& finalContent) override;
    // Takes the surface off the desktop for good, as the program quits: nothing rings once it
    // has gone. The activities stay as they are.
    void withdraw();

private:
    void refresh();
    void redraw();
    void scheduleRedraw(std::optional<double> changesIn);
    void dismissAll();

    std::unique_ptr<ActivitySurface> surface_;
    Widget widget_;
    QList<std::shared_ptr<Activity>> activities_;
    // Only the redraw scheduled last runs.
    quint64 redrawGeneration_ = 0;
    bool redrawScheduled_ = false;
    bool withdrawn_ = false;
    std::shared_ptr<int> alive_ = std::make_shared<int>();
};

} // namespace platform
