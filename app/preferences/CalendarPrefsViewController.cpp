/*
 * Builds the meal plan's settings page and ties its account rows to the settings and the keyring.
 * The constructor makes the rows that are reused for the life of the page and gives the account
 * form its functions. The page then shows one of two layouts, a notice until calendar access is
 * granted and the full set of rows afterwards, both ending with the account. A save or removal
 * that worked writes the settings first and then shows the current layout again. The functions
 * that store and forget passwords run off the main queue and must not touch widgets.
 */
#include "app/preferences/CalendarPrefsViewController.h"

#include "app/preferences/AccountForm.h"
#include "app/preferences/PrefsRows.h"
#include "framework/model/Settings.h"
#include "framework/services/Planning.h"
#include "platform/calendar/CalDavStore.h"
#include "platform/keyring/PasswordSource.h"
#include "platform/log/Categories.h"

#include <QUrl>

namespace nimo {

using pantry::Settings;
using namespace PrefsRows;

namespace {

// Storing and forgetting both take their key from here, so a password is removed under the key it
// was stored with.
QString keyringKey(const AccountForm::Account& account)
{
    return platform::CalDavAccount{QUrl(account.server), account.user}.keyringKey();
}

// Forgets the password of an account that is no longer used; one that was never stored is
// no failure.
platform::Result<void> forgetPassword(const AccountForm::Account& account)
{
    // The first account to be saved replaces an empty one, which has no password to forget.
    if (account.isEmpty())
        return {};
    auto removed =
        AccountForm::passwords()->removePassword(platform::CalDavAccount::keyringService, keyringKey(account));
    if (!removed && removed.error().code != platform::PasswordSource::notFound)
        return removed.error();
    return {};
}

std::optional<QString> checkServer(const QString& server)
{
    const QUrl url(server, QUrl::StrictMode);
    if (url.isValid() && !url.host().isEmpty() && (url.scheme() == u"https" || url.scheme() == u"http"))
        return std::nullopt;
    return text(QStringLiteral("prefs.calendar.ServerInvalid"));
}

// The getter and setter come as member pointers, so one function serves all three meals. The
// settings are asked when the row reads or writes, not when it is made.
std::shared_ptr<PrefsEntry> mealTime(const QString& id, const QString& titleKey,
                                     pantry::Date::Time (Settings::*read)() const,
                                     void (Settings::*write)(pantry::Date::Time))
{
    return std::make_shared<PrefsEntry::TimePicker>(
        id, text(titleKey), [read] { return (Settings::shared().*read)(); },
        [write](pantry::Date::Time time) { (Settings::shared().*write)(time); });
}

} // namespace

// These rows fetch their values and the calendar titles through closures, so the same objects can
// go into a later layout and show what is current then.
CalendarPrefsViewController::CalendarPrefsViewController(QWidget* parent)
    : PrefsViewController(parent),
      listItem_(std::make_shared<PrefsEntry::Select>(
          Settings::calendarKey, text(QStringLiteral(".Plan")), [] { return Settings::shared().calendar(); },
          [] {
              QStringList titles;
              for (const auto& calendar : pantry::Planning::shared().calendars())
                  titles.append(calendar->title);
              return titles;
          },
          nullptr, [](const QString& title) { Settings::shared().setCalendar(title); })),
      listInfo_(info(Settings::calendarKey + QStringLiteral(".info"), QStringLiteral("plan.CalendarInfo"))),
      displayInLists_(toggle(
          QStringLiteral("displayInLists"), QStringLiteral("recipes.Lists"),
          [] { return Settings::shared().calendarDisplayInRecipeLists(); },
          [](bool on) { Settings::shared().setCalendarDisplayInRecipeLists(on); })),
      displayInViewer_(toggle(
          QStringLiteral("displayInViewer"), QStringLiteral("recipe.Viewer"),
          [] { return Settings::shared().calendarDisplayInDishview(); },
          [](bool on) { Settings::shared().setCalendarDisplayInDishview(on); })),
      accountInfo_(info(QStringLiteral("calendar.account.info"), QStringLiteral("prefs.calendar.AccountInfo")))
{
    // needsPassword is left unset, so the form refuses a new or changed account that comes without
    // a password.
    AccountForm::Configuration configuration;
    configuration.serverId = Settings::calendarAccountServerKey;
    configuration.userId = Settings::calendarAccountUserKey;
    configuration.passwordId = QStringLiteral("calendar.account.password");
    configuration.saveId = QStringLiteral("calendar.account.save");
    configuration.removeId = QStringLiteral("calendar.account.remove");
    configuration.serverTitleKey = QStringLiteral("prefs.account.Server");
    configuration.saveTitleKey = QStringLiteral("prefs.account.Save");
    configuration.removeTitleKey = QStringLiteral("prefs.account.Remove");
    configuration.userTitleKey = QStringLiteral("prefs.account.User");
    configuration.serverPlaceholder = QStringLiteral("https://");
    configuration.current = [] {
        return AccountForm::Account{Settings::shared().calendarAccountServer(),
                                    Settings::shared().calendarAccountUser()};
    };
    configuration.checkServer = checkServer;
    // The password goes first: if the keyring refuses it, the previous account's password has not
    // been forgotten and the settings are untouched.
    configuration.save = [](const AccountForm::Account& account, const std::optional<QString>& password,
                            const AccountForm::Account& previous) -> platform::Result<void> {
        if (password) {
            auto stored = AccountForm::passwords()->setPassword(platform::CalDavAccount::keyringService,
                                                                keyringKey(account), *password);
            if (!stored)
                return stored.error();
        }
        // The comparison matters: an unchanged account has the same key, and forgetting it would
        // delete the password just stored. Going from "ann" to "bob" stores bob's password, then
        // drops ann's. A failure to drop it is only logged, since the new password is already in
        // place.
        if (!(previous == account))
            if (auto forgotten = forgetPassword(previous); !forgotten)
                qCWarning(lcApp) << "The old calendar account's password stays in the keyring:"
                                 << forgotten.error().message;
        return {};
    };
    // Unlike in the save above, a keyring failure here is returned, so the user is told and the
    // settings keep the account.
    configuration.remove = forgetPassword;
    QPointer<CalendarPrefsViewController> guard(this);
    configuration.didChange = [guard](const AccountForm::Account& account) {
        // Written before the rows are rebuilt, because the form reads the stored account to decide
        // whether Remove is shown.
        Settings::shared().setCalendarAccountServer(account.server);
        Settings::shared().setCalendarAccountUser(account.user);
        if (!guard)
            return;
        if (guard->authorized_)
            guard->reloadEntries();
        else
            guard->showAccessDenied();
    };
    account_ = std::make_unique<AccountForm>(*this, std::move(configuration));
}

// Defaulted here and not in the header because destroying the unique_ptr needs AccountForm as a
// complete type.
CalendarPrefsViewController::~CalendarPrefsViewController() = default;

SourceItem CalendarPrefsViewController::item()
{
    return {QStringLiteral("CalendarPrefsViewController"), text(QStringLiteral(".Plan")), QStringLiteral("calendar"),
            SourceItem::Kind::page, [] { return new CalendarPrefsViewController; }};
}

void CalendarPrefsViewController::viewDidLoad()
{
    PrefsViewController::viewDidLoad();
    // With access granted the rows are there at once, before the sheet that shows the page
    // takes its size from them; the answer to the request comes a turn later.
    if (pantry::Planning::shared().authorized())
        reloadEntries();
    else
        showAccessDenied();
    QPointer<CalendarPrefsViewController> guard(this);
    // If the rows were already shown above, authorized_ is true and the answer changes nothing,
    // which avoids a second rebuild.
    pantry::Planning::shared().whenAuthorized(this, [guard] {
        if (guard && !guard->authorized_)
            guard->reloadEntries();
    });
}

// Asks the form for its rows afresh, so Remove comes and goes with the stored account. Callers add
// their own sections first, to keep the account at the bottom, and display the snapshot
// themselves.
void CalendarPrefsViewController::appendAccount(PrefsViewSnapshot& snapshot) const
{
    const PrefsViewSection section{QStringLiteral("calendar-account"), text(QStringLiteral("prefs.calendar.Account"))};
    snapshot.appendSections({section});
    snapshot.appendItems(account_->rows() + QList<PrefsItem>{{accountInfo_}}, section);
}

void CalendarPrefsViewController::showAccessDenied()
{
    PrefsViewSnapshot snapshot;
    snapshot.appendSections({{QStringLiteral("recipe-list"), QString()}});
    // This names no section, so it has to run while the snapshot holds just one, before the
    // account is appended.
    snapshot.appendItems({{info(QStringLiteral("plan.access"), QStringLiteral("plan.AccessDenied"))}});
    appendAccount(snapshot);
    display(snapshot);
}

void CalendarPrefsViewController::reloadEntries()
{
    // From here on a changed account brings back this full layout and no longer the access notice.
    authorized_ = true;
    PrefsViewSnapshot snapshot;
    const PrefsViewSection calendars{QStringLiteral("calendars"), QString()};
    const PrefsViewSection shownIn{QStringLiteral("display"), text(QStringLiteral("plan.DisplayIn"))};
    const PrefsViewSection time{QStringLiteral("time"), QString()};
    snapshot.appendSections({calendars, shownIn, time});
    snapshot.appendItems({{listItem_}, {listInfo_}}, calendars);
    snapshot.appendItems({{displayInLists_}, {displayInViewer_}}, shownIn);
    snapshot.appendItems({{mealTime(Settings::calendarBreakfastKey, QStringLiteral("plan.Breakfast"),
                                    &Settings::calendarBreakfast, &Settings::setCalendarBreakfast)},
                          {mealTime(Settings::calendarLunchKey, QStringLiteral("plan.Lunch"), &Settings::calendarLunch,
                                    &Settings::setCalendarLunch)},
                          {mealTime(Settings::calendarDinnerKey, QStringLiteral("plan.Dinner"),
                                    &Settings::calendarDinner, &Settings::setCalendarDinner)}},
                         time);
    appendAccount(snapshot);
    display(snapshot);
}

} // namespace nimo
