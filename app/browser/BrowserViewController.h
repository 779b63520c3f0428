#pragma once

#include "app/browser/BrowserView.h"
#include "app/browser/PreferredBrowserView.h"
#include "framework/ui/ViewController.h"
#include "platform/notifications/NotificationCenter.h"

#include <QPointer>
#include <QTimer>
#include <QUrl>
#include <functional>
#include <optional>

class QToolButton;

namespace pantry {
class ProminentButton;
}

namespace nimo {

class BrowserSearchController;
class BrowserViewController;

// Hears of the recipe of the page in the browser and of its busy state.
class BrowserViewControllerPantryDelegate {
public:
    virtual ~BrowserViewControllerPantryDelegate() = default;
    virtual void browserViewControllerDidUpdate(BrowserViewController& browser,
                                                const std::optional<pantry::Pantry>& pantry) = 0;
    virtual void browserViewControllerIsBusy(BrowserViewController& browser, bool busy) = 0;
};

// The browser screen: the address bar over the web view, the suggestions while the address is
// edited, the search-engine chooser on first use and, in the compact layout, the button that
// turns to the recipe found on the page. It loads typed addresses and searches, reopens the
// last page unless its extraction never finished, unwraps cached search-result pages, records
// history and passes the page's recipe on.
class BrowserViewController : public pantry::ViewControllerBase, public BrowserViewPantryDelegate {
    Q_OBJECT
public:
    static inline const QString urlKey = QStringLiteral("browser.url");
    // A page that has not finished loading after this long is stopped.
    static int loadTimeoutMs;

    explicit BrowserViewController(QWidget* parent = nullptr);
    ~BrowserViewController() override;

    BrowserViewControllerPantryDelegate* pantryDelegate = nullptr;
    BrowserView* browserView();
    BrowserSearchController* searchController() const { return search_; }

    // Typed text: an address (http or https, or a host with a dot) is loaded, anything else
    // searched with the chosen engine.
    void go(const std::optional<QString>& text);
    // Loads an address the user asked for. App links go to the app; other schemes that the
    // browser does not show are refused.
    void load(const QUrl& url);
    // The Add Bookmark sheet for the page.
    void bookmark();
    // Offers the page's address to other programs, in a menu at the share button.
    void share();
    // Opens the compact layout's sheet when the screen is one of its tabs.
    void compactMenu();
    void dismissSearchEngineChooser();
    bool isShowingSearchEngineChooser() const { return chooser_ != nullptr; }

    // The page's title for the history and bookmarks; "-" for a page without one.
    QString pageTitle() const;
    // The page's address as the bar last showed it.
    const QUrl& currentUrl() const { return url_; }
    bool foundRecipe() const { return foundRecipe_; }
    bool foundRecipeButtonVisible() const { return foundRecipeButtonVisible_; }
    pantry::ProminentButton* foundRecipeButton() const { return foundRecipeButton_; }
    // Recomputes the button's visibility for the layout in use.
    void updateFoundRecipeButton();

    // The compact pager's move to the recipe page, run by the found-recipe button.
    std::function<void()> showRecipe;
    // The address bar, which the compact pager shows in its own bar while it holds the screen.
    QWidget* takeTitleView();
    void restoreTitleView();
    // Whether the address field lists its suggestions.
    bool isShowingSuggestions() const;
    QToolButton* shareButton() const { return shareButton_; }
    QToolButton* compactMenuButton() const { return compactMenuButton_; }

    // What typed text becomes: the address to load, or none for a search.
    static std::optional<QUrl> addressForText(const QString& trimmed);

    void browserViewDidUpdate(BrowserView& view, const std::optional<pantry::Pantry>& pantry) override;
    void browserViewIsBusy(BrowserView& view, bool busy) override;

protected:
    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void startPage();
    void mirrorUrl(const QUrl& url);
    void updateBackForward();
    void loadFinished(bool ok);
    void placeOverlays();

    BrowserSearchController* search_;
    BrowserView* view_ = nullptr;
    QPointer<PreferredBrowserView> chooser_;
    pantry::ProminentButton* foundRecipeButton_ = nullptr;
    QToolButton* shareButton_ = nullptr;
    QToolButton* compactMenuButton_ = nullptr;
    QUrl url_;
    bool foundRecipe_ = false;
    bool foundRecipeButtonVisible_ = false;
    QTimer loadTimeout_;
    platform::NotificationCenter::Token performObserver_;
};

} // namespace nimo
