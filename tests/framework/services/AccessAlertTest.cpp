#include "framework/services/AccessAlert.h"

#include <QThread>
#include <gtest/gtest.h>

using pantry::AccessAlert;

TEST(AccessAlert, IsSkippedRightAfterATapAndUsesEnglishDefaults)
{
    AccessAlert alert(QStringLiteral("plan.AccessDenied"), QStringLiteral("Access to Calendar was denied."),
                      QStringLiteral("plan.AccessDeniedMessage"), QStringLiteral("Message"));
    EXPECT_TRUE(alert.shouldShow());
    alert.recordTap();
    EXPECT_FALSE(alert.shouldShow());
    QThread::msleep(120);
    EXPECT_TRUE(alert.shouldShow());
    EXPECT_EQ(AccessAlert::text(QStringLiteral("no.such.key"), QStringLiteral("Recipe")), "Recipe");
}
