#include "app/shell/Program.h"

#include "app/shell/AppDelegate.h"
#include "app/shell/MainMenu.h"
#include "app/shell/RootViewController.h"
#include "app/shell/SceneDelegate.h"
#include "app/shell/SingleInstance.h"

#include <QDir>
#include <QIcon>
#include <QMainWindow>
#include <QMenuBar>

// The shell's resources live in a static library, which does not register them itself; the
// macro must be used outside any namespace.
static void registerShellResources()
{
    Q_INIT_RESOURCE(shell);
}

namespace nimo {

namespace {
constexpr QSize defaultWindowSize(1100, 720);
}

QList<QUrl> Program::links(const QStringList& arguments, const QString& workingFolder)
{
    QList<QUrl> links;
    const QDir folder(workingFolder);
    for (const QString& argument : arguments) {
        if (argument.isEmpty())
            continue;
        const QUrl url(argument);
        if (url.scheme().compare(QStringLiteral("nimo"), Qt::CaseInsensitive) == 0 || url.scheme() == u"file")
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

bool Program::handOver(const QStringList& arguments)
{
    return SingleInstance::handOver({QDir::currentPath(), arguments});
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

QMainWindow* Program::window() const
{
    return window_;
}

RootViewController* Program::root() const
{
    return window_ ? qobject_cast<RootViewController*>(window_->centralWidget()) : nullptr;
}

bool Program::start(const QStringList& arguments)
{
    if (!instance_->listen() && handOver(arguments))
        return false;
    delegate_ = new AppDelegate;
    delegate_->launch();
    auto* window = new QMainWindow;
    window->setWindowTitle(QStringLiteral("Nimo"));
    window->setWindowIcon(QIcon(QStringLiteral(":/app/nimo.svg")));
    auto* root = new RootViewController;
    window->setCentralWidget(root);
    window->resize(defaultWindowSize);
    menu_ = new MainMenu(window->menuBar(), root);
    window_ = window;
    scene_ = new SceneDelegate;
    connect(instance_, &SingleInstance::received, this, [this](const SingleInstance::Message& message) {
        if (window_) {
            window_->show();
            window_->raise();
            window_->activateWindow();
        }
        scene_->openURLs(links(message.arguments, message.workingFolder));
    });
    root->loadViewIfNeeded();
    window->show();
    scene_->connectScene(links(arguments, QDir::currentPath()));
    return true;
}

} // namespace nimo
