#include "app/preferences/Install.h"
#include "app/preferences/GeneralPrefsViewController.h"
#include "app/preferences/PreferencesHooks.h"
#include "app/shell/AppServices.h"
#include "app/shell/Source.h"
#include "framework/model/Settings.h"
#include "platform/defaults/Defaults.h"
#include "tests/app/preferences/PrefsTesting.h"
#include "tests/support/TempFolder.h"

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
