#pragma once

#include "app/preferences/PrefsViewController.h"

namespace nimo {

// Which reminders list holds the grocery list. Without access to reminders, a single row
// says so while access is asked for.
class ShoppingPrefsViewController : public PrefsViewController {
    Q_OBJECT
public:
    explicit ShoppingPrefsViewController(QWidget* parent = nullptr);

    static SourceItem item();
    SourceItem sourceItem() const override { return item(); }

    // Shows the list choice and its explanation.
    virtual void reloadEntries();

protected:
    void viewDidLoad() override;

private:
    std::shared_ptr<PrefsEntry> listItem_;
    std::shared_ptr<PrefsEntry> listInfo_;
};

} // namespace nimo
