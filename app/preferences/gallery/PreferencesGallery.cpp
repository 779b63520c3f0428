// The settings sheet's pages as `make screens` draws them.
#include "screens/Gallery.h"

#include "app/preferences/CloudSharingController.h"
#include "app/preferences/HelpViewController.h"
#include "app/preferences/OptionsList.h"
#include "app/preferences/PreferencesController.h"
#include "app/preferences/SyncPrefsViewController.h"
#include "platform/cloud/MirroringContainer.h"

#include <QCoreApplication>

using namespace nimo;

namespace {

QWidget* sheetOn(const QString& page)
{
    QCoreApplication::setApplicationVersion(QStringLiteral("2.4"));
    return PreferencesController::make(page);
}

platform::CloudParticipant
participant(const QString& name, bool accepted, platform::CloudParticipant::Permission permission,
            platform::CloudParticipant::Role role = platform::CloudParticipant::Role::PrivateUser)
{
    platform::CloudParticipant person;
    person.userName = name;
    person.accepted = accepted;
    person.permission = permission;
    person.role = role;
    return person;
}

const screens::Registration index("prefs-index", [](QSize) { return sheetOn({}); });
const screens::Registration general(
    "prefs-general", [](QSize) { return sheetOn(QStringLiteral("general")); }, 1100);
const screens::Registration options("prefs-options", [](QSize) -> QWidget* {
    auto* sheet = PreferencesController::make(QStringLiteral("general"));
    if (auto* page = dynamic_cast<PrefsViewController*>(sheet->topViewController())) {
        page->loadViewIfNeeded();
        page->select(QStringLiteral("app.appearance.font-style"));
    }
    return sheet;
});
const screens::Registration groceries("prefs-groceries", [](QSize) { return sheetOn(QStringLiteral("groceries")); });
const screens::Registration plan(
    "prefs-plan", [](QSize) { return sheetOn(QStringLiteral("plan")); }, 1100);
const screens::Registration sync(
    "prefs-sync", [](QSize) { return sheetOn(QStringLiteral("sync")); }, 1000);
const screens::Registration sharing("prefs-sharing", [](QSize) -> QWidget* {
    using Permission = platform::CloudParticipant::Permission;
    platform::CloudRecord share =
        platform::CloudRecord::zoneWideShare({platform::MirroringContainer::zoneName, QStringLiteral("ada")});
    share.participants = {
        participant(QStringLiteral("ada"), true, Permission::ReadWrite, platform::CloudParticipant::Role::Owner),
        participant(QStringLiteral("ben"), true, Permission::ReadWrite),
        participant(QStringLiteral("chiara"), true, Permission::ReadOnly),
        participant(QStringLiteral("dev"), false, Permission::ReadWrite)};
    share.currentUserName = QStringLiteral("ada");
    Store::SharingSheet sheet;
    sheet.share = share;
    auto* controller = new PreferencesController;
    controller->pushViewController(new CloudSharingController(sheet), false);
    return controller;
});
const screens::Registration help("prefs-help-unavailable", [](QSize) -> QWidget* {
    auto* controller = new PreferencesController;
    auto* help = new HelpViewController;
    controller->pushViewController(help, false);
    help->loadViewIfNeeded();
    help->showUnavailable();
    return controller;
});

} // namespace
