#pragma once

#include "platform/dispatch/DispatchDriver.h"
#include "platform/dispatch/Queue.h"
#include "platform/usernotifications/DesktopNotifications.h"
#include "platform/usernotifications/UserNotificationCenter.h"
#include "tests/support/SessionBus.h"
#include "tests/support/TempFolder.h"
#include "tests/support/Wait.h"

#include <gtest/gtest.h>

namespace nimo::test {

// A private session bus with a recording notification service, a virtual clock, and a
// folder for the centre's file.
class NotificationFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(bus.isRunning()) << "dbus-daemon did not start";
        ASSERT_TRUE(server->isRegistered());
    }

    // Runs the main queue until the condition holds; the centre answers from its own thread.
    template<class Condition> bool settle(Condition condition)
    {
        return waitFor([&] {
            driver.runPending();
            return condition();
        });
    }

    // Lets work in flight on the centre's queue and the main queue finish.
    void drain(platform::UserNotificationCenter& center)
    {
        for (int i = 0; i < 3; ++i) {
            center.queue().sync([] {});
            QCoreApplication::processEvents();
            driver.runPending();
        }
    }

    SessionBus bus;
    std::unique_ptr<FakeNotificationServer> server = std::make_unique<FakeNotificationServer>(bus);
    platform::DesktopNotifications desktop{bus.connect()};
    TempFolder folder;
    QString path = folder.file(QStringLiteral("notifications/PendingNotifications.json"));
    platform::DispatchDriver driver;
};

} // namespace nimo::test
