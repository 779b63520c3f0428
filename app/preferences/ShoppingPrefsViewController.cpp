/*
 * Lets the user pick the reminders list that the shopping service uses. The two rows are made once
 * in the constructor and shown by reloadEntries(), which viewDidLoad() leaves to the service's
 * authorization callback. Until then a page without access shows a single explanatory row.
 */
#include "app/preferences/ShoppingPrefsViewController.h"

#include "app/preferences/PrefsRows.h"
#include "framework/model/Settings.h"
#include "framework/services/Shopping.h"

namespace nimo {

using pantry::Settings;
using namespace PrefsRows;

ShoppingPrefsViewController::ShoppingPrefsViewController(QWidget* parent)
    : PrefsViewController(parent),
      listItem_(std::make_shared<PrefsEntry::Select>(
          Settings::remindersListKey, text(QStringLiteral("groceries.RemindersList")),
          [] { return Settings::shared().remindersList(); },
          [] {
              // The titles are gathered anew on each call, so the choices follow the lists the
              // service has at that time. The choice is stored by title, not by an identifier.
              QStringList titles;
              for (const auto& list : pantry::Shopping::shared().calendars())
                  titles.append(list->title);
              return titles;
          },
          nullptr, [](const QString& title) { Settings::shared().setRemindersList(title); })),
      listInfo_(
          info(Settings::remindersListKey + QStringLiteral(".info"), QStringLiteral("groceries.RemindersListInfo")))
{
}

SourceItem ShoppingPrefsViewController::item()
{
    return {QStringLiteral("ShoppingPrefsViewController"), text(QStringLiteral(".Groceries")), QStringLiteral("bag"),
            SourceItem::Kind::page, [] { return new ShoppingPrefsViewController; }};
}

void ShoppingPrefsViewController::viewDidLoad()
{
    PrefsViewController::viewDidLoad();
    // This display is provisional: the snapshot built by reloadEntries() replaces it as a whole
    // once access is granted.
    if (!pantry::Shopping::shared().authorized()) {
        PrefsViewSnapshot snapshot;
        snapshot.appendSections({{QStringLiteral("recipe-list"), QString()}});
        snapshot.appendItems({{info(QStringLiteral("reminders.access"), QStringLiteral("groceries.AccessDenied"))}});
        display(snapshot);
    }
    QPointer<ShoppingPrefsViewController> guard(this);
    // The callback may come after the page has closed, hence the guard.
    pantry::Shopping::shared().whenAuthorized(this, [guard] {
        if (guard)
            guard->reloadEntries();
    });
}

void ShoppingPrefsViewController::reloadEntries()
{
    PrefsViewSnapshot snapshot;
    snapshot.appendSections({{QStringLiteral("reminders"), QString()}});
    snapshot.appendItems({{listItem_}, {listInfo_}});
    display(snapshot);
}

} // namespace nimo
