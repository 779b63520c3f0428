#include "app/shell/Program.h"

#include "app/shell/AppDelegate.h"
#include "app/shell/AppServices.h"
#include "app/shell/CancelEditingGuard.h"
#include "app/shell/Content.h"
#include "app/shell/EndingSignals.h"
#include "app/shell/Localized.h"
#include "app/shell/MainMenu.h"
#include "app/shell/RecipeScreen.h"
#include "app/shell/RootViewController.h"
#include "app/shell/SaveWaitingStatus.h"
#include "app/shell/SceneDelegate.h"
#include "app/shell/SingleInstance.h"
#include "app/store/LocalStore.h"
#include "app/store/Store.h"
#include "platform/bundle/Bundle.h"
#include "platform/log/Categories.h"
#include "platform/ui/FocusReturn.h"
#include "platform/ui/MenusInWindows.h"
#include "platform/ui/Placement.h"
#include "platform/ui/QuotedNames.h"
#include "platform/usernotifications/DesktopNotifications.h"

#include <QCloseEvent>
#include <QDir>
#include <QEventLoop>
#include <QGuiApplication>
#include <QIcon>
#include <QLayout>
#include <QMainWindow>
#include <QMenuBar>
#include <QSessionManager>
#include <cstdio>
#include <cstring>

// The shell's resources live in a static library, which does not register them itself; the
// macro must be used outside any namespace.
static void registerShellResources()
{
    Q_INIT_RESOURCE(shell);
}

namespace nimo {

namespace {
// The first window's size where the screen has room for it; a smaller screen gets the window
// its free area holds.
constexpr QSize defaultWindowSize(1100, 720);

// How long an end by a signal waits for the open edit to be saved and the library to be let go:
// a session that ends gives its programs a few seconds before it kills them.
constexpr std::chrono::seconds endingBound(8);

// Says why a start opened nothing, on its error output and on the desktop.
void tell(const QString& line, const QString& summary, const QString& body)
{
    std::fprintf(stderr, "nimo: %s\n", qPrintable(line));
    platform::DesktopNotifications::Message message;
    message.appName = QGuiApplication::applicationDisplayName();
    message.summary = summary;
    message.body = body;
    if (const auto shown = platform::DesktopNotifications::session().notify(message); !shown)
        qCWarning(lcApp) << "the desktop could not be told either:" << shown.error().message;
}

// The desktop's session manager as the program sees it.
class DesktopSessionEnding : public Program::SessionEnding {
public:
    explicit DesktopSessionEnding(QSessionManager& manager) : manager_(manager) { }
    bool allowsInteraction() override { return manager_.allowsInteraction(); }
    void release() override { manager_.release(); }
    void cancel() override { manager_.cancel(); }

private:
    QSessionManager& manager_;
};
} // namespace

void Program::nameApplication()
{
    QCoreApplication::setApplicationName(QStringLiteral("nimo"));
    QGuiApplication::setApplicationDisplayName(QStringLiteral("Nimo"));
    QGuiApplication::setDesktopFileName(QStringLiteral("nimo"));
    platform::Bundle::loadToolkitTexts();
}

QList<QUrl> Program::links(const QStringList& arguments, const QString& workingFolder)
{
    QList<QUrl> links;
    const QDir folder(workingFolder);
    for (const QString& argument : arguments) {
        if (argument.isEmpty())
            continue;
        const QUrl url(argument);
        // The app's links are read as written: a parsed URL lowers its scheme and host, which
        // would make "NIMO://recipe/…" one of them.
        if (url.scheme() == u"nimo" &&
            !argument.startsWith(url.toString(QUrl::RemovePath | QUrl::RemoveQuery | QUrl::RemoveFragment)))
            qCWarning(lcApp) << "not a link of the app, as written:" << argument;
        else if (url.scheme() == u"nimo" || url.scheme() == u"file")
            links.append(url);
        else if (url.scheme().size() > 1 && argument.contains(QStringLiteral("://")))
            links.append(url);
        else
            links.append(QUrl::fromLocalFile(folder.absoluteFilePath(argument)));
    }
    return links;
}

std::optional<QString> Program::refusal(const QStringList& arguments)
{
    if (SingleInstance::fits({QDir::currentPath(), arguments}))
        return std::nullopt;
    return QStringLiteral("too many files or links at once: at most %1, and %2 MiB of names in all")
        .arg(SingleInstance::maxArguments)
        .arg(SingleInstance::maxBytes / (1024 * 1024));
}

Program::Program() : instance_(new SingleInstance(this))
{
    registerShellResources();
}

Program::~Program()
{
    delete window_.data();
    delete scene_;
    delete delegate_;
}

bool Program::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == window_ && event->type() == QEvent::Close && CancelEditingGuard::wouldAsk(root())) {
        // The window closes again once the edit was saved or let go; Cancel keeps it open.
        event->ignore();
        CancelEditingGuard::run(root(), [window = window_] {
            if (window)
                window->close();
        });
        return true;
    }
    return QObject::eventFilter(watched, event);
}

