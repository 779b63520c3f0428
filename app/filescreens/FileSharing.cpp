#include "app/filescreens/FileSharing.h"

#include "app/shell/Localized.h"
#include "framework/ui/Alert.h"
#include "platform/log/Categories.h"

#include <QApplication>
#include <QClipboard>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QMenu>
#include <QMimeData>
#include <QPointer>
#include <QProcess>
#include <QStandardPaths>

namespace nimo::FileSharing {

namespace {

bool isTextFile(const QString& path)
{
    const QString suffix = QFileInfo(path).suffix().toLower();
    return suffix == u"md" || suffix == u"html";
}

bool desktopHasMailProgram()
{
    if (QStandardPaths::findExecutable(QStringLiteral("xdg-email")).isEmpty())
        return false;
    const QString query = QStandardPaths::findExecutable(QStringLiteral("xdg-mime"));
    if (query.isEmpty())
        return false;
    QProcess process;
    process.start(query,
                  {QStringLiteral("query"), QStringLiteral("default"), QStringLiteral("x-scheme-handler/mailto")});
    if (!process.waitForFinished(2000))
        return false;
    return process.exitCode() == 0 && !process.readAllStandardOutput().trimmed().isEmpty();
}

void reportUnstarted(const QString& program, QWidget* presenter)
{
    qCWarning(lcApp) << program << "could not be started";
    pantry::Alert::inform(presenter, localized::text(QStringLiteral("share.Failed")),
                          localized::text(QStringLiteral("share.ProgramMissing")).arg(program),
                          localized::text(QStringLiteral(".OK")));
}

QAction* addShareAction(QMenu* menu, const QString& key, const QString& symbol, std::function<void()> run)
{
    QAction* action = menu->addAction(localized::text(key));
    action->setObjectName(key);
    action->setData(symbol);
    QObject::connect(action, &QAction::triggered, menu, [run] { run(); });
    return action;
}

} // namespace

Launcher& launcher()
{
    static Launcher start = [](const QString& program, const QStringList& arguments) {
        return QProcess::startDetached(program, arguments);
    };
    return start;
}

std::function<bool()>& canEmail()
{
    // Asked once: the answer takes a program start, and menus are built often.
    static std::function<bool()> answer = [] {
        static const bool found = desktopHasMailProgram();
        return found;
    };
    return answer;
}

void keep(const TemporaryFile& file)
{
    static QList<TemporaryFile> kept;
    kept.append(file);
}

bool openWithDefaultProgram(const QUrl& url)
{
    return launcher()(QStringLiteral("xdg-open"), {url.isLocalFile() ? url.toLocalFile() : url.toString()});
}

bool email(const QString& subject, const TemporaryFile* attachment, const QString& body)
{
    QStringList arguments = {QStringLiteral("--utf8"), QStringLiteral("--subject"), subject};
    if (!body.isEmpty())
        arguments << QStringLiteral("--body") << body;
    if (attachment)
        arguments << QStringLiteral("--attach") << attachment->path;
    return launcher()(QStringLiteral("xdg-email"), arguments);
}

QMimeData* clipboardData(const TemporaryFile& file)
{
    auto* data = new QMimeData;
    data->setUrls({file.url()});
    data->setData(QStringLiteral("x-special/gnome-copied-files"), "copy\n" + file.url().toEncoded());
    QString text = file.path;
    if (isTextFile(file.path)) {
        QFile contents(file.path);
        if (contents.open(QIODevice::ReadOnly))
            text = QString::fromUtf8(contents.readAll());
    }
    data->setText(text);
    return data;
}

void copyToClipboard(const TemporaryFile& file)
{
    keep(file);
    QGuiApplication::clipboard()->setMimeData(clipboardData(file));
}

platform::Result<void> copyFile(const QString& from, const QString& to)
{
    if (QFileInfo(from).canonicalFilePath() == QFileInfo(to).canonicalFilePath())
        return {};
    if (QFileInfo::exists(to) && !QFile::remove(to))
        return platform::Error{localized::text(QStringLiteral("share.NotReplaced")).arg(to)};
    QFile source(from);
    if (!source.copy(to))
        return platform::Error{localized::text(QStringLiteral("share.NotWritten")).arg(to, source.errorString())};
    return {};
}

void saveCopy(const TemporaryFile& file, QWidget* presenter, const QString& suggestedName)
{
    auto* dialog = new QFileDialog(presenter ? presenter->window() : nullptr);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setAcceptMode(QFileDialog::AcceptSave);
    dialog->setFileMode(QFileDialog::AnyFile);
    dialog->setDirectory(QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation));
    dialog->selectFile(suggestedName.isEmpty() ? QFileInfo(file.path).fileName() : suggestedName);
    QPointer<QWidget> from(presenter);
    QObject::connect(dialog, &QFileDialog::fileSelected, dialog, [file, from](const QString& destination) {
        if (auto copied = copyFile(file.path, destination); !copied) {
            qCWarning(lcApp) << "An export could not be saved:" << copied.error().message;
            pantry::Alert::inform(from, localized::text(QStringLiteral("share.Failed")), copied.error().message,
                                  localized::text(QStringLiteral(".OK")));
        }
    });
    dialog->open();
}

