#include "framework/services/AccessAlert.h"
#include "framework/ui/Application.h"

#include "tests/support/ShownAlert.h"
#include "tests/support/Wait.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QMessageBox>
#include <QPushButton>
#include <QThread>
#include <QUrl>
#include <QWidget>
#include <gtest/gtest.h>

using pantry::AccessAlert;

TEST(AccessAlert, IsSkippedRightAfterATapAndUsesEnglishDefaults)
{
    AccessAlert alert(QStringLiteral("plan.AccessDenied"), QStringLiteral("Access to Calendar was denied."),
                      QStringLiteral("plan.AccessDeniedMessage"), QStringLiteral("Message"));
    EXPECT_TRUE(alert.shouldShow());
    QElapsedTimer sinceTap;
    sinceTap.start();
    alert.recordTap();
    const bool shownRightAfter = alert.shouldShow();
    // A busy machine may hold the test back past the quiet time; only an answer inside it counts.
    if (sinceTap.elapsed() < 100) {
        EXPECT_FALSE(shownRightAfter);
    }
    QThread::msleep(120);
    EXPECT_TRUE(alert.shouldShow());
    EXPECT_EQ(AccessAlert::text(QStringLiteral("no.such.key"), QStringLiteral("Recipe")), "Recipe");
}

TEST(AccessAlert, SaysItsTitleInTheAlertAndSettingsOpensTheAppsOwnCalendarPreferences)
{
    // Stands in for the program's handler of its own links.
    QList<QUrl> opened;
    const auto previous =
        std::exchange(pantry::Application::opener(), [&](const QUrl& url, const pantry::Application::Opened& done) {
            opened << url;
            done({});
        });
    QWidget window;
    window.show();
    AccessAlert alert(QStringLiteral("plan.AccessDenied"), QStringLiteral("Access to Calendar was denied."),
                      QStringLiteral("plan.AccessDeniedMessage"), QStringLiteral("Message"));
    alert.present(nullptr);
    EXPECT_TRUE(window.findChildren<QMessageBox*>().isEmpty());
    alert.present(&window);
    const auto shown = nimo::test::shownAlert(&window);
    ASSERT_TRUE(shown);
    EXPECT_EQ(shown->texts,
              (QStringList{"Access to Calendar was denied.",
                           "Nimo uses Calendar to manage your meal planning. Please allow Nimo to access Calendar."}))
        << "the title is said in the alert, not only in its title bar; the shipped English text wins";
    EXPECT_EQ(shown->buttons, (QStringList{"Cancel", "Settings"}));
    QPushButton* settings = nullptr;
    for (auto* button : shown->box->findChildren<QPushButton*>())
        if (button->text() == u"Settings")
            settings = button;
    ASSERT_TRUE(settings);
    settings->click();
    pantry::Application::opener() = previous;
    ASSERT_EQ(opened.size(), 1);
    EXPECT_EQ(opened[0], QUrl(AccessAlert::settingsLink));
    EXPECT_FALSE(alert.shouldShow()) << "the tap is recorded";
}
