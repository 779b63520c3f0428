#include "app/filescreens/Importer.h"

#include "app/files/RecipeDocument.h"
#include "app/filescreens/DocumentRecipesViewController.h"
#include "app/shell/Localized.h"
#include "app/shell/ProgressViewController.h"
#include "app/store/DocumentObjects.h"
#include "app/store/LocalStore.h"
#include "framework/ui/Alert.h"
#include "framework/ui/NavigationController.h"
#include "platform/dispatch/Queue.h"
#include "platform/log/Categories.h"
#include "platform/objects/Context.h"
#include "platform/ui/QuotedNames.h"

#include <QFileDialog>
#include <QFileInfo>
#include <QPointer>
#include <QStandardPaths>

namespace nimo::Importer {

namespace {

const QStringList kRecipeExtensions = {QStringLiteral("nimorecipes"), QStringLiteral("nimorecipe"),
                                       QStringLiteral("rizidodrecipes"), QStringLiteral("rizidodrecipe")};

QPointer<DocumentRecipesViewController>& currentReviewScreen()
{
    static QPointer<DocumentRecipesViewController> current;
    return current;
}

// One import of several files: the panel, the files still being read and those that failed.
struct ImportRun {
    QPointer<ProgressViewController> panel;
    QPointer<QWidget> from;
    int remaining = 0;
    QStringList failed;
    QStringList partlyRead;
    // Files whose recipes were read but some of their pictures not.
    QStringList picturesUnread;
    std::function<void()> done;
};

void finishImport(const std::shared_ptr<ImportRun>& run)
{
    if (run->panel)
        run->panel->dismiss();
    if (run->done)
        run->done();
    if (!run->from)
        return;
    // The review first: what went wrong is then told in front of it, where the keyboard goes.
    presentImportedDocuments(run->from);
    const QString title = !run->failed.isEmpty()       ? QStringLiteral("document.OpenFailed")
                          : !run->partlyRead.isEmpty() ? QStringLiteral("document.PartlyRead")
                                                       : QStringLiteral("document.PicturesUnread");
    const QStringList lines = run->failed + run->partlyRead + run->picturesUnread;
    QWidget* front = run->from;
    if (DocumentRecipesViewController* review = currentReviewScreen(); review && review->isVisible())
        front = review;
    if (!lines.isEmpty())
        pantry::Alert::inform(front, localized::text(title), lines.join(QLatin1Char('\n')),
                              localized::text(QStringLiteral(".OK")));
}

} // namespace

QStringList nameFilters()
{
    QStringList patterns;
    for (const QString& extension : kRecipeExtensions)
        patterns << QStringLiteral("*.") + extension;
    return patterns;
}

bool isRecipeFile(const QString& path)
{
    return kRecipeExtensions.contains(QFileInfo(path).suffix(), Qt::CaseInsensitive);
}

void presentDocumentPicker(QWidget* from)
{
    auto* picker = new QFileDialog(from ? from->window() : nullptr);
    picker->setAttribute(Qt::WA_DeleteOnClose);
    picker->setFileMode(QFileDialog::ExistingFiles);
    picker->setAcceptMode(QFileDialog::AcceptOpen);
    // Recipe files first; any other file can be chosen too and is told about if it cannot be read.
    picker->setNameFilters({localized::text(QStringLiteral("document.RecipeFiles")) + QStringLiteral(" (") +
                                nameFilters().join(QLatin1Char(' ')) + QStringLiteral(")"),
                            localized::text(QStringLiteral("document.AllFiles")) + QStringLiteral(" (*)")});
    picker->setDirectory(QStandardPaths::writableLocation(QStandardPaths::DownloadLocation));
    QPointer<QWidget> presenter(from);
    // Qt's own dialog tells its answer only as file names; a desktop's dialog tells both.
    QObject::connect(picker, &QFileDialog::filesSelected, picker, [presenter](const QStringList& chosen) {
        QList<QUrl> urls;
        for (const QString& path : chosen)
            urls << QUrl::fromLocalFile(path);
        if (!urls.isEmpty())
            importDocuments(urls, presenter);
    });
    picker->open();
}

void importDocuments(const QList<QUrl>& files, QWidget* from, std::function<void()> done)
{
    auto run = std::make_shared<ImportRun>();
    run->from = from;
    run->done = std::move(done);
    // Only regular files are read: a pipe or a device named like a recipe file would hold
    // the import for good.
    QList<QUrl> readable;
    for (const QUrl& url : files) {
        if (url.isLocalFile() && !QFileInfo(url.toLocalFile()).isFile())
            run->failed << platform::quotedName(QFileInfo(url.toLocalFile()).fileName()) + QStringLiteral(": ") +
                               localized::text(QStringLiteral("document.NotAFile"));
        else
            readable << url;
    }
    run->remaining = int(readable.size());
    if (readable.isEmpty()) {
        finishImport(run);
        return;
    }
    if (from) {
        auto* panel = new ProgressViewController;
        panel->present(from);
        run->panel = panel;
    }
    auto local = LocalStore::shared().backgroundContext();
    for (const QUrl& url : std::as_const(readable)) {
        const QString path = url.isLocalFile() ? url.toLocalFile() : url.toString();
        auto document = RecipeDocument::make(path, true);
        QPointer<ProgressViewController> panel = run->panel;
        document->setProgress([panel](double fraction) {
            // A collection of the system's own starts at -1: the bar does not go back.
            if (panel && fraction >= 0)
                panel->setProgress(float(fraction));
        });
        // Each line names its file once; what follows says what is wrong with it.
        const QString name = platform::quotedName(QFileInfo(path).fileName());
        local->perform([document, run, name] {
            document->load([run, name, document](platform::Result<int> staged) {
                if (!staged) {
                    qCWarning(lcApp) << "An opened file could not be read:" << staged.error().message;
                    run->failed << name + QStringLiteral(": ") +
                                       (staged.error().code == RecipeDocument::InReview
                                            ? localized::text(QStringLiteral("document.InReview"))
                                            : staged.error().message);
                }
                if (document->unreadable() > 0)
                    run->partlyRead << name + QStringLiteral(": ") +
                                           localized::text(QStringLiteral("document.UnreadableRecipes"))
                                               .arg(document->unreadable());
                if (document->restUnread())
                    run->partlyRead << name + QStringLiteral(": ") +
                                           localized::text(QStringLiteral("document.RestUnreadable"));
                if (document->unreadablePictures() > 0)
                    run->picturesUnread << name + QStringLiteral(": ") +
                                               localized::text(QStringLiteral("document.UnreadablePictures"))
                                                   .arg(document->unreadablePictures());
                if (--run->remaining == 0)
                    finishImport(run);
            });
        });
    }
}

void presentImportedDocuments(QWidget* from)
{
    if (currentReviewScreen() || !from)
        return;
    auto request = DocumentObject::fetchRequest();
    request.fetchLimit = 1;
    const auto staged = LocalStore::shared().viewContext()->fetch<DocumentObject>(request);
    if (staged.error) {
        qCWarning(lcApp) << "The opened files could not be read:" << staged.error->description();
        return;
    }
    if (staged.objects.empty())
        return;
    auto* review = new DocumentRecipesViewController(from);
    currentReviewScreen() = review;
    auto* navigation = review->wrapInNavigationController();
    if (auto* presenter = dynamic_cast<pantry::ViewControllerBase*>(pantry::currentlyPresentedViewController(from)))
        presenter->present(navigation);
    else if (auto* base = dynamic_cast<pantry::ViewControllerBase*>(from))
        base->present(navigation);
    else
        delete navigation;
}

DocumentRecipesViewController* currentReview()
{
    return currentReviewScreen();
}

} // namespace nimo::Importer
