#pragma once

#include "app/preferences/PrefsViewController.h"
#include "framework/ui/ViewController.h"

#include <QTimer>
#include <QUrl>

class QPushButton;
class QWebEngineView;

namespace pantry {
class ActivityIndicator;
class MessageView;
}

namespace nimo {

// The makers' online help in a web view inside the settings sheet. The page shows once it
// has loaded, without the site's own header navigation; e-mail links go to the mail program
// and every other link stays in the view. While it loads a spinner shows; when the help cannot
// be reached (offline, or no answer within the time-out) a message says so and offers to try
// again.
class HelpViewController : public pantry::ViewControllerBase {
    Q_OBJECT
public:
    static constexpr int timeoutSeconds = 60;
    // Removes the help site's header navigation; a page without one stays as it is.
    static const QString removeNavigationScript;

    explicit HelpViewController(QWidget* parent = nullptr);
    ~HelpViewController() override;

    // The index's Help entry, which pushes this page.
    static SourceItem item();

    QWebEngineView* webView() const { return webView_; }
    pantry::MessageView* unavailableView() const { return unavailable_; }
    // Whether the help page is showing (it has loaded once).
    bool isPageShown() const { return shown_; }
    bool isUnavailable() const;
    // Whether the spinner shows: the help is being fetched and has not shown yet.
    bool isLoading() const;

    // Loads the help address again.
    void reload();
    void showUnavailable();
    void done();

    bool prefersLargeTitle() const override { return false; }

protected:
    void viewDidLoad() override;
    void paintEvent(QPaintEvent* event) override;

private:
    void finished(bool ok);
    QColor background() const;

    QWebEngineView* webView_ = nullptr;
    QWidget* unavailableBox_ = nullptr;
    pantry::MessageView* unavailable_ = nullptr;
    pantry::ActivityIndicator* loadingIndicator_ = nullptr;
    QPushButton* retry_ = nullptr;
    QTimer timeout_;
    QUrl address_;
    bool shown_ = false;
    bool loading_ = false;
};

} // namespace nimo
