#include "app/browser/BrowserView.h"

#include "platform/defaults/Defaults.h"
#include "platform/log/Categories.h"

#include <QFile>
#include <QOpenGLContext>
#include <QQuickWindow>
#include <QQuickWidget>
#include <QWebChannel>
#include <QWebEngineDownloadRequest>
#include <QWebEngineLoadingInfo>
#include <QWebEngineNewWindowRequest>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineScript>
#include <QWebEngineScriptCollection>
#include <QWebEngineSettings>

namespace nimo {

void BrowserView::prepareWindow(QWidget* window)
{
    // Where no OpenGL context can be made, Qt Quick would still ask for one and the window
    // could not draw at all; in software, pages draw into the window as it is.
    if (!QOpenGLContext().create()) {
        qCInfo(lcWeb) << "No OpenGL context can be made; pages are drawn in software";
        QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
        return;
    }
    auto* surface = new QQuickWidget(window);
    surface->setObjectName(QStringLiteral("pageSurface"));
    surface->hide();
}

int BrowserView::minimumRunIntervalMs = 500;

namespace {

// The page's scripts never see the watcher: it lives in the application's own script world,
// and only in the main frame, so neither the page nor its frames can post its message.
constexpr quint32 watcherWorld = QWebEngineScript::ApplicationWorld;

QString webChannelSource()
{
    QFile file(QStringLiteral(":/qtwebchannel/qwebchannel.js"));
    if (!file.open(QIODevice::ReadOnly)) {
        qCWarning(lcWeb) << "The web channel script is missing; pages will not report changes";
        return {};
    }
    return QString::fromUtf8(file.readAll());
}

// Relays the message handler the watcher posts to over the web channel, which becomes ready
// a little after the document is created; posts made before that are kept as one.
QString messageHandlerSource()
{
    return webChannelSource() + QStringLiteral(R"JS(
(function() {
    var bridge = null, waiting = false;
    var post = function() { if (bridge) bridge.postMessage('true'); else waiting = true; };
    window.webkit = { messageHandlers: { changed: { postMessage: function(body) { post(); } } } };
    if (typeof qt !== 'undefined' && qt.webChannelTransport) {
        new QWebChannel(qt.webChannelTransport, function(channel) {
            bridge = channel.objects.changed;
            if (waiting) { waiting = false; post(); }
        });
    }
})();
)JS");
}

const QString watcherSource = QStringLiteral(R"JS(
(function() {
    var previous = '';
    setInterval(function() {
        var text = document.documentElement ? document.documentElement.innerText : '';
        if (text !== previous) {
            previous = text;
            window.webkit.messageHandlers.changed.postMessage('true');
        }
    }, 1000);
    document.addEventListener('DOMContentLoaded', function() {
        window.webkit.messageHandlers.changed.postMessage('true');
    }, false);
    window.addEventListener('pageshow', function() {
        window.webkit.messageHandlers.changed.postMessage('true');
    }, false);
})();
)JS");

const QString documentEndSource = QStringLiteral("window.webkit.messageHandlers.changed.postMessage('true');");

QWebEngineScript browserScript(const QString& name, const QString& source, QWebEngineScript::InjectionPoint point)
{
    QWebEngineScript script;
    script.setName(name);
    script.setSourceCode(source);
    script.setInjectionPoint(point);
    script.setWorldId(watcherWorld);
    script.setRunsOnSubFrames(false);
    return script;
}

void setCrashed(bool value)
{
    platform::Defaults::standard().set(BrowserView::crashedKey, value);
}

// Main-frame navigations outside the allowed schemes and every download stop here.
class BrowserPage final : public QWebEnginePage {
public:
    BrowserPage(BrowserView* view) : QWebEnginePage(view), view_(view)
    {
        connect(this, &QWebEnginePage::newWindowRequested, this, [this](QWebEngineNewWindowRequest& request) {
            // A link or script that asks for a new window opens in this one.
            if (BrowserView::allowsNavigation(request.requestedUrl()))
                load(request.requestedUrl());
        });
    }

protected:
    bool acceptNavigationRequest(const QUrl& url, NavigationType type, bool isMainFrame) override
    {
        Q_UNUSED(type);
        if (!BrowserView::allowsNavigation(url)) {
            qCInfo(lcWeb) << "Refused a navigation to the scheme" << url.scheme();
            return false;
        }
        if (isMainFrame) {
            if (const auto wrapped = BrowserView::unwrappedAmpUrl(url)) {
                QMetaObject::invokeMethod(
                    this, [this, page = *wrapped] { load(page); }, Qt::QueuedConnection);
                return false;
            }
            emit view_->navigationStarting(url);
        }
        return true;
    }

private:
    BrowserView* view_;
};

void refuseDownloads(QWebEngineProfile* profile)
{
    static QSet<QWebEngineProfile*> guarded;
    if (guarded.contains(profile))
        return;
    guarded.insert(profile);
    QObject::connect(profile, &QWebEngineProfile::destroyed, [profile] { guarded.remove(profile); });
    QObject::connect(profile, &QWebEngineProfile::downloadRequested, [](QWebEngineDownloadRequest* download) {
        qCInfo(lcWeb) << "Refused a download";
        download->cancel();
    });
}

} // namespace

// The object the watcher posts to.
class BrowserPageBridge final : public QObject {
    Q_OBJECT
public:
    explicit BrowserPageBridge(BrowserView* view) : QObject(view), view_(view) { }
    Q_INVOKABLE void postMessage(const QString& body)
    {
        Q_UNUSED(body);
        view_->pageDidChange();
    }

private:
    BrowserView* view_;
};

BrowserView::BrowserView(QWidget* parent) : QWebEngineView(parent), pantryJs_(pantry::Pantry::pantry())
{
    auto* page = new BrowserPage(this);
    setPage(page);
    refuseDownloads(page->profile());
    page->settings()->setAttribute(QWebEngineSettings::PlaybackRequiresUserGesture, true);
    page->settings()->setAttribute(QWebEngineSettings::JavascriptCanOpenWindows, false);
    connect(page, &QWebEnginePage::loadingChanged, this, &BrowserView::loadingChanged);
    pendingTimer_.setSingleShot(true);
    connect(&pendingTimer_, &QTimer::timeout, this, [this] {
        if (runPending_ && !runInFlight_)
            startRun(std::exchange(pendingCompletion_, {}));
    });
    installPageWatcher();
}

BrowserView::~BrowserView()
{
    // A run's callbacks may still come while the page goes with the view's children, after
    // this view's own members are gone: from here on they find no view.
    alive_.reset();
    page()->scripts().clear();
    page()->setWebChannel(nullptr, watcherWorld);
}

void BrowserView::installPageWatcher()
{
    channel_ = new QWebChannel(this);
    channel_->registerObject(QStringLiteral("changed"), new BrowserPageBridge(this));
    page()->setWebChannel(channel_, watcherWorld);
    auto& scripts = page()->scripts();
    scripts.insert(
        browserScript(QStringLiteral("nimo-messages"), messageHandlerSource(), QWebEngineScript::DocumentCreation));
    scripts.insert(browserScript(QStringLiteral("nimo-watcher"), watcherSource, QWebEngineScript::DocumentCreation));
    scripts.insert(
        browserScript(QStringLiteral("nimo-document-end"), documentEndSource, QWebEngineScript::DocumentReady));
}

bool BrowserView::allowsNavigation(const QUrl& url)
{
    const QString scheme = url.scheme().toLower();
    return scheme == u"http" || scheme == u"https" || scheme == u"about";
}

std::optional<QUrl> BrowserView::unwrappedAmpUrl(const QUrl& url)
{
    // The cache host of the first engine of the settings' table.
    static const QString host = QStringLiteral("https://www.google.com");
    const QString text = url.toString(QUrl::FullyEncoded);
    for (const auto& [prefix, scheme] : {std::pair{host + QStringLiteral("/amp/s/"), QStringLiteral("https://")},
                                         std::pair{host + QStringLiteral("/amp/"), QStringLiteral("http://")}}) {
        if (!text.startsWith(prefix))
            continue;
        const QUrl wrapped(scheme + text.mid(prefix.size()), QUrl::StrictMode);
        if (wrapped.isValid() && !wrapped.host().isEmpty())
            return wrapped;
        return std::nullopt;
    }
    return std::nullopt;
}

QString BrowserView::pageKey(const QUrl& url)
{
    if (url.isEmpty())
        return {};
    const QString text = url.toString(QUrl::FullyEncoded);
    const qsizetype hash = text.indexOf(QLatin1Char('#'));
    return hash < 0 ? text : text.left(hash);
}

void BrowserView::loadingChanged(const QWebEngineLoadingInfo& info)
{
    if (info.status() == QWebEngineLoadingInfo::LoadStartedStatus && !info.isErrorPage()) {
        loadFailed_ = false;
        // The browser hides the found recipe while a page loads. Loaded again, the same page's
        // recipe is told anew; another page's load leaves it, so that a late result of the page
        // being left cannot bring it back.
        if (pageKey(info.url()) == urlToken_)
            currentPantry_.reset();
    } else if (info.status() == QWebEngineLoadingInfo::LoadFailedStatus || info.isErrorPage()) {
        loadFailed_ = true;
        // A recipe read while the page was still loading goes with it.
        accept(std::nullopt, pageKey(url()), {});
    }
}

void BrowserView::pageDidChange()
{
    ++changesReported_;
    extractRecipe();
}

void BrowserView::extractRecipe(std::function<void(const std::optional<pantry::Pantry>&)> completion)
{
    // A new page is read at once: an earlier page's run in flight only ends in a stale result,
    // and the spacing is for a page that keeps changing, not for the first look at one.
    const bool newPage = pageKey(url()) != urlToken_;
    const bool inFlight = runInFlight_ != 0;
    const bool tooSoon = lastRunStart_.isValid() && lastRunStart_.elapsed() < minimumRunIntervalMs;
    if (!newPage && (inFlight || tooSoon)) {
        runPending_ = true;
        if (completion)
            pendingCompletion_ = std::move(completion);
        if (!inFlight && !pendingTimer_.isActive())
            pendingTimer_.start(int(minimumRunIntervalMs - lastRunStart_.elapsed()));
        return;
    }
    pendingTimer_.stop();
    if (newPage && runPending_ && !completion)
        completion = std::exchange(pendingCompletion_, {});
    startRun(std::move(completion));
}

BrowserView* BrowserView::living(const std::weak_ptr<BrowserView*>& view)
{
    const auto alive = view.lock();
    return alive ? *alive : nullptr;
}

bool BrowserView::isCurrent(const QString& token, const QString& key) const
{
    return token == QStringLiteral("browser-%1").arg(pantryToken_) && key == pageKey(url());
}

void BrowserView::startRun(std::function<void(const std::optional<pantry::Pantry>&)> completion)
{
    runPending_ = false;
    ++runsStarted_;
    lastRunStart_.start();
    setCrashed(true);
    const QString token = QStringLiteral("browser-%1").arg(++pantryToken_);
    runInFlight_ = pantryToken_;
    const qint64 run = pantryToken_;
    const QString key = pageKey(url());
    if (key != urlToken_) {
        urlToken_ = key;
        // The delegate is told nothing is found, so that the same recipe found again on the
        // next page is told to it again.
        currentPantry_.reset();
        if (pantryDelegate) {
            pantryDelegate->browserViewDidUpdate(*this, std::nullopt);
            pantryDelegate->browserViewIsBusy(*this, true);
        }
    }
    const std::weak_ptr<BrowserView*> weak = alive_;
    page()->runJavaScript(pantryJs_, watcherWorld, [weak, run, token, key, completion](const QVariant& result) {
        BrowserView* self = living(weak);
        if (!self) {
            setCrashed(false);
            return;
        }
        if (!self->isCurrent(token, key)) {
            self->runEnded(run);
            return;
        }
        const QUrl address = self->url();
        const std::optional<QString> link =
            address.isEmpty() ? std::nullopt : std::optional(address.toString(QUrl::FullyEncoded));
        pantry::Pantry::withPage(result, link, token,
                                 [weak, run, token, key, completion](std::optional<pantry::Pantry> found) {
                                     BrowserView* self = living(weak);
                                     if (!self)
                                         return;
                                     if (!self->isCurrent(token, key)) {
                                         self->runEnded(run);
                                         return;
                                     }
                                     self->accept(found, key, completion);
                                     self->runEnded(run);
                                 });
    });
}

void BrowserView::accept(const std::optional<pantry::Pantry>& found, const QString& key,
                         const std::function<void(const std::optional<pantry::Pantry>&)>& completion)
{
    const std::optional<pantry::Pantry> result = loadFailed_ ? std::nullopt : found;
    const bool unchanged = (!result && !currentPantry_) || (result && currentPantry_ && *result == *currentPantry_);
    if (!unchanged) {
        currentPantry_ = result;
        if (!result) {
            if (pantryDelegate)
                pantryDelegate->browserViewDidUpdate(*this, std::nullopt);
        } else {
            const pantry::Pantry copy = *result;
            copy.load([weak = std::weak_ptr<BrowserView*>(alive_), copy, key] {
                BrowserView* self = living(weak);
                // The picture may arrive after the user moved on: only the page it belongs to,
                // and only while no other result replaced it, may still show it.
                if (!self || key != pageKey(self->url()) || !self->currentPantry_ || !(*self->currentPantry_ == copy))
                    return;
                if (self->pantryDelegate) {
                    self->pantryDelegate->browserViewDidUpdate(*self, copy);
                    self->pantryDelegate->browserViewIsBusy(*self, false);
                }
            });
        }
    }
    if (pantryDelegate)
        pantryDelegate->browserViewIsBusy(*this, false);
    if (completion)
        completion(result);
    setCrashed(false);
}

void BrowserView::runEnded(qint64 run)
{
    // Only the newest run holds the next one back.
    if (run != runInFlight_)
        return;
    runInFlight_ = 0;
    if (!runPending_ || pendingTimer_.isActive())
        return;
    const qint64 wait = minimumRunIntervalMs - lastRunStart_.elapsed();
    pendingTimer_.start(int(std::max<qint64>(0, wait)));
}

} // namespace nimo

#include "BrowserView.moc"