void Program::sessionEnds(SessionEnding& session)
{
    RootViewController* root = this->root();
    if (!root || !CancelEditingGuard::wouldAsk(root))
        return;
    if (!session.allowsInteraction()) {
        if (RecipeScreen* screen = recipeViewController(window_))
            screen->saveEditing({});
        return;
    }
    // The desktop waits for the answer, and for the save it asks for.
    struct Answer {
        bool given = false;
        bool leaves = false;
    };
    auto answer = std::make_shared<Answer>();
    QEventLoop waiting;
    QPointer<QEventLoop> loop(&waiting);
    const auto give = [answer, loop](bool leaves) {
        answer->given = true;
        answer->leaves = leaves;
        if (loop)
            loop->quit();
    };
    connect(root, &QObject::destroyed, &waiting, [give] { give(false); });
    CancelEditingGuard::run(root, [give] { give(true); }, [give] { give(false); });
    if (!answer->given)
        waiting.exec();
    if (answer->leaves)
        session.release();
    else
        session.cancel();
}

void Program::endSession(int signal)
{
    qCInfo(lcApp) << "the session ends:" << strsignal(signal);
    RecipeScreen* screen = recipeViewController(window_);
    if (!screen || !(CancelEditingGuard::wouldAsk(root()) || screen->isSaving())) {
        QCoreApplication::exit(0);
        return;
    }
    const QString edit = screen->recipe() ? screen->recipe()->title().value_or(QString()) : QString();
    EndingSignals::tellWhenLate(QStringLiteral("nimo: the session ended, and the open edit of “%1” could not be "
                                               "saved within %2 seconds: the library's folder does not answer. The "
                                               "program ended without it.\n")
                                    .arg(platform::quotedName(edit))
                                    .arg(endingBound.count())
                                    .toLocal8Bit());
    auto finished = [edit](bool stored) {
        if (stored)
            EndingSignals::tellWhenLate(QStringLiteral("nimo: the session ended, and the library could not be let go "
                                                       "within %1 seconds: its folder does not answer. The open edit "
                                                       "was saved.\n")
                                            .arg(endingBound.count())
                                            .toLocal8Bit());
        else
            std::fprintf(stderr, "nimo: the session ended, and the open edit of “%s” could not be saved.\n",
                         qPrintable(platform::quotedName(edit)));
        QCoreApplication::exit(0);
    };
    if (screen->isSaving())
        screen->afterSave(finished);
    else
        screen->saveEditing(finished);
}

void Program::end()
{
    // What reads the stores goes before them: the window's screens and the sections' lists.
    delete window_.data();
    delete scene_;
    scene_ = nullptr;
    delete delegate_;
    delegate_ = nullptr;
    menu_ = nullptr;
    Content::reset();
    // A store left open at the exit keeps its mark in the file and its log and index beside it;
    // what the last screens queued is saved first.
    Store::shared().finishPendingWork();
    Store::setShared(nullptr);
    LocalStore::setShared(nullptr);
}

QMainWindow* Program::window() const
{
    return window_;
}

RootViewController* Program::root() const
{
    return window_ ? qobject_cast<RootViewController*>(window_->centralWidget()) : nullptr;
}

void Program::tellBusy()
{
    tell(QStringLiteral("another Nimo is running but did not answer: nothing was opened. Try again when it is done."),
         localized::text(QStringLiteral("program.Busy")), localized::text(QStringLiteral("program.BusyText")));
}

