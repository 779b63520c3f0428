/*
 * Wires the program together at start and reacts to later events. Constructing the delegate fills
 * the framework's hooks, so it has to happen before anything opens a link through them; launch()
 * then starts services and stores and registers for export, account and memory events. Launch
 * steps whose slot in AppServices is empty are skipped. Exports share one panel pointer, which the
 * start of an export replaces and its end clears, so the end has to check whose panel it holds.
 */
#include "app/shell/AppDelegate.h"

#include "app/shell/AppServices.h"
#include "app/shell/ProgressViewController.h"
#include "app/shell/RootViewController.h"
#include "app/shell/URLHandler.h"
#include "app/store/LocalStore.h"
#include "app/store/RecipePersistence.h"
#include "app/store/Store.h"
#include "app/store/ThumbnailCache.h"
#include "framework/extraction/Pantry.h"
#include "framework/model/Settings.h"
#include "framework/ui/Appearance.h"
#include "framework/ui/Application.h"
#include "framework/ui/ImageCache.h"
#include "platform/cloud/CloudContainer.h"
#include "platform/dispatch/Queue.h"
#include "platform/log/Categories.h"
#include "platform/memory/MemoryMonitor.h"
#include "platform/ui/LinkOpener.h"

#include <QApplication>

namespace nimo {

AppDelegate::AppDelegate()
{
    // Looked up at each call, so the delegate may be built before the application object; a plain
    // QCoreApplication gives null.
    pantry::Application::shared() = [] { return qobject_cast<QApplication*>(QCoreApplication::instance()); };
    pantry::Application::opener() = [](const QUrl& url, pantry::Application::Opened opened) {
        if (url.scheme().compare(QStringLiteral("nimo"), Qt::CaseInsensitive) == 0) {
            // The callback runs as soon as handle() returns and gets a default value, so it does
            // not tell whether the link led anywhere.
            URLHandler::shared().handle(url);
            if (opened)
                opened({});
            return;
        }
        platform::LinkOpener::open(url, std::move(opened));
    };
}

ProgressViewController* AppDelegate::exportProgressPanel() const
{
    return exportProgressPanel_;
}

AppDelegate::~AppDelegate()
{
    if (exportProgressPanel_)
        exportProgressPanel_->dismiss();
}

void AppDelegate::launch()
{
    pantry::Appearance::setup();
    const AppServices& services = AppServices::shared();
    if (services.removeImportLeftovers)
        services.removeImportLeftovers();
    if (services.startTimers)
        services.startTimers();
    Store::shared().persistentContainer();
    Store::shared().mergeExtensionSavesOnRemoteChange();
    LocalStore::shared().persistentContainer();
    RecipePersistence::install();
    if (services.startDayTracker)
        services.startDayTracker();
    if (services.refreshFeeds)
        services.refreshFeeds();
    QPointer<AppDelegate> weak(this);
    // The member keeps the token for the delegate's lifetime, and the weak pointer makes a
    // notification that arrives after its end do nothing.
    exportObserver_ = platform::NotificationCenter::default_().addObserver(willExportNotification, nullptr,
                                                                           [weak](const platform::Notification& note) {
                                                                               if (weak)
                                                                                   weak->willExport(note.userInfo);
                                                                           });
    Store::shared().setAccountStatusAvailable(&AppDelegate::accountStatusAvailable);
    listenForMemoryWarnings(platform::MemoryMonitor::shared());
}

void AppDelegate::listenForMemoryWarnings(platform::MemoryMonitor& monitor)
{
    // With the delegate as context, the connection ends when it is destroyed. Connecting the same
    // monitor twice would handle each of its warnings twice.
    connect(&monitor, &platform::MemoryMonitor::lowMemoryWarning, this,
            [this] { applicationDidReceiveMemoryWarning(); });
}

void AppDelegate::applicationDidReceiveMemoryWarning()
{
    pantry::Pantry::invalidate();
    pantry::ImageCache::thumbnails().removeAll();
    ThumbnailCache::thumbnails().removeAll();
    platform::NotificationCenter::default_().post(didReceiveMemoryWarningNotification);
}

void AppDelegate::accountStatusAvailable()
{
    const Store& store = Store::shared();
    if (!pantry::Settings::shared().iCloudSyncEnabled())
        return;
    // Without an account set up, the collection lives on this machine alone: nothing is missing.
    if (!store.cloudContainer()->account().isValid())
        return;
    // An account whose server is out of reach is still the user's: the collection syncs again
    // once the server answers, and signing in again would not help. Only a missing one asks.
    if (store.hasCloudAccount())
        return;
    // Without the settings screen in this program there is nothing to sign in with.
    if (!AppServices::shared().makePreferences)
        return;
    RootViewController* root = RootViewController::shared();
    // Nothing is put over a screen already open, and the question is not saved for later: only
    // another call asks again.
    if (!root || root->isPresenting())
        return;
    presentPreferences(QStringLiteral("sync"));
}

void AppDelegate::willExport(const QVariantMap& userInfo)
{
    RootViewController* root = RootViewController::shared();
    if (!root)
        return;
    QWidget* presenter = pantry::currentlyPresentedViewController(root);
    auto* panel = new ProgressViewController;
    panel->present(presenter ? presenter : root);
    if (exportProgressPanel_)
        exportProgressPanel_->dismiss();
    exportProgressPanel_ = panel;
    const auto& install = AppServices::shared().setExportHandlers;
    if (!install)
        return;
    // A missing or non-numeric count leaves the progress function empty, and so does zero, which
    // would otherwise become the divisor below.
    bool isNumber = false;
    const int count = userInfo.value(QStringLiteral("count")).toInt(&isNumber);
    std::function<void(int)> progress;
    QPointer<ProgressViewController> shown(panel);
    if (isNumber && count > 0)
        progress = [shown, count](int written) {
            // Called on the exporter's queue: the bar moves on the main one.
            platform::Queue::main().async([shown, written, count] {
                // Ten of 40 recipes give 0.25. The casts come before the division because whole
                // numbers would stay at 0 until the last recipe.
                if (shown)
                    shown->setProgress(float(written) / float(count));
            });
        };
    QPointer<AppDelegate> weak(this);
    install(progress, [weak, shown] {
        if (shown)
            shown->dismiss();
        // Another export may have put up its own panel meanwhile; the member then differs from
        // this export's panel and must go on pointing to the newer one.
        if (weak && weak->exportProgressPanel_ == shown)
            weak->exportProgressPanel_ = nullptr;
    });
}

} // namespace nimo
