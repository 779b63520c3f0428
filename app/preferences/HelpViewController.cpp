#include "app/preferences/HelpViewController.h"

#include "app/preferences/PreferencesController.h"
#include "app/preferences/PrefsRows.h"
#include "framework/model/Settings.h"
#include "framework/ui/ActivityIndicator.h"
#include "framework/ui/Application.h"
#include "framework/ui/Button.h"
#include "framework/ui/Color.h"
#include "framework/ui/Localized.h"
#include "framework/ui/MessageViews.h"
#include "platform/log/Categories.h"

#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>
#include <QWebEnginePage>
#include <QWebEngineSettings>
#include <QWebEngineView>

namespace nimo {

using namespace PrefsRows;
namespace Color = pantry::Color;

const QString HelpViewController::removeNavigationScript = QStringLiteral(
    "(function () { let d = document.querySelector('header>nav'); if (d) d.parentNode.removeChild(d); })()");

namespace {

// Sends e-mail links to the mail program and keeps every other link inside the view. The
// web engine asks here about a link of a scheme it cannot show only when a click made it,
// so a page's script never opens another program.
class HelpPage : public QWebEnginePage {
public:
    using QWebEnginePage::QWebEnginePage;

protected:
    bool acceptNavigationRequest(const QUrl& url, NavigationType, bool) override
    {
        if (url.isEmpty())
            return true;
        const QString scheme = url.scheme();
        if (scheme == u"mailto") {
            if (const auto& open = pantry::Application::opener())
                open(url, [](platform::Result<void> opened) {
                    if (!opened)
                        qCWarning(lcApp) << "An e-mail link of the help did not open:" << opened.error().message;
                });
            return false;
        }
        // A refused link of another scheme is handed to no other program either.
        return scheme == u"http" || scheme == u"https" || scheme == u"about";
    }
};

} // namespace

HelpViewController::HelpViewController(QWidget* parent) : ViewControllerBase(parent)
{
    timeout_.setSingleShot(true);
    timeout_.setInterval(timeoutSeconds * 1000);
    connect(&timeout_, &QTimer::timeout, this, [this] {
        if (!loading_)
            return;
        qCInfo(lcApp) << "The help page did not load within" << timeoutSeconds << "s";
        webView_->stop();
        finished(false);
    });
}

HelpViewController::~HelpViewController() = default;

SourceItem HelpViewController::item()
{
    return {QStringLiteral("HelpPrefsViewController"), text(QStringLiteral(".Help")),
            QStringLiteral("questionmark.circle"), SourceItem::Kind::page, [] { return new HelpViewController; }};
}

QColor HelpViewController::background() const
{
    return Color::dynamic(Color::rgb(255, 255, 255), Color::rgb(30, 30, 30)).resolved(this);
}

void HelpViewController::viewDidLoad()
{
    ViewControllerBase::viewDidLoad();
    setWindowTitle(text(QStringLiteral(".Help")));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);

    webView_ = new QWebEngineView(this);
    auto* page = new HelpPage(webView_);
    page->setBackgroundColor(background());
    // Links the view cannot show reach the navigation check above only for a click; refusing
    // them all here would keep e-mail links from it too.
    page->settings()->setUnknownUrlSchemePolicy(QWebEngineSettings::AllowUnknownUrlSchemesFromUserInteraction);
    webView_->setPage(page);
    webView_->hide();
    layout->addWidget(webView_);

    // Until the page comes (up to the time-out on a slow or absent network) the user sees
    // that it is being fetched rather than an empty page.
    loadingIndicator_ = new pantry::ActivityIndicator(pantry::ActivityIndicator::Style::large, this);
    loadingIndicator_->hide();
    layout->addWidget(loadingIndicator_, 1, Qt::AlignCenter);

    unavailableBox_ = new QWidget(this);
    auto* box = new QVBoxLayout(unavailableBox_);
    box->addStretch();
    unavailable_ = new pantry::MessageView(unavailableBox_);
    unavailable_->setImageName(QStringLiteral("exclamationmark.triangle.fill"));
    unavailable_->setMinimumHeight(160);
    box->addWidget(unavailable_);
    retry_ = new QPushButton(text(QStringLiteral("prefs.help.TryAgain")), unavailableBox_);
    retry_->setDefault(true);
    box->addWidget(retry_, 0, Qt::AlignHCenter);
    box->addStretch();
    unavailableBox_->hide();
    layout->addWidget(unavailableBox_);
    connect(retry_, &QPushButton::clicked, this, &HelpViewController::reload);

    connect(webView_, &QWebEngineView::loadFinished, this, &HelpViewController::finished);
    QPointer<HelpViewController> guard(this);
    navigationItem().trailingItems = {pantry::BarButtonItem::make(
        pantry::localized::text(QStringLiteral(".Done")), pantry::BarButtonItem::ButtonType::standard,
        [guard] {
            if (guard)
                guard->done();
        },
        this)};
    reload();
}

void HelpViewController::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.fillRect(rect(), background());
}

void HelpViewController::reload()
{
    address_ = pantry::Settings::shared().helpAddress();
    unavailableBox_->hide();
    if (!shown_)
        webView_->hide();
    loading_ = true;
    if (!shown_)
        loadingIndicator_->startAnimating();
    timeout_.start();
    webView_->load(address_);
}

bool HelpViewController::isLoading() const
{
    return loadingIndicator_ && !loadingIndicator_->isHidden();
}

bool HelpViewController::isUnavailable() const
{
    return unavailableBox_ && !unavailableBox_->isHidden();
}

void HelpViewController::showUnavailable()
{
    unavailable_->setTitle(text(QStringLiteral("prefs.help.Unavailable")));
    unavailable_->setText(
        text(QStringLiteral("prefs.help.UnavailableText")).replace(QStringLiteral("%@"), address_.host()));
    loadingIndicator_->stopAnimating();
    webView_->hide();
    unavailableBox_->show();
}

void HelpViewController::finished(bool ok)
{
    if (!ok) {
        // A later page that fails shows the web view's own error; only the help itself
        // failing to come is reported here.
        if (loading_ && !shown_) {
            loading_ = false;
            timeout_.stop();
            showUnavailable();
        }
        return;
    }
    loading_ = false;
    timeout_.stop();
    loadingIndicator_->stopAnimating();
    webView_->page()->runJavaScript(removeNavigationScript);
    if (!shown_) {
        shown_ = true;
        unavailableBox_->hide();
        webView_->show();
    }
}

void HelpViewController::done()
{
    PreferencesController::dismiss(this);
}

} // namespace nimo
