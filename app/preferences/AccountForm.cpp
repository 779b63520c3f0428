/*
 * Turns what the user types into an account that the page's own functions store. The text rows
 * write into a draft; saving checks the draft, runs the page's save function on a serial
 * background queue and returns to the main queue to finish. Removal takes the same path without
 * the check. The saving_ flag covers the time in between: it turns away a second attempt and
 * disables both buttons. The form does not write the settings itself; that is left to didChange,
 * after success.
 */
#include "app/preferences/AccountForm.h"

#include "app/preferences/PrefsRows.h"
#include "framework/ui/Alert.h"
#include "framework/ui/Localized.h"
#include "platform/dispatch/Queue.h"
#include "platform/keyring/PasswordSource.h"

namespace nimo {

using namespace PrefsRows;

namespace {

// One serial queue serves all forms, so their keyring calls run one after another, and a keyring
// that makes its caller wait does not hold up the main queue.
platform::Queue& accountQueue()
{
    static const std::shared_ptr<platform::Queue> queue =
        platform::Queue::serial(QStringLiteral("app.nimo.preferences.accounts"));
    return *queue;
}

void informNotSaved(QObject* page, const QString& reason)
{
    pantry::Alert::inform(page, text(QStringLiteral("prefs.account.NotSaved")), reason, pantry::localized::OK());
}

} // namespace

// Returns a reference so that the store can be replaced by assignment; if it is set to null, the
// next call puts the desktop keyring back.
std::shared_ptr<platform::PasswordSource>& AccountForm::passwords()
{
    static std::shared_ptr<platform::PasswordSource> source;
    if (!source)
        source = platform::PasswordSource::keyring();
    return source;
}

// The draft is read through configuration_ because the parameter has been moved from by then. This
// relies on configuration_ being declared before draft_.
AccountForm::AccountForm(PrefsViewController& page, Configuration configuration)
    : page_(&page), configuration_(std::move(configuration)), draft_(configuration_.current())
{
    // The rows are shared with the page and may outlive the form, so their closures check this
    // before touching a member. alive_ is declared last and therefore expires before the other
    // members are destroyed.
    const auto alive = std::weak_ptr<int>(alive_);
    serverField_ = std::make_shared<PrefsEntry::TextField>(
        configuration_.serverId, text(configuration_.serverTitleKey),
        [this, alive] { return alive.expired() ? QString() : draft_.server; },
        [this, alive](const QString& text) {
            // Trimmed so that "ann " still equals a stored "ann" and does not count as another
            // account. The password below is kept exactly as typed.
            if (!alive.expired())
                draft_.server = text.trimmed();
        });
    serverField_->placeholder = configuration_.serverPlaceholder;
    userField_ = std::make_shared<PrefsEntry::TextField>(
        configuration_.userId, text(configuration_.userTitleKey),
        [this, alive] { return alive.expired() ? QString() : draft_.user; },
        [this, alive](const QString& text) {
            if (!alive.expired())
                draft_.user = text.trimmed();
        });
    userField_->placeholder = text(QStringLiteral("prefs.account.Required"));
    passwordField_ = std::make_shared<PrefsEntry::TextField>(
        configuration_.passwordId, text(QStringLiteral("prefs.account.Password")),
        [this, alive] { return alive.expired() ? QString() : password_; },
        [this, alive](const QString& text) {
            if (!alive.expired())
                password_ = text;
        });
    passwordField_->secure = true;
    // Return in any of the fields saves the account, as it signs in on a sign-in form.
    for (const auto& field : {serverField_, userField_, passwordField_})
        field->submit = [this, alive] {
            if (!alive.expired())
                save();
        };
    saveButton_ =
        std::make_shared<PrefsEntry::Button>(configuration_.saveId, text(configuration_.saveTitleKey), [this, alive] {
            if (!alive.expired())
                save();
        });
    removeButton_ = std::make_shared<PrefsEntry::Button>(configuration_.removeId, text(configuration_.removeTitleKey),
                                                         [this, alive] {
                                                             if (!alive.expired())
                                                                 remove();
                                                         });
    removeButton_->destructive = true;
    refresh();
}

QList<PrefsItem> AccountForm::rows() const
{
    QList<PrefsItem> list = {{serverField_}, {userField_}, {passwordField_}, {saveButton_}};
    if (!configuration_.current().isEmpty())
        list.append({removeButton_});
    return list;
}

// Changes the existing entries in place and repaints, so it has to follow a change of saving_. It
// cannot add or drop the Remove row; for that the page must ask rows() again.
void AccountForm::refresh()
{
    const bool stored = !configuration_.current().isEmpty();
    // A stored password is never read back: the field only says that there is one.
    passwordField_->placeholder =
        text(stored ? QStringLiteral("prefs.account.PasswordStored") : QStringLiteral("prefs.account.Required"));
    saveButton_->enabled = !saving_;
    saveButton_->title =
        saving_ ? textWithEllipsis(QStringLiteral("prefs.account.Saving")) : text(configuration_.saveTitleKey);
    removeButton_->enabled = !saving_;
    if (page_)
        page_->collectionView()->viewport()->update();
}

// Returns the text to show, or nothing when the account can be saved. An account is empty only if
// both fields are: a user without a server goes on to checkServer, and a server without a user is
// caught after it.
std::optional<QString> AccountForm::problem(const Account& account) const
{
    if (account.isEmpty())
        return text(QStringLiteral("prefs.account.Incomplete"));
    if (auto wrong = configuration_.checkServer(account.server))
        return wrong;
    if (account.user.isEmpty())
        return text(QStringLiteral("prefs.account.Incomplete"));
    // Another account needs its own password; the stored one belongs to the old account.
    const bool needsPassword = !configuration_.needsPassword || configuration_.needsPassword(account);
    // With "ann" stored and no password typed, saving "ann" again passes, while changing to "bob"
    // is refused unless needsPassword returns false.
    if (needsPassword && password_.isEmpty() && !(account == configuration_.current()))
        return text(QStringLiteral("prefs.account.PasswordMissing"));
    return std::nullopt;
}

void AccountForm::save()
{
    // Return in a text field gets here even while the Save button is disabled.
    if (saving_ || !page_)
        return;
    const Account account = draft_;
    if (const auto wrong = problem(account)) {
        informNotSaved(page_, *wrong);
        return;
    }
    const std::optional<QString> password = password_.isEmpty() ? std::nullopt : std::optional<QString>(password_);
    const Account previous = configuration_.current();
    saving_ = true;
    refresh();
    const auto alive = std::weak_ptr<int>(alive_);
    // The save function and its values are copied into the block, so the background queue reads no
    // member; the form is used only back on the main queue, after the check.
    accountQueue().async([this, alive, save = configuration_.save, account, password, previous] {
        const platform::Result<void> result = save(account, password, previous);
        platform::Queue::main().async([this, alive, result, account] {
            if (!alive.expired())
                finish(result, account);
        });
    });
}

void AccountForm::remove()
{
    if (saving_ || !page_)
        return;
    const Account previous = configuration_.current();
    saving_ = true;
    refresh();
    const auto alive = std::weak_ptr<int>(alive_);
    accountQueue().async([this, alive, remove = configuration_.remove, previous] {
        const platform::Result<void> result = remove(previous);
        platform::Queue::main().async([this, alive, result] {
            if (alive.expired())
                return;
            draft_ = {};
            password_.clear();
            finish(result, {});
        });
    });
}

void AccountForm::finish(const platform::Result<void>& result, const Account& account)
{
    saving_ = false;
    if (!result) {
        refresh();
        if (page_)
            informNotSaved(page_, result.error().message);
        return;
    }
    password_.clear();
    refresh();
    // Comes last because the page may rebuild its rows here; saving_ is already false, so the
    // buttons are usable again.
    if (configuration_.didChange)
        configuration_.didChange(account);
}

} // namespace nimo
