#pragma once

#include "framework/extraction/Pantry.h"

#include <QElapsedTimer>
#include <QTimer>
#include <QWebEngineView>
#include <functional>
#include <memory>
#include <optional>

class QWebChannel;
class QWebEngineLoadingInfo;

namespace nimo {

class BrowserView;

// Hears of the recipe of the page a browser view shows.
class BrowserViewPantryDelegate {
public:
    virtual ~BrowserViewPantryDelegate() = default;
    // The page's recipe changed: a new result, or none (also when a new page begins).
    virtual void browserViewDidUpdate(BrowserView& view, const std::optional<pantry::Pantry>& pantry) = 0;
    // Extraction for a new page began (true), or a run ended (false).
    virtual void browserViewIsBusy(BrowserView& view, bool busy) = 0;
};

// The browser's web view. A watcher in the page reports each change of the page's text; each
// report runs the page-extraction script in the page and hands the newest result, its main
// image loaded, to the delegate. Runs are serialised and spaced out, so a page that changes
// all the time or reports thousands of times a second costs one run at a time. Only http,
// https and about: pages load; downloads are refused.
class BrowserView : public QWebEngineView {
    Q_OBJECT
public:
    // Pages are drawn through Qt Quick, on an OpenGL surface of the window: a window shown
    // without one is made anew when the first page shows, a new native window that the
    // desktop puts back where it likes. A hidden widget of that kind in the window asks for the
    // surface before the window is first shown; where OpenGL cannot be had, pages are drawn
    // in software and the window keeps the surface it has.
    static void prepareWindow(QWidget* window);

    static inline const QString crashedKey = QStringLiteral("browser.crashed");
    // Runs start at least this far apart.
    static int minimumRunIntervalMs;

    explicit BrowserView(QWidget* parent = nullptr);
    ~BrowserView() override;

    BrowserViewPantryDelegate* pantryDelegate = nullptr;

    // One extraction run over the current page; the completion gets the result when the run
    // is accepted as the newest. A run asked for while one is under way follows it.
    void extractRecipe(std::function<void(const std::optional<pantry::Pantry>&)> completion = {});

    const std::optional<pantry::Pantry>& currentPantry() const { return currentPantry_; }
    qint64 pantryToken() const { return pantryToken_; }
    // Runs started so far, and the page's reports of a change that reached the view (tests
    // and benchmarks).
    int runsStarted() const { return runsStarted_; }
    int changesReported() const { return changesReported_; }

    // Whether the browser may show a page at this address.
    static bool allowsNavigation(const QUrl& url);
    // The page a cached search-result address wraps; none for any other address.
    static std::optional<QUrl> unwrappedAmpUrl(const QUrl& url);
    // The page key: the address without its fragment.
    static QString pageKey(const QUrl& url);

signals:
    // A navigation of the main frame was allowed and starts.
    void navigationStarting(const QUrl& url);

private:
    friend class BrowserPageBridge;
    void pageDidChange();
    void loadingChanged(const QWebEngineLoadingInfo& info);
    void startRun(std::function<void(const std::optional<pantry::Pantry>&)> completion);
    void runEnded(qint64 run);
    void installPageWatcher();
    void accept(const std::optional<pantry::Pantry>& result, const QString& key,
                const std::function<void(const std::optional<pantry::Pantry>&)>& completion);
    bool isCurrent(const QString& token, const QString& key) const;
    // The view a callback was given, while the view is still whole.
    static BrowserView* living(const std::weak_ptr<BrowserView*>& view);

    QString pantryJs_;
    std::optional<pantry::Pantry> currentPantry_;
    qint64 pantryToken_ = 0;
    QString urlToken_;
    // The number of the newest run while it is in flight, else 0.
    qint64 runInFlight_ = 0;
    bool runPending_ = false;
    int runsStarted_ = 0;
    int changesReported_ = 0;
    // The page did not load; what shows is the engine's error page, never a recipe.
    bool loadFailed_ = false;
    QElapsedTimer lastRunStart_;
    QTimer pendingTimer_;
    std::function<void(const std::optional<pantry::Pantry>&)> pendingCompletion_;
    QWebChannel* channel_ = nullptr;
    // Dropped as the view begins to go: unlike a QPointer, before its members are destroyed.
    std::shared_ptr<BrowserView*> alive_ = std::make_shared<BrowserView*>(this);
};

} // namespace nimo
