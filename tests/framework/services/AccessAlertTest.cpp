#include "framework/services/AccessAlert.h"

#include "tests/support/Wait.h"

#include <QApplication>
#include <QDesktopServices>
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
    alert.recordTap();
    EXPECT_FALSE(alert.shouldShow());
    QThread::msleep(120);
    EXPECT_TRUE(alert.shouldShow());
    EXPECT_EQ(AccessAlert::text(QStringLiteral("no.such.key"), QStringLiteral("Recipe")), "Recipe");
}

namespace {

// Stands in for the app's handler of its own links.
class LinkCatcher : public QObject {
    Q_OBJECT
public:
    QList<QUrl> opened;

public slots:
    void open(const QUrl& url) { opened.append(url); }
};

} // namespace

TEST(AccessAlert, SettingsOpensTheAppsOwnCalendarPreferences)
{
    LinkCatcher catcher;
    QDesktopServices::setUrlHandler(QStringLiteral("nimo"), &catcher, "open");
    QWidget window;
    AccessAlert alert(QStringLiteral("plan.AccessDenied"), QStringLiteral("Access to Calendar was denied."),
                      QStringLiteral("plan.AccessDeniedMessage"), QStringLiteral("Message"));
    alert.present(nullptr);
    EXPECT_TRUE(window.findChildren<QMessageBox*>().isEmpty());
    alert.present(&window);
    const auto boxes = window.findChildren<QMessageBox*>();
    ASSERT_EQ(boxes.size(), 1);
    EXPECT_EQ(boxes[0]->text(),
              "Nimo uses Calendar to manage your meal planning. Please allow Nimo to access Calendar.")
        << "the shipped English text wins over the fallback";
    QPushButton* settings = nullptr;
    for (auto* button : boxes[0]->findChildren<QPushButton*>())
        if (button->text() == u"Settings")
            settings = button;
    ASSERT_TRUE(settings);
    settings->click();
    QDesktopServices::unsetUrlHandler(QStringLiteral("nimo"));
    ASSERT_EQ(catcher.opened.size(), 1);
    EXPECT_EQ(catcher.opened[0], QUrl(AccessAlert::settingsLink));
    EXPECT_FALSE(alert.shouldShow()) << "the tap is recorded";
}

#include "AccessAlertTest.moc"
