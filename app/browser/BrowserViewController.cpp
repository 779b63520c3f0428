#include "app/browser/BrowserViewController.h"

#include "app/browser/BrowserSearchBar.h"
#include "app/browser/PreferredBrowserView.h"
#include "app/browser/Sites.h"
#include "app/shell/AppServices.h"
#include "app/shell/CompactViewController.h"
#include "app/shell/Content.h"
#include "app/shell/Localized.h"
#include "app/shell/RootViewController.h"
#include "app/shell/SheetBar.h"
#include "framework/model/Settings.h"
#include "framework/text/UrlStrings.h"
#include "framework/ui/Appearance.h"
#include "framework/ui/Application.h"
#include "framework/ui/Button.h"
#include "framework/ui/Color.h"
#include "platform/defaults/Defaults.h"
#include "platform/dispatch/WhileAlive.h"
#include "platform/log/Categories.h"
#include "platform/ui/Symbols.h"

#include <QMenu>
#include <QToolButton>
#include <QVBoxLayout>
#include <QWebEngineHistory>

namespace nimo {

int BrowserViewController::loadTimeoutMs = 60000;

BrowserViewController::BrowserViewController(QWidget* parent)
    : pantry::ViewControllerBase(parent), search_(new BrowserSearchController(this))
{
    setObjectName(QStringLiteral("BrowserViewController"));
    setWindowTitle(localized::text(QStringLiteral(".Browser")));
    setAdjustsSafeAreaInsetForKeyboard(false);
    search_->go = [this](const QString& text) { go(text); };
    loadTimeout_.setSingleShot(true);
    connect(&loadTimeout_, &QTimer::timeout, this, [this] {
        if (view_) {
            qCInfo(lcWeb) << "A page took too long to load and was stopped";
            view_->stop();
        }
    });
    loadViewIfNeeded();
}

BrowserViewController::~BrowserViewController() = default;

BrowserView* BrowserViewController::browserView()
{
    loadViewIfNeeded();
    return view_;
}

void BrowserViewController::viewDidLoad()
{
    pantry::ViewControllerBase::viewDidLoad();
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(search_->searchBar());
    view_ = new BrowserView(this);
    view_->pantryDelegate = this;
    layout->addWidget(view_, 1);
    search_->results()->setParent(this);
    search_->results()->hide();

    auto* bar = search_->searchBar();
    connect(bar, &BrowserSearchBar::bookmarkRequested, this, &BrowserViewController::bookmark);
    connect(bar, &BrowserSearchBar::editingBegan, this, &BrowserViewController::placeOverlays, Qt::QueuedConnection);
    // The page takes the keyboard the address field was handed without an edit.
    connect(bar, &BrowserSearchBar::focusDeclined, this, [this] {
        QWidget* page = chooser_ ? static_cast<QWidget*>(chooser_) : view_;
        page->setFocus(Qt::OtherFocusReason);
    });
    connect(bar, &BrowserSearchBar::backRequested, this, [this] {
        search_->searchBar()->setProgress(0);
        view_->back();
    });
    connect(bar, &BrowserSearchBar::forwardRequested, this, [this] {
        search_->searchBar()->setProgress(0);
        view_->forward();
    });
    connect(bar, &BrowserSearchBar::reloadOrStopRequested, this, [this] {
        if (search_->searchBar()->progress() < 1) {
            view_->stop();
        } else {
            search_->searchBar()->setProgress(0);
            view_->reload();
        }
    });
    shareButton_ = new QToolButton;
    shareButton_->setObjectName(QStringLiteral("BrowserShareButton"));
    shareButton_->setIcon(platform::Symbols::icon(QStringLiteral("square.and.arrow.up")));
    shareButton_->setAutoRaise(true);
    shareButton_->setToolTip(localized::text(QStringLiteral("browser.ShareLink")));
    connect(shareButton_, &QToolButton::clicked, this, &BrowserViewController::share);
    compactMenuButton_ = new QToolButton;
    compactMenuButton_->setObjectName(QStringLiteral("BrowserCompactMenuButton"));
    compactMenuButton_->setIcon(platform::Symbols::icon(QStringLiteral("ellipsis")));
    compactMenuButton_->setAutoRaise(true);
    compactMenuButton_->setToolTip(localized::text(QStringLiteral(".Browser")));
    connect(compactMenuButton_, &QToolButton::clicked, this, &BrowserViewController::compactMenu);
    bar->setRightButtons({shareButton_, compactMenuButton_});

    connect(view_, &QWebEngineView::urlChanged, this, [this](const QUrl& url) {
        if (!url.isEmpty())
            mirrorUrl(url);
        updateBackForward();
    });
    connect(view_, &QWebEngineView::loadProgress, this,
            [this](int percent) { search_->searchBar()->setProgress(percent / 100.0); });
    connect(view_, &QWebEngineView::loadStarted, this, [this] {
        foundRecipe_ = false;
        foundRecipeButtonVisible_ = false;
        updateFoundRecipeButton();
        loadTimeout_.start(loadTimeoutMs);
    });
    connect(view_, &QWebEngineView::loadFinished, this, &BrowserViewController::loadFinished);
    connect(view_, &BrowserView::navigationStarting, this, &BrowserViewController::dismissSearchEngineChooser);

    foundRecipeButton_ = pantry::ProminentButton::default_(this);
    foundRecipeButton_->setObjectName(QStringLiteral("FoundRecipeButton"));
    foundRecipeButton_->setTitle(localized::text(QStringLiteral("browser.FoundRecipe")));
    foundRecipeButton_->setImageName(QStringLiteral("book.circle.fill"));
    foundRecipeButton_->setTrailingImageName(QStringLiteral("chevron.forward"));
    // Over the tint fill: light in the light appearance, dark over the dark one's bright tint.
    foundRecipeButton_->setTitleColor(pantry::Button::State::normal, pantry::Color::selectedTintText());
    foundRecipeButton_->setContentTintColor(pantry::Color::selectedTintText());
    connect(foundRecipeButton_, &QAbstractButton::clicked, this, [this] {
        if (showRecipe)
            showRecipe();
    });
    foundRecipeButton_->hide();

    performObserver_ = platform::NotificationCenter::default_().addObserver(
        Source::performNotification, &Content::browser(), [this](const platform::Notification& note) {
            const auto item = note.userInfo.value(QStringLiteral("item")).value<Source::Item>();
            if (item.id == u"browser-share")
                share();
            else if (item.id == u"browser-bookmark")
                bookmark();
        });

    if (pantry::Settings::shared().hasPreferredSearchEngine()) {
        startPage();
    } else {
        view_->hide();
        const auto chosen = [this] {
            dismissSearchEngineChooser();
            startPage();
        };
        chooser_ = new PreferredBrowserView(platform::whileAlive(this, chosen), this);
        layout->addWidget(chooser_, 1);
    }
}

void BrowserViewController::viewWillAppear(bool animated)
{
    pantry::ViewControllerBase::viewWillAppear(animated);
    updateFoundRecipeButton();
}

void BrowserViewController::resizeEvent(QResizeEvent* event)
{
    pantry::ViewControllerBase::resizeEvent(event);
    placeOverlays();
}

void BrowserViewController::placeOverlays()
{
    if (!view_)
        return;
    auto* results = search_->results();
    const QRect page =
        view_->isVisible() ? view_->geometry() : rect().adjusted(0, search_->searchBar()->height(), 0, 0);
    results->setGeometry(page);
    results->raise();
    if (foundRecipeButton_) {
        const QSize size = foundRecipeButton_->sizeHint();
        foundRecipeButton_->setGeometry((width() - size.width()) / 2, height() - size.height() - 8, size.width(),
                                        size.height());
        foundRecipeButton_->raise();
    }
}

void BrowserViewController::dismissSearchEngineChooser()
{
    if (!view_)
        return;
    view_->show();
    if (chooser_) {
        chooser_->hide();
        chooser_->deleteLater();
        chooser_ = nullptr;
    }
}

void BrowserViewController::startPage()
{
    const auto& defaults = platform::Defaults::standard();
    const QUrl stored = defaults.value(urlKey).toUrl();
    if (!defaults.value(BrowserView::crashedKey).toBool() && stored.isValid() && !stored.isEmpty())
        go(stored.toString(QUrl::FullyEncoded));
    else
        go(pantry::Settings::shared().searchUrl(std::nullopt).toString(QUrl::FullyEncoded));
}

std::optional<QUrl> BrowserViewController::addressForText(const QString& trimmed)
{
    if (trimmed.startsWith(u"http://") || trimmed.startsWith(u"https://")) {
        const QUrl direct(trimmed, QUrl::StrictMode);
        if (direct.isValid() && !direct.host().isEmpty())
            return direct;
    }
    // A host with a dot, or any host with a port ("localhost:8000/page.html"), is an address.
    const QUrl prefixed(QStringLiteral("https://") + trimmed, QUrl::StrictMode);
    const bool named = prefixed.host().contains(u'.') || prefixed.port() != -1;
    if (prefixed.isValid() && named && !trimmed.contains(u' '))
        return prefixed;
    return std::nullopt;
}

void BrowserViewController::go(const std::optional<QString>& text)
{
    if (!text)
        return;
    const QString trimmed = text->trimmed();
    if (trimmed.isEmpty())
        return;
    // An app link the user typed is the user's own navigation.
    if (trimmed.startsWith(u"nimo:")) {
        load(QUrl(trimmed));
        return;
    }
    if (const auto address = addressForText(trimmed))
        load(*address);
    else
        load(pantry::Settings::shared().searchUrl(trimmed));
}

void BrowserViewController::load(const QUrl& url)
{
    if (url.scheme() == u"nimo") {
        if (auto opened = pantry::Application::open(url); !opened)
            qCInfo(lcWeb) << "An app link could not be opened:" << opened.error().message;
        return;
    }
    if (!BrowserView::allowsNavigation(url)) {
        qCInfo(lcWeb) << "Refused to load the scheme" << url.scheme();
        return;
    }
    loadViewIfNeeded();
    dismissSearchEngineChooser();
    url_ = url;
    search_->searchBar()->setProgress(0);
    mirrorUrl(url);
    view_->load(url);
}

void BrowserViewController::mirrorUrl(const QUrl& url)
{
    url_ = url;
    platform::Defaults::standard().set(urlKey, url);
    search_->setText(url.toString(QUrl::FullyEncoded));
}

void BrowserViewController::updateBackForward()
{
    auto* bar = search_->searchBar();
    bar->backButton()->setEnabled(view_->history()->canGoBack());
    bar->forwardButton()->setEnabled(view_->history()->canGoForward());
}

void BrowserViewController::loadFinished(bool ok)
{
    loadTimeout_.stop();
    search_->searchBar()->setProgress(1);
    updateBackForward();
    const QUrl url = view_->url();
    if (!ok || url.isEmpty() || url.scheme() == u"about")
        return;
    // The full address is kept: reopening it keeps its scheme.
    Sites::addToHistory(url.toString(QUrl::FullyEncoded), pageTitle());
}

QString BrowserViewController::pageTitle() const
{
    const QString title = view_ ? view_->title().trimmed() : QString();
    if (title.isEmpty())
        return QStringLiteral("-");
    // For a page without a title the engine reports the address as it would show it: without
    // "http://", without the slash after a bare host, its escapes decoded.
    const auto bare = [](const QString& address) {
        QString rest = pantry::String::removingUrlScheme(address);
        if (rest.endsWith(u'/'))
            rest.chop(1);
        return rest;
    };
    const QUrl shown = view_->url();
    for (const QString& address : {shown.toString(QUrl::FullyEncoded), shown.toString(), shown.toDisplayString()})
        if (bare(address) == bare(title))
            return QStringLiteral("-");
    return title;
}

void BrowserViewController::bookmark()
{
    if (url_.isEmpty())
        return;
    Sites::addBookmark(url_.toString(QUrl::FullyEncoded), pageTitle(), window());
}

void BrowserViewController::share()
{
    const auto& shareLink = AppServices::shared().shareLink;
    if (url_.isEmpty() || !shareLink)
        return;
    const QString title = view_ ? view_->title() : QString();
    QMenu* menu = shareLink(url_, title.isEmpty() ? url_.toString() : title, this);
    if (!menu)
        return;
    menu->setAttribute(Qt::WA_DeleteOnClose);
    // The menu hangs from the share button while the bar shows it, else from the screen.
    QWidget* anchor = shareButton_ && shareButton_->isVisible() ? static_cast<QWidget*>(shareButton_) : this;
    const QPoint at = anchor == this ? QPoint(width() / 2, search_->searchBar()->height())
                                     : QPoint(anchor->width() / 2, anchor->height());
    menu->popup(anchor->mapToGlobal(at));
}

void BrowserViewController::compactMenu()
{
    auto* root = RootViewController::shared();
    auto* compact = root ? root->compactController() : nullptr;
    if (compact && compact->isAncestorOf(this))
        compact->sheetBar()->expand();
}

QWidget* BrowserViewController::takeTitleView()
{
    return search_->searchBar();
}

void BrowserViewController::restoreTitleView()
{
    auto* bar = search_->searchBar();
    if (bar->parentWidget() == this)
        return;
    bar->setParent(this);
    static_cast<QVBoxLayout*>(layout())->insertWidget(0, bar);
    bar->show();
}

bool BrowserViewController::isShowingSuggestions() const
{
    return search_->results()->isVisible();
}

void BrowserViewController::updateFoundRecipeButton()
{
    const bool compact = pantry::Appearance::prefersCompactAppearance();
    foundRecipeButtonVisible_ = foundRecipe_ && compact;
    if (compactMenuButton_)
        compactMenuButton_->setVisible(compact);
    if (foundRecipeButton_) {
        foundRecipeButton_->setVisible(foundRecipeButtonVisible_);
        placeOverlays();
    }
}

void BrowserViewController::browserViewDidUpdate(BrowserView&, const std::optional<pantry::Pantry>& pantry)
{
    if (pantryDelegate)
        pantryDelegate->browserViewControllerDidUpdate(*this, pantry);
    foundRecipe_ = pantry && !pantry->isEmpty();
    updateFoundRecipeButton();
}

void BrowserViewController::browserViewIsBusy(BrowserView&, bool busy)
{
    if (pantryDelegate)
        pantryDelegate->browserViewControllerIsBusy(*this, busy);
}

} // namespace nimo
