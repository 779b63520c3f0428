#pragma once

#include "app/preferences/PrefsViewController.h"
#include "app/store/Store.h"

namespace nimo {

// The screen that creates and manages the share of the recipe collection. Without a share it
// offers to make one. The owner sees who takes part, sets what each person may do, removes
// people, copies invitation links that the sync server checks, and stops sharing; a person
// who takes part sees who else does. Every change is told to the sheet's delegate (the store),
// which checks the share's status again; failures are shown and change nothing.
class CloudSharingController : public PrefsViewController {
    Q_OBJECT
public:
    explicit CloudSharingController(Store::SharingSheet sheet, QWidget* parent = nullptr);

    const std::optional<platform::CloudRecord>& share() const { return sheet_.share; }
    bool isBusy() const { return busy_; }

    static QString participantRowId(const QString& userName) { return QStringLiteral("participant:") + userName; }

    // What the screen does; the rows call these.
    void createShare();
    void copyInvitation();
    void setPermission(const QString& userName, platform::CloudParticipant::Permission permission);
    void removeParticipant(const QString& userName);
    void stopSharing();

protected:
    void viewDidLoad() override;
    QList<pantry::ContextualAction> trailingSwipeActions(const pantry::IndexPath& path, const PrefsItem& item) override;

private:
    void rebuild();
    void saveShare(platform::CloudRecord share);
    void failed(const platform::CloudError& error);
    void setBusy(bool busy);
    std::shared_ptr<SharingControllerDelegate> delegate() const { return sheet_.delegate.lock(); }

    Store::SharingSheet sheet_;
    bool busy_ = false;
    bool readWriteInvitations_ = true;
    QString notice_;
};

} // namespace nimo