void chooseFolder(QWidget* presenter, std::function<void(const QString& folder)> chosen)
{
    auto* dialog = new QFileDialog(presenter ? presenter->window() : nullptr);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setAcceptMode(QFileDialog::AcceptOpen);
    dialog->setFileMode(QFileDialog::Directory);
    dialog->setOption(QFileDialog::ShowDirsOnly);
    dialog->setDirectory(QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation));
    QObject::connect(dialog, &QFileDialog::fileSelected, dialog, std::move(chosen));
    dialog->open();
}

QMenu* fileMenu(const TemporaryFile& file, const QString& subject, QWidget* presenter)
{
    auto* menu = new QMenu(presenter);
    QPointer<QWidget> from(presenter);
    addShareAction(menu, QStringLiteral("share.SaveAs"), QStringLiteral("square.and.arrow.down"),
                   [file, from] { saveCopy(file, from); });
    addShareAction(menu, QStringLiteral("share.Copy"), QStringLiteral("doc.on.doc"), [file] { copyToClipboard(file); });
    addShareAction(menu, QStringLiteral("share.Open"), QStringLiteral("arrow.up.forward.app"), [file, from] {
        keep(file);
        if (!openWithDefaultProgram(file.url()))
            reportUnstarted(QStringLiteral("xdg-open"), from);
    });
    if (canEmail()())
        addShareAction(menu, QStringLiteral("share.Email"), QStringLiteral("envelope"), [file, subject, from] {
            keep(file);
            if (!email(subject, &file, {}))
                reportUnstarted(QStringLiteral("xdg-email"), from);
        });
    return menu;
}

QMenu* linkMenu(const QUrl& url, const QString& subject, QWidget* presenter)
{
    auto* menu = new QMenu(presenter);
    QPointer<QWidget> from(presenter);
    addShareAction(menu, QStringLiteral("share.CopyLink"), QStringLiteral("link"), [url] {
        auto* data = new QMimeData;
        data->setUrls({url});
        data->setText(url.toString());
        QGuiApplication::clipboard()->setMimeData(data);
    });
    addShareAction(menu, QStringLiteral(".OpenInDefaultBrowser"), QStringLiteral("safari"), [url, from] {
        if (!openWithDefaultProgram(url))
            reportUnstarted(QStringLiteral("xdg-open"), from);
    });
    if (canEmail()())
        addShareAction(menu, QStringLiteral("share.Email"), QStringLiteral("envelope"), [url, subject, from] {
            if (!email(subject, nullptr, url.toString()))
                reportUnstarted(QStringLiteral("xdg-email"), from);
        });
    return menu;
}

void popUp(QMenu* menu, QWidget* presenter, QWidget* anchor)
{
    QWidget* at = anchor ? anchor : presenter;
    menu->setAttribute(Qt::WA_DeleteOnClose);
    const QPoint where = at ? at->mapToGlobal(QPoint(0, at->height())) : QCursor::pos();
    menu->popup(where);
}

} // namespace nimo::FileSharing
