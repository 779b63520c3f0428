/*
 * Stands in for the system's activity centre in memory: request() adds to the list, end() takes
 * out of it, and public fields let a test set the behaviour beforehand and inspect the outcome
 * afterwards.
 */
#pragma once

#include "platform/usernotifications/ActivityCenter.h"

#include <QStringList>

namespace nimo::test {

// Live activities kept in a list; records each end with its final status.
class FakeActivityCenter final : public platform::ActivityCenter {
public:
    bool areActivitiesEnabled() const override { return enabled; }
    // Returned by value, so a caller can end activities while looping over the result.
    QList<std::shared_ptr<platform::Activity>> activities() const override { return list; }

    platform::Result<std::shared_ptr<platform::Activity>> request(const QJsonObject& attributes,
                                                                  const QJsonObject& content) override
    {
        if (failRequests)
            return platform::Error{QStringLiteral("refused")};
        // made rises after the refusal check, so refused requests do not count.
        auto activity = std::make_shared<platform::Activity>(QString::number(++made), attributes, content);
        list.append(activity);
        return activity;
    }

    void end(const std::shared_ptr<platform::Activity>& activity, const QJsonObject& finalContent) override
    {
        ended << activity->attributes().value(QStringLiteral("title")).toString() + u'/' +
                     finalContent.value(QStringLiteral("status")).toString();
        // The activity is shared, so a test that kept a pointer can still read the final status
        // after it leaves the list.
        activity->setContent(finalContent);
        activity->setState(platform::ActivityState::dismissed);
        list.removeAll(activity);
    }

    // Titles of the running activities.
    QStringList running() const
    {
        QStringList titles;
        for (const auto& activity : list) {
            // An activity that a test marked stale or dismissed stays in the list but is not named
            // here.
            if (activity->state() == platform::ActivityState::active)
                titles << activity->attributes().value(QStringLiteral("title")).toString();
        }
        return titles;
    }

    bool enabled = true;
    bool failRequests = false;
    int made = 0;
    QList<std::shared_ptr<platform::Activity>> list;
    QStringList ended;
};

} // namespace nimo::test
