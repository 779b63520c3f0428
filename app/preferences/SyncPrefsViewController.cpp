/*
 * Shows the sync switch, the account form and, when sync is on and an account exists, the state of
 * the shared collection. Every change ends in update(), which rebuilds the warning and the whole
 * snapshot from the settings and the store. Store notifications, the switch and the account form
 * all lead there. A lookup of the share answers later through a second update() that does not ask
 * again. The warning lives in extra height given to the first row, so it has to be rebuilt before
 * the rows are measured and placed after they are displayed.
 */
#include "app/preferences/SyncPrefsViewController.h"

#include "app/preferences/AccountForm.h"
#include "app/preferences/CloudSharingController.h"
#include "app/preferences/PreferencesHooks.h"
#include "app/preferences/PrefsRows.h"
#include "app/preferences/SharingSummary.h"
#include "app/store/Store.h"
#include "framework/model/Settings.h"
#include "framework/ui/Alert.h"
#include "framework/ui/Localized.h"
#include "framework/ui/MessageViews.h"
#include "framework/ui/NavigationController.h"
#include "platform/cloud/CloudContainer.h"
#include "platform/cloud/ServerAddress.h"
#include "platform/keyring/PasswordSource.h"
#include "platform/log/Categories.h"

#include <QVBoxLayout>

