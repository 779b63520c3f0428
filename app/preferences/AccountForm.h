#pragma once

#include "app/preferences/PrefsViewController.h"
#include "platform/result/Result.h"

#include <QPointer>
#include <QString>
#include <functional>
#include <memory>
#include <optional>

namespace platform {
class PasswordSource;
}

namespace nimo {

// The rows of an account on a server, shared by the sync and the calendar account: the
// server's address, the user's name, the password and a Save row, and Remove once an account
// is set. The password goes to the desktop keyring and is never shown or written elsewhere.
// Saving writes the password first and the rest only once that worked; a save that fails is
// shown on the page and leaves the stored account as it was.
class AccountForm {
public:
    struct Account {
        QString server;
        QString user;
        bool isEmpty() const { return server.isEmpty() && user.isEmpty(); }
        friend bool operator==(const Account&, const Account&) = default;
    };

    struct Configuration {
        // Row ids: the server's and the user's settings keys, and the form's own ids.
        QString serverId, userId, passwordId, saveId, removeId;
        QString serverTitleKey, userTitleKey, saveTitleKey, removeTitleKey, serverPlaceholder;
        // The account as stored now.
        std::function<Account()> current;
        // Why the server's address cannot be used; none when it can.
        std::function<std::optional<QString>(const QString& server)> checkServer;
        // Whether the account signs in with a password; all do unless told otherwise.
        std::function<bool(const Account& account)> needsPassword;
        // Stores the account, with its new password when one was typed; runs off the main
        // queue, since the keyring makes its caller wait.
        std::function<platform::Result<void>(const Account& account, const std::optional<QString>& password,
                                             const Account& previous)>
            save;
        // Forgets the account and its password; off the main queue too.
        std::function<platform::Result<void>(const Account& previous)> remove;
        // Runs on the main queue after a save or removal that worked.
        std::function<void(const Account& account)> didChange;
    };

    AccountForm(PrefsViewController& page, Configuration configuration);

    // The rows to show, in order.
    QList<PrefsItem> rows() const;
    bool isSaving() const { return saving_; }
    // The keyring the forms write to; tests put a store of their own in its place.
    static std::shared_ptr<platform::PasswordSource>& passwords();

    void save();
    void remove();

private:
    void finish(const platform::Result<void>& result, const Account& account);
    std::optional<QString> problem(const Account& account) const;
    void refresh();

    QPointer<PrefsViewController> page_;
    Configuration configuration_;
    // What the user typed since the page opened.
    Account draft_;
    QString password_;
    bool saving_ = false;
    std::shared_ptr<PrefsEntry::TextField> serverField_, userField_, passwordField_;
    std::shared_ptr<PrefsEntry::Button> saveButton_, removeButton_;
    // Blocks queued elsewhere hold this weakly and do nothing once the form is gone.
    std::shared_ptr<int> alive_ = std::make_shared<int>(0);
};

} // namespace nimo
