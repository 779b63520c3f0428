#pragma once

#include "app/preferences/PrefsViewController.h"
#include "framework/ui/NavigationController.h"

#include <QString>
#include <optional>

namespace nimo {

// The settings sheet: a navigation stack whose root is the settings index. Every
// presentation makes a new sheet, and every page is made anew when it is opened, so a page
// always starts from the current settings.
class PreferencesController : public pantry::NavigationController {
    Q_OBJECT
public:
    class SourceListController;

    PreferencesController();
    ~PreferencesController() override;

    // A new sheet, open on the named page ("general", "groceries", "plan", "calendars",
    // "sync", "help", or an app link "nimo://preferences/<page>") or on the index for
    // none or an unknown name.
    static PreferencesController* make(const QString& page = {});
    // The index entry of a page name; none for an unknown one.
    static std::optional<SourceItem> page(const QString& name);

    using QWidget::show;
    // Pushes a new instance of the page when the index is on top, without animation; does
    // nothing while another page is open.
    bool show(const SourceItem& page);

    SourceListController* sourceList() const { return sourceList_; }

    // Closes the settings sheet that holds the widget.
    static void dismiss(QWidget* widget);

private:
    SourceListController* sourceList_;
};

// The settings index: the pages, and below them the app's name and version, Help, and the
// link to the makers' review page.
class PreferencesController::SourceListController : public PrefsViewController {
    Q_OBJECT
public:
    explicit SourceListController(QWidget* parent = nullptr);

    // Builds and shows the index.
    void loadItems();
    // The version entry's second line; empty when the program has no version.
    static QString versionText();

protected:
    void viewDidLoad() override;
};

} // namespace nimo