namespace nimo {

using pantry::Settings;
using platform::CloudAccount;
using namespace PrefsRows;

namespace {

// The Manage row while the store looks the share up: dimmed and not answering taps.
class RowSource : public ShareSourceView {
public:
    RowSource(std::weak_ptr<PrefsEntry::RowButton> row) : row_(std::move(row)) { }
    bool isListCell() const override { return true; }
    // An alpha below 1 counts as disabled, so 0.5 dims the row and 1.0 frees it. This and
    // setUserInteractionEnabled() write the same flag, and the later call wins.
    void setContentAlpha(double alpha) override { set(alpha >= 1.0); }
    void setUserInteractionEnabled(bool enabled) override { set(enabled); }

private:
    void set(bool enabled)
    {
        // The page owns the row; if it has closed meanwhile, there is nothing left to change.
        if (auto row = row_.lock()) {
            row->enabled = enabled;
            // The pointer is set when the row is configured for painting. The flag alone changes
            // nothing on screen until this repaint.
            if (row->cell)
                row->cell->update();
        }
    }
    std::weak_ptr<PrefsEntry::RowButton> row_;
};

CloudAccount cloudAccount(const AccountForm::Account& account)
{
    // An account without a server keeps the cloud file it had on this machine.
    const QString file = account.server.isEmpty() ? CloudAccount::fromSettings().databasePath : QString();
    return CloudAccount{account.user, file, account.server};
}

// An address the sync would refuse is refused here, with the sync's own reason.
std::optional<QString> checkServer(const QString& server)
{
    // An empty server is accepted only when the settings name a cloud file to sync through;
    // otherwise the parser judges the empty text like any other address.
    if (server.isEmpty() && !CloudAccount::fromSettings().databasePath.isEmpty())
        return std::nullopt;
    const auto address = platform::ServerAddress::parse(server);
    if (address)
        return std::nullopt;
    return text(QStringLiteral("prefs.sync.ServerInvalid")) + QStringLiteral("\n\n") + address.error().message;
}

// An account without a server has nothing in the keyring to forget. A password that is not found
// counts as success, because the wanted state is already reached; other errors go back to the
// caller.
platform::Result<void> forgetPassword(const AccountForm::Account& account)
{
    const CloudAccount cloud = cloudAccount(account);
    if (!cloud.usesServer())
        return {};
    auto removed = AccountForm::passwords()->removePassword(CloudAccount::keyringService, cloud.passwordKey());
    if (!removed && removed.error().code != platform::PasswordSource::notFound)
        return removed.error();
    return {};
}

AccountForm::Configuration syncAccount()
{
    AccountForm::Configuration configuration;
    configuration.serverId = QStringLiteral("cloud.server");
    configuration.userId = QStringLiteral("cloud.user");
    configuration.passwordId = QStringLiteral("cloud.password");
    configuration.saveId = QStringLiteral("cloud.account.save");
    configuration.removeId = QStringLiteral("cloud.account.remove");
    configuration.serverTitleKey = QStringLiteral("prefs.account.Server");
    configuration.saveTitleKey = QStringLiteral("prefs.sync.SignIn");
    configuration.removeTitleKey = QStringLiteral("prefs.sync.SignOut");
    configuration.userTitleKey = QStringLiteral("prefs.sync.AccountName");
    configuration.serverPlaceholder = QStringLiteral("host:5432/nimo");
    configuration.current = [] {
        const CloudAccount account = CloudAccount::fromSettings();
        return AccountForm::Account{account.server, account.userName};
    };
    configuration.checkServer = checkServer;
    configuration.needsPassword = [](const AccountForm::Account& account) {
        return cloudAccount(account).usesServer();
    };
    configuration.save = [](const AccountForm::Account& account, const std::optional<QString>& password,
                            const AccountForm::Account& previous) -> platform::Result<void> {
        const CloudAccount cloud = cloudAccount(account);
        // Storing is skipped only when no password was given, the account uses a server and
        // nothing else changed. Pressing save on an untouched form thus does not overwrite the
        // stored password with an empty one.
        if (password || !cloud.usesServer() || !(account == previous)) {
            if (auto made = cloud.makeCurrent(password.value_or(QString()), *AccountForm::passwords()); !made)
                return made;
        }
        // The old password goes only after the new account is stored, so a failure above leaves
        // the old account usable. A failure here is merely logged, since the new account is
        // already in place. For an unchanged account this step must not run: it would remove the
        // password just stored.
        if (!(previous == account))
            if (auto forgotten = forgetPassword(previous); !forgotten)
                qCWarning(lcApp) << "The old sync account's password stays in the keyring:"
                                 << forgotten.error().message;
        return {};
    };
    configuration.remove = [](const AccountForm::Account& previous) -> platform::Result<void> {
        // Signing out forgets the user, not the cloud file this machine syncs through.
        const CloudAccount signedOut{QString(),
                                     previous.server.isEmpty() ? CloudAccount::fromSettings().databasePath : QString()};
        // The signed-out account is made current first; if that fails, the password of the
        // previous account stays.
        if (auto cleared = signedOut.makeCurrent(QString(), *AccountForm::passwords()); !cleared)
            return cleared;
        return forgetPassword(previous);
    };
    return configuration;
}

} // namespace

SyncPrefsViewController::SyncPrefsViewController(QWidget* parent) : PrefsViewController(parent)
{
    // The closures below outlive any single call and may run after the page is gone, so they hold
    // a guard and not the page itself.
    QPointer<SyncPrefsViewController> guard(this);
    syncToggle_ = std::make_shared<PrefsEntry::Toggle>(
        Settings::iCloudSyncEnabledKey, text(QStringLiteral(".iCloudSync")),
        [] { return Settings::shared().iCloudSyncEnabled(); },
        [guard](QWidget*, bool on) {
            // The setting is stored even if the page is gone; update() comes after it because it
            // reads the setting back.
            Settings::shared().setICloudSyncEnabled(on);
            if (guard)
                guard->update(std::nullopt, false);
        });
    syncInfo_ = info(Settings::iCloudSyncEnabledKey + QStringLiteral(".info"), QStringLiteral("prefs.SyncInfo"));
    manage_ = std::make_shared<PrefsEntry::RowButton>(QStringLiteral("sharing-manage"),
                                                      textWithEllipsis(QStringLiteral(".Manage")), [guard] {
                                                          if (guard)
                                                              guard->manageShare();
                                                      });
    // Kept as a member because every manageShare() call hands the same source to the store, which
    // dims the Manage row through it.
    manageSource_ = std::make_shared<RowSource>(manage_);
    AccountForm::Configuration configuration = syncAccount();
    configuration.didChange = [guard](const AccountForm::Account&) {
        // Signing in or out reloads the stores; the page follows the store's account news.
        Store::shared().cloudContainer()->setAccount(CloudAccount::fromSettings());
        if (guard)
            guard->update(std::nullopt, false);
    };
    account_ = std::make_unique<AccountForm>(*this, std::move(configuration));
}

SyncPrefsViewController::~SyncPrefsViewController() = default;

SourceItem SyncPrefsViewController::item()
{
    return {QStringLiteral("SyncPrefsViewController"), text(QStringLiteral(".Sync")), QStringLiteral("icloud"),
            SourceItem::Kind::page, [] { return new SyncPrefsViewController; }};
}

void SyncPrefsViewController::viewDidLoad()
{
    PrefsViewController::viewDidLoad();
    // The first display uses the share the store already knows and asks for a fresh status at the
    // same time.
    update(std::nullopt, true);
    QPointer<SyncPrefsViewController> guard(this);
    auto& center = platform::NotificationCenter::default_();
    sharingObserver_ = center.addObserver(Store::sharingStatusDidChangeNotification, &Store::shared(),
                                          [guard](const platform::Notification& notification) {
                                              if (guard)
                                                  guard->sharingStatusDidChange(notification);
                                          });
    accountObserver_ = center.addObserver(Store::cloudAccountAvailabilityDidChangeNotification, nullptr,
                                          [guard](const platform::Notification&) {
                                              if (guard)
                                                  guard->cloudStatusDidChange();
                                          });
}

void SyncPrefsViewController::cloudStatusDidChange()
{
    // With sync off, neither the warning nor the sharing section is shown, so news about the
    // account changes nothing there.
    if (Settings::shared().iCloudSyncEnabled())
        update(std::nullopt, true);
}

void SyncPrefsViewController::sharingStatusDidChange(const platform::Notification& notification)
{
    const QVariant share = notification.userInfo.value(QStringLiteral("CKShare"));
    // A notification that carries the share itself is shown directly. Without one, or with a value
    // of another type, the store is asked again.
    if (share.userType() == qMetaTypeId<platform::CloudRecord>())
        update(share.value<platform::CloudRecord>(), false);
    else
        update(std::nullopt, true);
}

void SyncPrefsViewController::updateWarning()
{
    Store& store = Store::shared();
    const bool on = Settings::shared().iCloudSyncEnabled();
    // Both warnings need sync to be on. Should both hold, the connection limit wins below, with a
    // button to try again in place of signing in.
    const bool missing = on && !store.hasCloudAccount();
    // The server turns the account away for the connections its other desktops hold: signing
    // in again would not help, the user has to know why.
    const bool noConnectionLeft =
        on && store.accountError() && store.accountError()->code == platform::CloudError::RequestRateLimited;
    // The view is made anew on each update, so its text and button fit the present state. Once
    // placed, it is a child of the holder in the first row; clearing the pointer makes rowHeight()
    // and placeWarning() treat it as absent.
    if (warningView_) {
        delete warningView_;
        warningView_ = nullptr;
        // The room above the rows that held it goes with it.
        collectionView()->setIndexWidget(collectionView()->rows()->index(0, 0), nullptr);
    }
    if (!missing && !noConnectionLeft)
        return;
    // The page is the parent for now. placeWarning() takes that as the sign that the view has not
    // yet been moved into the list.
    warningView_ = new pantry::WarningView(this);
    warningView_->setSymbol(QStringLiteral("bolt.horizontal.icloud.fill"));
    if (noConnectionLeft) {
        warningView_->setTitle(text(QStringLiteral("sync.connectionLimit.Title")));
        warningView_->setText(text(QStringLiteral("sync.connectionLimit.Text")));
        warningView_->setButton(text(QStringLiteral("store.TryAgain")));
        // Held weakly, so the button does not keep the store alive.
        std::weak_ptr<Store> weak = store.weak_from_this();
        warningView_->action = [weak] {
            if (auto checked = weak.lock())
                checked->cloudAccountChanged();
        };
    } else {
        warningView_->setTitle(text(QStringLiteral("alert.noCloudAccount.Title")));
        warningView_->setText(text(QStringLiteral("alert.noCloudAccount.Text.iOS")));
        warningView_->setButton(textWithEllipsis(QStringLiteral("prefs.sync.SignIn")));
        QPointer<SyncPrefsViewController> guard(this);
        warningView_->action = [guard] {
            if (!guard)
                return;
            // The field is looked up at the time of the tap, as the rows may have been replaced
            // since the warning was made. The row is scrolled into sight before its field takes
            // the keyboard.
            if (QWidget* server = guard->control(QStringLiteral("cloud.server"))) {
                guard->collectionView()->scrollTo(guard->modelIndex({guard->entry(QStringLiteral("cloud.server"))}));
                server->setFocus(Qt::OtherFocusReason);
            }
        };
    }
}

// The warning sits in the room above the first section and scrolls with the rows, so that on
// a low screen it leaves the rows the whole height of the page to scroll through.
void SyncPrefsViewController::displayWithWarning(const PrefsViewSnapshot& snapshot)
{
    // The room above the rows follows the warning shown.
    collectionView()->forgetRowHeights();
    // Displaying lays the rows out and so asks rowHeight() for the room. Only after that is there
    // sure to be a first row to hang the warning on.
    PrefsViewController::display(snapshot);
    placeWarning();
}

void SyncPrefsViewController::placeWarning()
{
    const QModelIndex top = collectionView()->rows()->index(0, 0);
    // A view whose parent is no longer the page already sits in a holder and must not be moved
    // again.
    if (!warningView_ || !top.isValid() || warningView_->parentWidget() != this)
        return;
    auto* holder = new QWidget;
    auto* box = new QVBoxLayout(holder);
    box->setContentsMargins(0, 0, 0, 0);
    // The layout takes the view over from the page. The stretch below keeps it at the top of the
    // row, clear of the section title, which is painted at the bottom.
    box->addWidget(warningView_);
    box->addStretch(1);
    warningView_->show();
    collectionView()->setIndexWidget(top, holder);
}

// Only the first row grows, and only while there is a warning: a row of 40 with a warning of 120
// becomes 160. Where the text wraps, the height depends on the width, so a narrower page gives a
// taller row.
int SyncPrefsViewController::rowHeight(quint64 id, int width)
{
    const int height = PrefsViewController::rowHeight(id, width);
    if (!warningView_ || collectionView()->rows()->row(id) != 0)
        return height;
    return height + (warningView_->hasHeightForWidth() ? warningView_->heightForWidth(width)
                                                       : warningView_->sizeHint().height());
}

void SyncPrefsViewController::update(const std::optional<platform::CloudRecord>& share, bool checkStatus)
{
    updateWarning();
    PrefsViewSnapshot snapshot;
    // The section and row ids stay the same from one update to the next, and items are compared by
    // id, so the list can tell which rows remain.
    const PrefsViewSection sync{QStringLiteral("icloud-sync"), QString()};
    const PrefsViewSection account{QStringLiteral("sync-account"), text(QStringLiteral("prefs.sync.Account"))};
    snapshot.appendSections({sync, account});
    snapshot.appendItems({{syncToggle_}, {syncInfo_}}, sync);
    snapshot.appendItems(account_->rows(), account);
    Store& store = Store::shared();
    if (!Settings::shared().iCloudSyncEnabled() || !store.hasCloudAccount()) {
        displayWithWarning(snapshot);
        return;
    }
    const PrefsViewSection sharing{QStringLiteral("icloud-sharing"), text(QStringLiteral("prefs.sharing.Collection"))};
    snapshot.appendSections({sharing});
    snapshot.appendItems({{manage_}}, sharing);
    if (checkStatus) {
        QPointer<SyncPrefsViewController> guard(this);
        // The answer comes back with checkStatus false; with true, each answer would start another
        // lookup.
        store.checkShareStatus([guard](const std::optional<platform::CloudRecord>& found) {
            if (guard)
                guard->update(found, false);
        });
    }
    // A share passed in goes before the one the store holds. A lookup that found none passes
    // nothing, and then the store's share, if there is one, is still shown.
    const std::optional<platform::CloudRecord> shown = share ? share : store.share();
    if (!shown) {
        displayWithWarning(snapshot);
        return;
    }
    QStringList lines = SharingSummary::lines(*shown);
    // `last` is the section that receives the summary row: the sharing section for the owner, a
    // section of its own for someone who joined another person's share.
    PrefsViewSection last = sharing;
    if (!SharingSummary::isOwnedByCurrentUser(*shown)) {
        lines = {text(QStringLiteral("prefs.sharing.MyRecipesInfo"))};
        last = {QStringLiteral("icloud-sharingpadd"), text(QStringLiteral("prefs.sharing.MyRecipes"))};
        snapshot.appendSections({last});
        // The row for adding recipes appears only when the application has installed the hook that
        // does the work.
        if (PreferencesHooks::shared().reviewMyRecipes) {
            QPointer<SyncPrefsViewController> guard(this);
            snapshot.appendItems(
                {{std::make_shared<PrefsEntry::RowButton>(
                    QStringLiteral("Sharing.Add"), textWithEllipsis(QStringLiteral("prefs.sharing.MyRecipesAdd")),
                    [guard] {
                        if (guard)
                            guard->addToSharedCollection();
                    })}},
                last);
        }
    }
    const QString summary = lines.join(QLatin1Char('\n'));
    // An owner with no people and no open invitations has no lines, and an empty row is left out.
    if (!summary.trimmed().isEmpty())
        snapshot.appendItems({{std::make_shared<PrefsEntry::Info>(QStringLiteral("Sharing"), summary)}}, last);
    displayWithWarning(snapshot);
}

void SyncPrefsViewController::manageShare()
{
    QPointer<SyncPrefsViewController> guard(this);
    // The sheet may arrive after the page has closed, or while it is in no navigation controller;
    // in both cases nothing is opened.
    Store::shared().manageShare(manageSource_, [guard](const Store::SharingSheet& sheet) {
        if (!guard)
            return;
        if (auto* navigation = guard->navigationController())
            navigation->pushViewController(new CloudSharingController(sheet), true);
    });
}

void SyncPrefsViewController::addToSharedCollection()
{
    const auto& review = PreferencesHooks::shared().reviewMyRecipes;
    // A hook that returns true has dealt with the request. With no hook, or one that returns
    // false, the user is told that there are no recipes.
    if (review && review(this))
        return;
    pantry::Alert::inform(this, text(QStringLiteral("recipes.noRecipes")), QString(), pantry::localized::OK());
}

} // namespace nimo
