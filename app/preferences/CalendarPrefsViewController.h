#pragma once

#include "app/preferences/PrefsViewController.h"

#include <memory>

namespace nimo {

class AccountForm;

// The meal plan's settings: its calendar, where planned dates show, the meal times, and the
// calendar account that the meal plan and the grocery list live in. Without access to the
// calendars, a single row says so above the account, which is where access is fixed.
class CalendarPrefsViewController : public PrefsViewController {
    Q_OBJECT
public:
    explicit CalendarPrefsViewController(QWidget* parent = nullptr);
    ~CalendarPrefsViewController() override;

    static SourceItem item();
    SourceItem sourceItem() const override { return item(); }

    // Shows every row of the page; the meal-time rows are made anew each time.
    virtual void reloadEntries();

protected:
    void viewDidLoad() override;

private:
    void showAccessDenied();
    void appendAccount(PrefsViewSnapshot& snapshot) const;

    std::shared_ptr<PrefsEntry> listItem_;
    std::shared_ptr<PrefsEntry> listInfo_;
    std::shared_ptr<PrefsEntry> displayInLists_;
    std::shared_ptr<PrefsEntry> displayInViewer_;
    std::shared_ptr<PrefsEntry> accountInfo_;
    std::unique_ptr<AccountForm> account_;
    bool authorized_ = false;
};

} // namespace nimo
