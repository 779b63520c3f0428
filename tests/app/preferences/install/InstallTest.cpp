#include "app/preferences/Install.h"
#include "app/preferences/CalendarPrefsViewController.h"
#include "app/preferences/GeneralPrefsViewController.h"
#include "app/preferences/PreferencesHooks.h"
#include "app/shell/AppDelegate.h"
#include "app/shell/AppServices.h"
#include "app/shell/RootViewController.h"
#include "app/shell/Source.h"
#include "framework/model/Settings.h"
#include "framework/services/Planning.h"
#include "framework/services/Shopping.h"
#include "platform/defaults/Defaults.h"
#include "tests/app/preferences/PrefsTesting.h"
#include "tests/support/Printers.h"
#include "tests/support/ShownAlert.h"
#include "tests/support/TempFolder.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QMessageBox>
#include <QPushButton>

using namespace nimo;
using namespace nimo::test;
using pantry::Settings;

TEST(InstallPreferences, TheProgramOpensTheSheetAndItsPagesReachTheOtherParts)
{
    TempFolder folder;
    platform::Defaults defaults{folder.file(QStringLiteral("defaults.ini"))};
    Settings::replaceShared(std::make_unique<Settings>(defaults));
    PrefsTesting testing;
    installPreferences();
    AppServices& services = AppServices::shared();
    ASSERT_TRUE(services.makePreferences);
    QWidget* exportedFrom = nullptr;
    QString exported;
    int idleTimer = 0;
    // Parts that install after the settings are reached as well.
    services.exportItem = [&](QWidget* presenter, const Source::Item& item, bool share, QWidget*) {
        exportedFrom = presenter;
        exported = item.id;
        EXPECT_FALSE(share);
    };
    services.updateIdleTimer = [&] { ++idleTimer; };

    std::unique_ptr<QWidget> made(services.makePreferences(QStringLiteral("general")));
    auto* sheet = dynamic_cast<PreferencesController*>(made.get());
    ASSERT_TRUE(sheet);
    sheet->show();
    auto* page = dynamic_cast<GeneralPrefsViewController*>(sheet->topViewController());
    ASSERT_TRUE(page);
    page->loadViewIfNeeded();
    page->select(QStringLiteral("export"));
    EXPECT_EQ(exportedFrom, sheet);
    EXPECT_EQ(exported, QStringLiteral("recipes.all"));
    flip(*page, Settings::dishviewDisablesAutoLockKey);
    EXPECT_EQ(idleTimer, 1);

    std::unique_ptr<QWidget> index(services.makePreferences(QString()));
    ASSERT_TRUE(dynamic_cast<PreferencesController*>(index.get()));
    EXPECT_EQ(dynamic_cast<PreferencesController*>(index.get())->topViewController(),
              dynamic_cast<PreferencesController*>(index.get())->sourceList());

    made.reset();
    index.reset();
    services = {};
    PreferencesHooks::shared() = {};
    Settings::replaceShared(nullptr);
}

TEST(InstallPreferences, SettingsInTheCalendarAndRemindersAccessAlertsOpensTheCalendarSettings)
{
    TempFolder folder;
    platform::Defaults defaults{folder.file(QStringLiteral("defaults.ini"))};
    Settings::replaceShared(std::make_unique<Settings>(defaults));
    auto store = platform::EventStore::make(folder.file(QStringLiteral("Calendars")));
    for (auto type : {platform::EntityType::event, platform::EntityType::reminder})
        store->setAuthorizationStatus(type, platform::EventStore::AuthorizationStatus::denied);
    pantry::Planning::replaceShared(std::make_unique<pantry::Planning>(store));
    pantry::Shopping::replaceShared(std::make_unique<pantry::Shopping>(store));
    installPreferences();
    AppDelegate program; // the program's hook for its own links
    RootViewController root;
    root.show();

    const std::pair<QString, std::function<void()>> refusals[] = {
        {QStringLiteral("Access to Calendar was denied."),
         [&] { pantry::Planning::shared().whenAuthorized(&root, [] { ADD_FAILURE() << "access was refused"; }); }},
        {QStringLiteral("Access to Reminders was denied."),
         [&] { pantry::Shopping::shared().whenAuthorized(&root, [] { ADD_FAILURE() << "access was refused"; }); }},
    };
    // In the regular layout and in the narrow one.
    for (const int width : {1024, 480}) {
        root.resize(width, 700);
        QApplication::processEvents();
        ASSERT_EQ(root.compactController() != nullptr, width < 700);
        for (const auto& [title, refuse] : refusals) {
            refuse();
            const auto alert = shownAlert(&root);
            ASSERT_TRUE(alert);
            ASSERT_FALSE(alert->texts.isEmpty());
            EXPECT_EQ(alert->texts.first(), title) << "the alert says its title in its body";
            QPushButton* settings = nullptr;
            for (auto* button : alert->box->findChildren<QPushButton*>())
                if (button->text() == u"Settings")
                    settings = button;
            ASSERT_TRUE(settings);
            QTest::mouseClick(settings, Qt::LeftButton);
            auto* sheet = dynamic_cast<PreferencesController*>(root.presentedViewController());
            ASSERT_TRUE(sheet) << "the program's link handler presents the settings";
            EXPECT_TRUE(dynamic_cast<CalendarPrefsViewController*>(sheet->topViewController()));
            root.dismiss();
            ASSERT_TRUE(waitFor(
                [&] { return !root.presentedViewController() && root.findChildren<QMessageBox*>().isEmpty(); }));
            // The alert is skipped right after a tap; the next one comes later.
            QTest::qWait(150);
        }
    }

    pantry::Planning::replaceShared(nullptr);
    pantry::Shopping::replaceShared(nullptr);
    AppServices::shared() = {};
    Settings::replaceShared(nullptr);
}

