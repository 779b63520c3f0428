#pragma once

#include "platform/result/Result.h"

#include <QJsonObject>
#include <QList>
#include <QString>
#include <memory>

namespace platform {

enum class ActivityState { active, dismissed, ended, stale };

// One live activity: its fixed attributes and its changing content, both records of the
// program's own that only the program's activity widget reads.
class Activity {
public:
    Activity(QString id, QJsonObject attributes, QJsonObject content)
        : id_(std::move(id)), attributes_(std::move(attributes)), content_(std::move(content))
    {
    }

    const QString& id() const { return id_; }
    const QJsonObject& attributes() const { return attributes_; }
    const QJsonObject& content() const { return content_; }
    ActivityState state() const { return state_; }

    // For the centres that keep activities.
    void setContent(QJsonObject content) { content_ = std::move(content); }
    void setState(ActivityState state) { state_ = state; }

private:
    QString id_;
    QJsonObject attributes_;
    QJsonObject content_;
    ActivityState state_ = ActivityState::active;
};

// The program's live activities as far as the desktop can show them. Main thread only.
class ActivityCenter {
public:
    virtual ~ActivityCenter() = default;

    // The desktop has somewhere to show them.
    virtual bool areActivitiesEnabled() const = 0;
    // The program's activities that have not been ended, oldest first.
    virtual QList<std::shared_ptr<Activity>> activities() const = 0;
    virtual Result<std::shared_ptr<Activity>> request(const QJsonObject& attributes, const QJsonObject& content) = 0;
    // Ends it with its final content and takes it off the desktop at once: it leaves the
    // activities and its state is dismissed.
    virtual void end(const std::shared_ptr<Activity>& activity, const QJsonObject& finalContent) = 0;
};

} // namespace platform
