#pragma once

#include "platform/calendar/CalDavClient.h"
#include "platform/calendar/EventStore.h"

#include <QUrl>

namespace platform {

class PasswordSource;

// A calendar account on a CalDAV server: its address and user; the password is in the keyring.
struct CalDavAccount {
    static inline const QString keyringService = QStringLiteral("Nimo calendar account");

    QUrl server;
    QString user;

    // The keyring entry of the account's password.
    QString keyringKey() const { return user + u'@' + server.toString(QUrl::RemoveUserInfo); }
};

// The calendars and reminder lists of a CalDAV account. The store works on a copy of the
// account's collections in its folder, so it reads and saves without the server; saved
// changes wait in a queue kept in that folder and go to the server at the next
// synchronisation (soon after each commit, and every few minutes). Synchronising pulls the
// server's changes with sync tokens (RFC 6578), or with the collection's tag and the items'
// ETags where the server keeps no tokens, and sends changes with If-Match, so that an item
// changed on both sides is merged (the later change wins where both changed one value).
class CalDavStore final : public EventStore {
public:
    enum class State { noAccount, unreachable, unauthorized, offline, synchronized };

    static std::shared_ptr<CalDavStore> make(const QString& folder, CalDavAccount account,
                                             std::shared_ptr<PasswordSource> passwords);
    ~CalDavStore() override;

    // Access follows the account: granted once the server has been reached with the user's
    // password (and kept while it is offline); refused for a wrong password; not determined
    // while there is no complete account or the server was never reached.
    AuthorizationStatus authorizationStatus(EntityType type) const override;
    // Answers after trying the server.
    void requestFullAccess(EntityType type, AccessCompletion completion) override;

    // Synchronises now and waits for the end.
    Result<void> synchronize();
    State state() const;
    // Why the last synchronisation failed; empty after one that succeeded.
    QString lastError() const;
    // Changes saved here that the server does not have yet.
    int pendingChanges() const;

protected:
    Result<void> creating(Calendar& calendar) override;
    void committed(const QString& calendarIdentifier, const QStringList& saved, const QStringList& removed) override;

private:
    CalDavStore(const QString& folder, CalDavAccount account, std::shared_ptr<PasswordSource> passwords);
    static void startSynchronizing(const std::weak_ptr<CalDavStore>& store, double delay);
    // Each runs on the synchronising queue.
    Result<void> pull(const QList<CalDavClient::Collection>& collections);
    Result<void> pull(const CalDavClient::Collection& collection, const Calendar& calendar);
    Result<void> push();
    struct Sync;
    std::unique_ptr<Sync> sync_;
};

} // namespace platform