// Write a Review… hands the page to the desktop's launcher, which says by its exit status
// whether any program took it: 3 is the launcher's "no method available".
TEST(InstallPreferences, WriteAReviewSaysSoWhenTheDesktopHasNoProgramForTheLink)
{
    TempFolder folder;
    platform::Defaults defaults{folder.file(QStringLiteral("defaults.ini"))};
    Settings::replaceShared(std::make_unique<Settings>(defaults));
    installPreferences();
    AppDelegate program; // the program's own way of opening links
    // The desktop's launcher, first on the search path: it notes the link and ends with the
    // status the test chose.
    QDir(folder.path()).mkdir(QStringLiteral("bin"));
    const QString launcher = folder.file(QStringLiteral("bin/xdg-open"));
    const QString handed = folder.file(QStringLiteral("handed"));
    const QString status = folder.file(QStringLiteral("status"));
    {
        QFile script(launcher);
        ASSERT_TRUE(script.open(QIODevice::WriteOnly));
        script.write(QStringLiteral("#!/bin/sh\necho \"$1\" >> '%1'\nexit $(cat '%2')\n").arg(handed, status).toUtf8());
    }
    QFile::setPermissions(launcher, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    const QByteArray path = qgetenv("PATH");
    qputenv("PATH", QFile::encodeName(folder.file(QStringLiteral("bin"))) + ':' + path);
    RootViewController root;
    root.show();
    const QString address = Settings::shared().reviewAddress().toString(QUrl::FullyEncoded);

    int launches = 0;
    // In the regular layout and in the narrow one; a program that takes the link is not
    // followed by an alert, one that none takes is.
    for (const int width : {1024, 480}) {
        root.resize(width, 700);
        QApplication::processEvents();
        for (const int exitStatus : {0, 3}) {
            QFile chosen(status);
            ASSERT_TRUE(chosen.open(QIODevice::WriteOnly));
            chosen.write(QByteArray::number(exitStatus));
            chosen.close();
            root.settings();
            auto* sheet = dynamic_cast<PreferencesController*>(root.presentedViewController());
            ASSERT_TRUE(sheet);
            sheet->sourceList()->select(QStringLiteral("RateNimoPrefsController"));
            ++launches;
            ASSERT_TRUE(waitFor([&] { return fileContents(handed).count('\n') == launches; }));
            EXPECT_TRUE(QString::fromUtf8(fileContents(handed)).endsWith(address + u'\n'));
            if (exitStatus == 0) {
                EXPECT_TRUE(root.findChildren<QMessageBox*>().isEmpty()) << "a program took the page";
            } else {
                const auto alert = shownAlert(&root);
                ASSERT_TRUE(alert) << width;
                ASSERT_EQ(alert->texts.size(), 2);
                EXPECT_EQ(alert->texts[0], QStringLiteral("The review page could not be opened"));
                EXPECT_TRUE(alert->texts[1].contains(address)) << alert->texts[1].toStdString();
                alert->box->close();
            }
            root.dismiss();
            ASSERT_TRUE(waitFor(
                [&] { return !root.presentedViewController() && root.findChildren<QMessageBox*>().isEmpty(); }));
        }
    }

    qputenv("PATH", path);
    AppServices::shared() = {};
    Settings::replaceShared(nullptr);
}
