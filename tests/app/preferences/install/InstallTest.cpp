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
#include "tests/support/TempFolder.h"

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
    root.resize(1024, 700);
    root.show();

    const std::function<void()> refusals[] = {
        [&] { pantry::Planning::shared().whenAuthorized(&root, [] { ADD_FAILURE() << "access was refused"; }); },
        [&] { pantry::Shopping::shared().whenAuthorized(&root, [] { ADD_FAILURE() << "access was refused"; }); },
    };
    for (const auto& refuse : refusals) {
        refuse();
        QMessageBox* alert = nullptr;
        ASSERT_TRUE(waitFor([&] {
            const auto boxes = root.findChildren<QMessageBox*>();
            alert = boxes.isEmpty() ? nullptr : boxes.first();
            return alert && alert->isVisible();
        }));
        QPushButton* settings = nullptr;
        for (auto* button : alert->findChildren<QPushButton*>())
            if (button->text() == u"Settings")
                settings = button;
        ASSERT_TRUE(settings);
        QTest::mouseClick(settings, Qt::LeftButton);
        auto* sheet = dynamic_cast<PreferencesController*>(root.presentedViewController());
        ASSERT_TRUE(sheet) << "the program's link handler presents the settings";
        EXPECT_TRUE(dynamic_cast<CalendarPrefsViewController*>(sheet->topViewController()));
        root.dismiss();
        ASSERT_TRUE(
            waitFor([&] { return !root.presentedViewController() && root.findChildren<QMessageBox*>().isEmpty(); }));
        // The alert is skipped right after a tap; the next one comes later.
        QTest::qWait(150);
    }

    pantry::Planning::replaceShared(nullptr);
    pantry::Shopping::replaceShared(nullptr);
    AppServices::shared() = {};
    Settings::replaceShared(nullptr);
}
