/*
 * Shows who takes part in a share and lets its owner create it, invite people, change or remove
 * participants and stop sharing. What is on the page is derived from sheet_, busy_ and the
 * invitation fields, and is built anew after a change. An action sets busy_, starts an
 * asynchronous request and, when the answer arrives, clears busy_, updates sheet_ or reports the
 * error, and rebuilds. Edits are made on a copy of the share, which replaces the shown one once
 * the save has worked. The delegate hears of shares that were saved or stopped and of a creation
 * that failed.
 */
#include "app/preferences/CloudSharingController.h"

#include "app/preferences/PrefsRows.h"
#include "app/preferences/SharingSummary.h"
#include "framework/ui/Alert.h"
#include "framework/ui/Localized.h"
#include "framework/ui/NavigationController.h"
#include "platform/cloud/CloudContainer.h"
#include "platform/dispatch/Queue.h"

#include <QClipboard>
#include <QGuiApplication>

namespace nimo {

using platform::CloudParticipant;
using platform::CloudRecord;
using namespace PrefsRows;

namespace {

QString permissionText(CloudParticipant::Permission permission)
{
    return text(permission == CloudParticipant::Permission::ReadWrite ? QStringLiteral("sharing.CanMakeChanges")
                                                                      : QStringLiteral("sharing.ViewOnly"));
}

QStringList permissionTexts()
{
    return {permissionText(CloudParticipant::Permission::ReadWrite),
            permissionText(CloudParticipant::Permission::ReadOnly)};
}

// The reverse of permissionText, needed because a menu row hands back the text that was chosen. It
// has to compare with the very text the menu shows; any other text gives the lesser right, read
// only.
CloudParticipant::Permission permissionFrom(const QString& value)
{
    return value == permissionText(CloudParticipant::Permission::ReadWrite) ? CloudParticipant::Permission::ReadWrite
                                                                            : CloudParticipant::Permission::ReadOnly;
}

// Affects the label only: a name of nothing but spaces shows as unnamed, while row ids and lookups
// go on using userName as it is.
QString displayName(const CloudParticipant& participant)
{
    return participant.userName.trimmed().isEmpty() ? text(QStringLiteral("sharing.Unnamed")) : participant.userName;
}

// The status of a participant as a row shows it.
QString statusText(const CloudParticipant& participant)
{
    // The order decides: somebody invited with write permission who has not accepted yet shows as
    // invited, not as able to make changes.
    if (participant.role == CloudParticipant::Role::Owner)
        return text(QStringLiteral("sharing.Owner"));
    if (!participant.accepted)
        return text(QStringLiteral("prefs.sharing.Invited"));
    return permissionText(participant.permission);
}

// A person of the share with their status, for those who may not change it.
class StatusRow : public PrefsEntry {
public:
    // The status is fixed when the row is made; a changed one shows up because rebuild() makes new
    // rows.
    StatusRow(QString id, QString title, QString status)
        : PrefsEntry(std::move(id), std::move(title)), status_(std::move(status))
    {
    }
    void configure(PrefsCell& cell) override
    {
        PrefsEntry::configure(cell);
        cell.content.secondaryText = status_;
    }

private:
    QString status_;
};

} // namespace

CloudSharingController::CloudSharingController(Store::SharingSheet sheet, QWidget* parent)
    : PrefsViewController(parent), sheet_(std::move(sheet))
{
}

void CloudSharingController::viewDidLoad()
{
    PrefsViewController::viewDidLoad();
    const auto delegate = this->delegate();
    setWindowTitle(delegate ? delegate->itemTitle() : text(QStringLiteral(".Recipes")));
    rebuild();
}

// Puts together one of three layouts: an offer to create a share when there is none, the list of
// people alone for a participant, and the list with inviting and stopping for the owner. It reads
// the state without changing it, so it can be called whenever that state has changed.
void CloudSharingController::rebuild()
{
    PrefsViewSnapshot snapshot;
    QPointer<CloudSharingController> guard(this);
    // Wraps a member function for use as a button's action; the press does nothing if the page is
    // gone by then.
    const auto act = [guard](void (CloudSharingController::*action)()) {
        return [guard, action] {
            if (guard)
                (guard.data()->*action)();
        };
    };
    if (!sheet_.share) {
        const PrefsViewSection section{QStringLiteral("create"), QString()};
        snapshot.appendSections({section});
        auto create = std::make_shared<PrefsEntry::Button>(QStringLiteral("sharing.create"),
                                                           text(QStringLiteral("sharing.Create")),
                                                           act(&CloudSharingController::createShare));
        // Matches the conditions createShare() checks, so the button is not offered when pressing
        // it would do nothing.
        create->enabled = !busy_ && bool(sheet_.prepare);
        snapshot.appendItems(
            {{info(QStringLiteral("sharing.create.info"), QStringLiteral("sharing.CreateInfo"))}, {create}});
        display(snapshot);
        return;
    }

    // Refers into sheet_, whose share is replaced after a save, so the closures below copy the
    // name and status they need and do not capture this.
    const CloudRecord& share = *sheet_.share;
    const bool owner = SharingSummary::isOwnedByCurrentUser(share);
    const PrefsViewSection people{QStringLiteral("people"), text(QStringLiteral("prefs.sharing.People"))};
    snapshot.appendSections({people});
    QList<PrefsItem> rows;
    for (const CloudParticipant& participant : share.participants) {
        const QString user = participant.userName;
        // For the owner, an accepted participant gets a menu, whereas one still invited gets a
        // plain status row, as does the owner's own entry.
        const bool changeable = owner && participant.role != CloudParticipant::Role::Owner && participant.accepted;
        if (changeable) {
            // An accepted participant's status is one of the two permission texts, so the current
            // value matches an entry of the menu.
            rows.append({std::make_shared<PrefsEntry::Select>(
                participantRowId(user), displayName(participant), [status = statusText(participant)] { return status; },
                [] { return permissionTexts(); }, nullptr,
                [guard, user](const QString& value) {
                    if (guard)
                        guard->setPermission(user, permissionFrom(value));
                })});
        } else {
            rows.append({std::make_shared<StatusRow>(participantRowId(user), displayName(participant),
                                                     statusText(participant))});
        }
    }
    snapshot.appendItems(rows, people);
    if (!owner) {
        snapshot.appendItems(
            {{info(QStringLiteral("sharing.participant.info"), QStringLiteral("sharing.ParticipantInfo"))}}, people);
        display(snapshot);
        return;
    }

    const PrefsViewSection invite{QStringLiteral("invite"), text(QStringLiteral("sharing.Invite"))};
    const PrefsViewSection stop{QStringLiteral("stop"), QString()};
    snapshot.appendSections({invite, stop});
    auto permission = std::make_shared<PrefsEntry::Select>(
        QStringLiteral("sharing.invite.permission"), text(QStringLiteral("sharing.InvitePermission")),
        [guard] {
            // Reads read-write unless the page exists and its flag is off. The choice is held in
            // the page and applies to the next link that is copied; it does not alter the share.
            return permissionText(guard && !guard->readWriteInvitations_ ? CloudParticipant::Permission::ReadOnly
                                                                         : CloudParticipant::Permission::ReadWrite);
        },
        [] { return permissionTexts(); }, nullptr,
        [guard](const QString& value) {
            if (guard)
                guard->readWriteInvitations_ = permissionFrom(value) == CloudParticipant::Permission::ReadWrite;
        });
    auto copy = std::make_shared<PrefsEntry::Button>(QStringLiteral("sharing.invite.copy"),
                                                     text(QStringLiteral("sharing.CopyLink")),
                                                     act(&CloudSharingController::copyInvitation));
    copy->enabled = !busy_;
    QList<PrefsItem> inviting = {{permission}, {copy}};
    // Once a link has been copied, the notice takes the place of the general explanation.
    inviting.append(
        {std::make_shared<PrefsEntry::Info>(QStringLiteral("sharing.invite.info"),
                                            notice_.isEmpty() ? text(QStringLiteral("sharing.InviteInfo")) : notice_)});
    snapshot.appendItems(inviting, invite);
    auto stopRow = std::make_shared<PrefsEntry::Button>(
        QStringLiteral("sharing.stop"), text(QStringLiteral("sharing.Stop")), [guard] {
            if (!guard)
                return;
            // The page can close while the question is open, so the guard is checked again when
            // the answer comes.
            pantry::Alert::confirm(guard, text(QStringLiteral("sharing.StopConfirm")),
                                   text(QStringLiteral("sharing.StopConfirmText")), pantry::localized::Cancel(),
                                   text(QStringLiteral("sharing.Stop")), true, [guard](bool confirmed) {
                                       if (guard && confirmed)
                                           guard->stopSharing();
                                   });
        });
    stopRow->destructive = true;
    stopRow->enabled = !busy_;
    snapshot.appendItems({{stopRow}}, stop);
    display(snapshot);
}

QList<pantry::ContextualAction> CloudSharingController::trailingSwipeActions(const pantry::IndexPath&,
                                                                             const PrefsItem& item)
{
    // No swipe action is offered to a participant who is not the owner, nor while a request is
    // running.
    if (!sheet_.share || !SharingSummary::isOwnedByCurrentUser(*sheet_.share) || busy_)
        return {};
    for (const CloudParticipant& participant : sheet_.share->participants) {
        // The item carries only its entry, so the person is found by comparing row ids; rows such
        // as Copy Link match nobody and get no action. Unlike changing a permission, removal is
        // also open to people who have not accepted yet.
        if (participantRowId(participant.userName) != item.entry->id ||
            participant.role == CloudParticipant::Role::Owner)
            continue;
        QPointer<CloudSharingController> guard(this);
        pantry::ContextualAction remove(
            pantry::ContextualAction::Style::destructive, text(QStringLiteral("sharing.Remove")),
            [guard, user = participant.userName](pantry::ContextualAction&, std::function<void(bool)> done) {
                if (guard)
                    guard->removeParticipant(user);
                // Ends the swipe right away, even if the page is gone. It does not mean that the
                // removal was saved: that answer comes later through saveShare().
                done(true);
            });
        remove.symbol = QStringLiteral("trash");
        return {remove};
    }
    return {};
}

// Rebuilds so that the buttons follow the flag. The completion handlers set busy_ directly
// instead, because they update other state first and then rebuild once.
void CloudSharingController::setBusy(bool busy)
{
    busy_ = busy;
    rebuild();
}

// Callers clear busy_ and rebuild before this, so the page behind the alert is usable again.
void CloudSharingController::failed(const platform::CloudError& error)
{
    pantry::Alert::inform(this, text(QStringLiteral("sharing.Failed")), error.localizedDescription(),
                          pantry::localized::OK());
}

void CloudSharingController::createShare()
{
    if (busy_ || sheet_.share || !sheet_.prepare)
        return;
    setBusy(true);
    QPointer<CloudSharingController> guard(this);
    sheet_.prepare([guard](const std::optional<platform::ObjectIDList>&, const std::optional<CloudRecord>& share,
                           std::shared_ptr<platform::CloudContainer>,
                           const std::optional<platform::CloudError>& error) {
        if (!guard)
            return;
        guard->busy_ = false;
        const auto delegate = guard->delegate();
        // An answer with neither an error nor a share counts as a failure too and is reported with
        // a default error.
        if (error || !share) {
            const platform::CloudError reported = error.value_or(platform::CloudError{});
            if (delegate)
                delegate->cloudSharingControllerFailedToSaveShare(reported);
            guard->rebuild();
            guard->failed(reported);
            return;
        }
        guard->sheet_.share = share;
        // With a share in place there is nothing left to prepare. If sharing is stopped later and
        // the page stays open, the Create button is therefore disabled.
        guard->sheet_.prepare = nullptr;
        if (delegate)
            delegate->cloudSharingControllerDidSaveShare();
        guard->rebuild();
    });
}

void CloudSharingController::copyInvitation()
{
    if (busy_ || !sheet_.share)
        return;
    setBusy(true);
    QPointer<CloudSharingController> guard(this);
    Store::shared().makeInvitation(readWriteInvitations_, true, [guard](const platform::Result<QString>& link) {
        if (!guard)
            return;
        guard->busy_ = false;
        if (!link) {
            guard->rebuild();
            guard->failed(platform::CloudError::from(link.error()));
            return;
        }
        QGuiApplication::clipboard()->setText(*link);
        // Set before the rebuild, which is what puts the notice on the page.
        guard->notice_ = text(QStringLiteral("sharing.LinkCopied"));
        guard->rebuild();
    });
}

void CloudSharingController::setPermission(const QString& userName, CloudParticipant::Permission permission)
{
    if (!sheet_.share)
        return;
    // The change is made on a copy, so the page keeps showing the old permission until the save
    // has worked. An unknown user or an unchanged permission ends here without a request.
    CloudRecord changed = *sheet_.share;
    CloudParticipant* participant = changed.participant(userName);
    if (!participant || participant->permission == permission)
        return;
    participant->permission = permission;
    saveShare(changed);
}

void CloudSharingController::removeParticipant(const QString& userName)
{
    if (!sheet_.share)
        return;
    CloudRecord changed = *sheet_.share;
    // The owner is spared even if the name matches, since a share must keep its owner entry.
    std::erase_if(changed.participants, [&](const CloudParticipant& p) {
        return p.userName == userName && p.role != CloudParticipant::Role::Owner;
    });
    // Equal sizes mean that nobody was removed. With three participants, a match leaves two and is
    // saved; an unknown name leaves three and sends nothing.
    if (changed.participants.size() == sheet_.share->participants.size())
        return;
    saveShare(changed);
}

void CloudSharingController::saveShare(CloudRecord share)
{
    if (busy_ || !sheet_.container)
        return;
    setBusy(true);
    QPointer<CloudSharingController> guard(this);
    sheet_.container->privateCloudDatabase().modifyRecords(
        {share}, {}, platform::CloudDatabase::SavePolicy::ChangedKeys, nullptr, nullptr,
        [guard, share](const std::optional<platform::CloudError>& error) {
            // The answer is moved to the main queue before the guard is checked, since the page
            // and its widgets belong to that thread.
            platform::Queue::main().async([guard, share, error] {
                if (!guard)
                    return;
                guard->busy_ = false;
                if (error) {
                    // sheet_ still holds the share from before the edit, so this rebuild brings
                    // the old values back.
                    guard->rebuild();
                    guard->failed(*error);
                    return;
                }
                guard->sheet_.share = share;
                if (const auto delegate = guard->delegate())
                    delegate->cloudSharingControllerDidSaveShare();
                guard->rebuild();
            });
        });
}

void CloudSharingController::stopSharing()
{
    if (busy_ || !sheet_.share || !sheet_.container)
        return;
    setBusy(true);
    QPointer<CloudSharingController> guard(this);
    // Sends no record to save, only the share's id in the list of records to delete.
    sheet_.container->privateCloudDatabase().modifyRecords(
        {}, {sheet_.share->recordID}, platform::CloudDatabase::SavePolicy::ChangedKeys, nullptr, nullptr,
        [guard](const std::optional<platform::CloudError>& error) {
            platform::Queue::main().async([guard, error] {
                if (!guard)
                    return;
                guard->busy_ = false;
                if (error) {
                    guard->rebuild();
                    guard->failed(*error);
                    return;
                }
                // Cleared before the delegate is told and before any rebuild, which then shows the
                // layout for creating a share.
                guard->sheet_.share.reset();
                if (const auto delegate = guard->delegate())
                    delegate->cloudSharingControllerDidStopSharing();
                // Pops only if this page is on top, as popping would otherwise take away a
                // different page. Without a navigation controller, or with another page above, it
                // stays and is rebuilt.
                if (auto* navigation = guard->navigationController();
                    navigation && navigation->topViewController() == guard)
                    navigation->popViewController(true);
                else
                    guard->rebuild();
            });
        });
}

} // namespace nimo
