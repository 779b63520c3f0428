#include "app/shell/SceneDelegate.h"

#include "app/shell/AppServices.h"
#include "app/shell/Localized.h"
#include "app/shell/RootViewController.h"
#include "app/shell/URLHandler.h"
#include "app/store/RecipeObject.h"
#include "app/store/Store.h"
#include "framework/model/Settings.h"
#include "framework/model/SharedDefaults.h"
#include "framework/ui/Alert.h"
#include "platform/dispatch/Queue.h"
#include "platform/log/Categories.h"
#include "platform/ui/QuotedNames.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QLocale>
#include <QTemporaryDir>
#include <memory>
#include <QUuid>

namespace nimo {

namespace {

bool isInvitation(const QUrl& url)
{
    return url.toString().startsWith(Store::invitationPrefix);
}

// Why an opened file is not taken for the import; none when it is.
std::optional<QString> refusal(const QUrl& url)
{
    if (!url.isLocalFile())
        return localized::text(QStringLiteral("document.OnlyLocalFiles"));
    const QFileInfo info(url.toLocalFile());
    if (!info.isFile())
        return localized::text(QStringLiteral("document.NoSuchFile"));
    const auto& largest = AppServices::shared().largestImport;
    if (largest && info.size() > largest(info.filePath()))
        return localized::text(QStringLiteral("document.TooLarge"))
            .arg(QLocale().formattedDataSize(largest(info.filePath())));
    return std::nullopt;
}

// Copies an opened file into a folder of its own in the given folder, under the file's own
// name: the import names the file as the user knows it. Runs off the main queue.
platform::Result<QString> copyOpenedFile(const QString& source, const QString& folder)
{
    const QString own = folder + QLatin1Char('/') + QUuid::createUuid().toString(QUuid::WithoutBraces);
    if (!QDir().mkdir(own))
        return platform::Error{localized::text(QStringLiteral("document.NoRoom")), 2};
    const QString destination = own + QLatin1Char('/') + QFileInfo(source).fileName();
    QFile file(source);
    if (!file.copy(destination)) {
        QDir().rmdir(own);
        return platform::Error{file.errorString(), 4};
    }
    QFile::setPermissions(destination, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    return destination;
}

// Opened files are copied one after another, away from the window.
platform::Queue& copyQueue()
{
    static const std::shared_ptr<platform::Queue> queue = platform::Queue::serial(QStringLiteral("app.nimo.opened-files"));
    return *queue;
}

void removeCopies(const QStringList& copies)
{
    for (const QString& copy : copies) {
        if (QFile::exists(copy) && !QFile::remove(copy))
            qCWarning(lcApp) << "an opened file's copy could not be removed";
        QDir().rmdir(QFileInfo(copy).path());
    }
}

void inform(const QString& title, const QString& message)
{
    pantry::Alert::inform(RootViewController::shared(), title, message, localized::text(QStringLiteral(".OK")));
}

void tellStoreDamage();

size_t activeStoreCount(platform::FetchRequest request)
{
    request.propertiesToFetch = QStringList();
    return Store::shared().viewContext()->fetch(request).objects.size();
}

// The library could not be opened as it is: the user may make it possible and try again, which
// opens the stores anew and says what became of them.
void offerToTryAgain(const QString& title, const QString& message)
{
    pantry::Alert::confirm(RootViewController::shared(), title, message, localized::text(QStringLiteral(".Cancel")),
                           localized::text(QStringLiteral("store.TryAgain")), false, [](bool again) {
                               if (!again)
                                   return;
                               Store::shared().loadStore(nullptr, true);
                               tellStoreDamage();
                           });
}

// What became of a damaged recipe library when it was opened, or why it could not be.
void tellStoreDamage()
{
    const auto& error = Store::shared().loadError();
    if (!error)
        return;
    const auto kept = [&](const char* key) {
        return QDir::toNativeSeparators(error->userInfo.value(QString::fromLatin1(key)).toString());
    };
    QString message;
    switch (error->code) {
    case platform::StoreError::Salvaged:
        message = localized::text(QStringLiteral("store.DamagedSalvaged"))
                      .arg(activeStoreCount(RecipeObject::activeStoreFetchRequest()))
                      .arg(activeStoreCount(RecipeImageObject::activeStoreFetchRequest()))
                      .arg(kept("movedTo"));
        break;
    case platform::StoreError::LogDamaged:
        message = localized::text(QStringLiteral("store.DamagedLog")).arg(kept("keptAs"));
        break;
    case platform::StoreError::NotADatabase:
        message = localized::text(QStringLiteral("store.DamagedUnreadable")).arg(kept("movedTo"));
        break;
    case platform::StoreError::InUse:
        offerToTryAgain(localized::text(QStringLiteral("store.InUse")),
                        localized::text(QStringLiteral("store.InUseText")));
        return;
    case platform::StoreError::ReadOnly:
        offerToTryAgain(localized::text(QStringLiteral("store.ReadOnly")),
                        localized::text(QStringLiteral("store.ReadOnlyText")).arg(kept("path")));
        return;
    default:
        return;
    }
    inform(localized::text(QStringLiteral("store.Damaged")), message);
}

} // namespace

SceneDelegate::SceneDelegate(QObject* parent) : QObject(parent)
{
    if (auto* app = qobject_cast<QGuiApplication*>(QCoreApplication::instance())) {
        state_ = app->applicationState();
        connect(app, &QGuiApplication::applicationStateChanged, this, &SceneDelegate::applicationStateChanged);
        connect(app, &QCoreApplication::aboutToQuit, this, &SceneDelegate::willTerminate);
    }
    // What became of changes the sync server did not take at first, and whether changes made
    // elsewhere come at once.
    for (const QString& name :
         {Store::changesRefusedNotification, Store::keptChangesSentNotification, Store::listeningChangedNotification})
        syncObservers_.push_back(
            platform::NotificationCenter::default_().addObserver(name, nullptr, [](const platform::Notification& note) {
                inform(note.userInfo.value(QStringLiteral("message")).toString(), QString());
            }));
}

SceneDelegate::~SceneDelegate() = default;

QString SceneDelegate::openedFilesFolder()
{
    static std::unique_ptr<QTemporaryDir> folder;
    // A program that runs for days may see the system clear its temporary files: a new folder
    // takes the place of one that is gone.
    if (!folder || !QFileInfo(folder->path()).isDir())
        folder = std::make_unique<QTemporaryDir>(QDir::tempPath() + QStringLiteral("/nimo-opened-XXXXXX"));
    return folder->isValid() ? folder->path() : QString();
}

void SceneDelegate::connectScene(const QList<QUrl>& urls)
{
    Store::shared();
    pantry::NSUserDefaults::clearExtensionSaves(pantry::NSUserDefaults::nimo());
    willEnterForeground();
    platform::Queue::main().async(tellStoreDamage);
    if (urls.isEmpty())
        return;
    QPointer<SceneDelegate> weak(this);
    for (const QUrl& url : urls)
        if (isInvitation(url)) {
            const QString link = url.toString();
            platform::Queue::main().async([weak, link] {
                if (weak)
                    weak->acceptShare(link);
            });
            return;
        }
    platform::Queue::main().async([weak, urls] {
        if (weak)
            weak->openURLs(urls);
    });
}

void SceneDelegate::openURLs(const QList<QUrl>& urls)
{
    if (!RootViewController::shared()) {
        qCWarning(lcApp) << "links arrived before the window: they are not opened";
        return;
    }
    QList<QUrl> files;
    for (const QUrl& url : urls) {
        if (isInvitation(url)) {
            acceptShare(url.toString());
            continue;
        }
        if (url.scheme().compare(QStringLiteral("nimo"), Qt::CaseInsensitive) == 0) {
            URLHandler::shared().handle(url);
            return;
        }
        if (const auto refused = refusal(url)) {
            reportUnopened(url, *refused);
            continue;
        }
        files.append(url);
    }
    if (files.isEmpty())
        return;
    if (!AppServices::shared().importDocuments) {
        inform(localized::text(QStringLiteral("document.OpenUnsupported")), QString());
        return;
    }
    const QString folder = openedFilesFolder();
    if (folder.isEmpty()) {
        for (const QUrl& url : std::as_const(files))
            reportUnopened(url, localized::text(QStringLiteral("document.NoRoom")));
        return;
    }
    // A large file takes a while to copy: the window goes on meanwhile.
    QPointer<SceneDelegate> weak(this);
    copyQueue().async([weak, files, folder] {
        QList<platform::Result<QString>> copies;
        for (const QUrl& url : files)
            copies.append(copyOpenedFile(url.toLocalFile(), folder));
        platform::Queue::main().async([weak, files, copies] {
            if (weak) {
                weak->importCopies(files, copies);
                return;
            }
            for (const auto& copy : copies)
                if (copy)
                    removeCopies({*copy});
        });
    });
}

void SceneDelegate::importCopies(const QList<QUrl>& files, const QList<platform::Result<QString>>& copies)
{
    QStringList made;
    QList<QUrl> handed;
    for (qsizetype i = 0; i < files.size(); ++i) {
        if (!copies[i]) {
            reportUnopened(files[i], copies[i].error().message);
            continue;
        }
        made.append(*copies[i]);
        handed.append(QUrl::fromLocalFile(*copies[i]));
    }
    if (made.isEmpty())
        return;
    const auto& import = AppServices::shared().importDocuments;
    RootViewController* root = RootViewController::shared();
    if (!import || !root) {
        removeCopies(made);
        return;
    }
    import(handed, root, [made] { removeCopies(made); });
}

void SceneDelegate::reportUnopened(const QUrl& url, const QString& reason)
{
    const QString name =
        platform::quotedName(url.isLocalFile() ? QFileInfo(url.toLocalFile()).fileName() : url.toDisplayString());
    qCWarning(lcApp) << "a file handed to the app could not be opened:" << reason;
    inform(localized::text(QStringLiteral("document.OpenFailed")), name + QStringLiteral("\n") + reason);
}

void SceneDelegate::acceptShare(const QString& link)
{
    if (Store::shared().share()) {
        inform(localized::text(QStringLiteral("sharing.AlreadySharing")),
               localized::text(QStringLiteral("sharing.AlreadySharingText")));
        return;
    }
    if (pantry::Settings::shared().iCloudSyncEnabled()) {
        accept(link);
        return;
    }
    QPointer<SceneDelegate> weak(this);
    pantry::Alert::confirm(RootViewController::shared(), localized::text(QStringLiteral(".iCloudSync")),
                           localized::text(QStringLiteral("sharing.SyncNeeded")),
                           localized::text(QStringLiteral(".Cancel")),
                           localized::text(QStringLiteral("sharing.TurnOnSync")), true, [weak, link](bool confirmed) {
                               if (!confirmed)
                                   return;
                               pantry::Settings::shared().setICloudSyncEnabled(true);
                               platform::Queue::main().after(enableSyncDelay, [weak, link] {
                                   if (weak)
                                       weak->accept(link);
                               });
                           });
}

void SceneDelegate::accept(const QString& link)
{
    Store::shared().acceptInvitation(link, [](const platform::Result<void>& accepted) {
        if (!accepted) {
            qCWarning(lcApp) << "an invitation was not accepted:" << accepted.error().message;
            inform(localized::text(QStringLiteral("sharing.InvitationFailed")), accepted.error().message);
            return;
        }
        RootViewController* root = RootViewController::shared();
        if (root && !root->isPresenting())
            presentPreferences(QStringLiteral("sync"));
    });
}

void SceneDelegate::didBecomeActive()
{
    activating_ = true;
    QPointer<SceneDelegate> weak(this);
    platform::Queue::main().after(activationDelay, [weak] {
        if (!weak || !weak->activating_)
            return;
        const AppServices& services = AppServices::shared();
        if (services.removeDeliveredNotifications)
            services.removeDeliveredNotifications();
        if (services.updateLiveActivities)
            services.updateLiveActivities();
        Store::shared().mergeExtensionSaves();
        weak->activating_ = false;
    });
}

void SceneDelegate::willResignActive()
{
    // Resigning before the activation work ran cancels it; a desktop has no widgets to reload.
    activating_ = false;
}

void SceneDelegate::willEnterForeground()
{
    if (!didLaunch_) {
        didLaunch_ = true;
        return;
    }
    Store::shared().checkShareStatus();
}

void SceneDelegate::didEnterBackground()
{
    // Every change the user makes is saved, and a failure told, where it is made; what this
    // finds left is the program's own, and a failure is logged and kept for the next save.
    (void)Store::shared().saveViewContext();
}

void SceneDelegate::willTerminate()
{
    didEnterBackground();
    Store::shared().finishPendingWork();
}

void SceneDelegate::applicationStateChanged(Qt::ApplicationState state)
{
    const Qt::ApplicationState previous = state_;
    state_ = state;
    const auto background = [](Qt::ApplicationState s) {
        return s == Qt::ApplicationHidden || s == Qt::ApplicationSuspended;
    };
    if (background(previous) && !background(state))
        willEnterForeground();
    if (previous == Qt::ApplicationActive && state != Qt::ApplicationActive)
        willResignActive();
    if (state == Qt::ApplicationActive && previous != Qt::ApplicationActive)
        didBecomeActive();
    if (background(state) && !background(previous))
        didEnterBackground();
}

} // namespace nimo