void Program::tellNoLock() const
{
    const QString path = SingleInstance::lockPath();
    const QString problem = instance_->lockProblem();
    tell(QStringLiteral("cannot take the lock %1 (%2): nothing was opened, for without it another Nimo could have "
                        "the library open too.")
             .arg(path, problem),
         localized::text(QStringLiteral("program.NoLock")),
         localized::text(QStringLiteral("program.NoLockText")).arg(path, problem));
}

void Program::tellTakesNothing() const
{
    const QString why = instance_->lockProblem();
    tell(QStringLiteral("another Nimo is running but takes no links or files from later starts: %1. Nothing was "
                        "opened.")
             .arg(why),
         localized::text(QStringLiteral("program.TakesNothing")),
         localized::text(QStringLiteral("program.TakesNothingText")).arg(why));
}

Program::Start Program::claim(const QStringList& arguments)
{
    switch (instance_->listen()) {
    case SingleInstance::Listening::taken:
        // Never a second program on the same store: a busy one is left to its work.
        switch (instance_->handOver({QDir::currentPath(), arguments})) {
        case SingleInstance::HandOver::taken:
            return Start::handedOver;
        case SingleInstance::HandOver::notTaken:
            return Start::busy;
        case SingleInstance::HandOver::otherUser:
            // Another user's program where this user's should be: this start opens nothing either.
            return Start::noLock;
        case SingleInstance::HandOver::takesNothing:
            return Start::takesNothing;
        }
        return Start::busy;
    case SingleInstance::Listening::noLock:
        // Without the lock nothing tells this start from another: neither may open the library.
        return Start::noLock;
    case SingleInstance::Listening::noSocket:
        qCWarning(lcApp) << "no socket for later starts to hand their files to:" << SingleInstance::socketPath();
        break;
    case SingleInstance::Listening::yes:
        break;
    }
    return Start::running;
}

Program::Start Program::start(const QStringList& arguments)
{
    if (const Start claimed = claim(arguments); claimed != Start::running)
        return claimed;
    delegate_ = new AppDelegate;
    delegate_->launch();
    auto* window = new QMainWindow;
    window->setWindowTitle(QStringLiteral("Nimo"));
    window->setWindowIcon(QIcon(QStringLiteral(":/app/nimo.svg")));
    auto* root = new RootViewController;
    window->setCentralWidget(root);
    platform::Placement::placeOnScreen(window, defaultWindowSize);
    menu_ = new MainMenu(window->menuBar(), root);
    new SaveWaitingStatus(window);
    window_ = window;
    window->installEventFilter(this);
    new platform::FocusReturn(this);
    new platform::MenusInWindows(this);
    if (auto* application = qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
        connect(application, &QGuiApplication::commitDataRequest, this, [this](QSessionManager& manager) {
            DesktopSessionEnding session(manager);
            sessionEnds(session);
        });
    // Ahead of the scene's own: a quit's last saves and the stores' closing wait for the library's
    // folder, which may not answer, no longer than an end by a signal does.
    connect(QCoreApplication::instance(), &QCoreApplication::aboutToQuit, this, [] {
        EndingSignals::endingBegins(QStringLiteral("nimo: the program was quit, and the library could not be let go "
                                                   "within %1 seconds: its folder does not answer. The program ended "
                                                   "without waiting any longer.\n")
                                        .arg(endingBound.count())
                                        .toLocal8Bit());
    });
    scene_ = new SceneDelegate;
    connect(instance_, &SingleInstance::received, this, [this](const SingleInstance::Message& message) {
        if (window_) {
            window_->show();
            window_->raise();
            window_->activateWindow();
        }
        scene_->openURLs(links(message.arguments, message.workingFolder));
    });
    // Before anything in the window draws, so that what it draws needs no other window.
    if (AppServices::shared().prepareWindow)
        AppServices::shared().prepareWindow(window);
    // The root takes the window's width before it loads, so that it builds the one layout
    // that width wants and not both.
    window->layout()->activate();
    root->loadViewIfNeeded();
    window->show();
    new EndingSignals(endingBound, [this](int signal) { endSession(signal); }, this);
    scene_->connectScene(links(arguments, QDir::currentPath()));
    instance_->started();
    return Start::running;
}

} // namespace nimo
