#pragma once

#include "app/preferences/PrefsViewController.h"

namespace nimo {

// The look of the app, the recipe list and viewer, the screen lock, the search engine and the
// export of the whole collection. Every row reads and writes the shared settings directly.
class GeneralPrefsViewController : public PrefsViewController {
    Q_OBJECT
public:
    explicit GeneralPrefsViewController(QWidget* parent = nullptr);

    static SourceItem item();
    SourceItem sourceItem() const override { return item(); }

protected:
    void viewDidLoad() override;
};

} // namespace nimo
