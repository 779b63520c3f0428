#pragma once

#include "app/preferences/PrefsViewController.h"
#include "platform/cloud/CloudTypes.h"
#include "platform/notifications/NotificationCenter.h"

#include <memory>
#include <optional>

namespace pantry {
class WarningView;
}

namespace nimo {

class AccountForm;
class ShareSourceView;

// Sync of the collection with the user's sync account: the switch, what is synced, the
// account itself (server, name and password), a warning while sync is on without a usable
// account, and the shared collection: managing the share, who takes part, and for someone
// who takes part in another person's collection, adding their own recipes to it.
class SyncPrefsViewController : public PrefsViewController {
    Q_OBJECT
public:
    explicit SyncPrefsViewController(QWidget* parent = nullptr);
    ~SyncPrefsViewController() override;

    static SourceItem item();
    SourceItem sourceItem() const override { return item(); }

    // Rebuilds the page from the current state: with the share when the caller has it, and
    // asking the store to check the share's status again when told to.
    void update(const std::optional<platform::CloudRecord>& share, bool checkStatus);
    pantry::WarningView* warningView() const { return warningView_; }

protected:
    void viewDidLoad() override;
    // The room above the first section holds the warning while there is one.
    int rowHeight(quint64 id, int width) override;

private:
    void cloudStatusDidChange();
    void sharingStatusDidChange(const platform::Notification& notification);
    void updateWarning();
    void placeWarning();
    void displayWithWarning(const PrefsViewSnapshot& snapshot);
    void manageShare();
    void addToSharedCollection();

    std::shared_ptr<PrefsEntry> syncToggle_;
    std::shared_ptr<PrefsEntry> syncInfo_;
    std::shared_ptr<PrefsEntry::RowButton> manage_;
    std::unique_ptr<AccountForm> account_;
    // The Manage row as the store sees it while it looks the share up.
    std::shared_ptr<ShareSourceView> manageSource_;
    pantry::WarningView* warningView_ = nullptr;
    platform::NotificationCenter::Token sharingObserver_;
    platform::NotificationCenter::Token accountObserver_;
};

} // namespace nimo
