#include "app/filescreens/FileDrops.h"

#include "app/filescreens/Importer.h"
#include "app/shell/RootViewController.h"
#include "app/shell/SidebarDrop.h"

#include <QApplication>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QMimeData>

namespace nimo::FileDrops {

namespace {

// Watches the app for its root screen and takes recipe files dropped on it.
class RecipeFileDropFilter : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        auto* root = qobject_cast<RootViewController*>(watched);
        if (!root)
            return false;
        switch (event->type()) {
        case QEvent::Show:
            root->setAcceptDrops(true);
            return false;
        case QEvent::DragEnter:
        case QEvent::DragMove: {
            auto* drag = static_cast<QDragMoveEvent*>(event);
            if (recipeFiles(drag->mimeData()).isEmpty())
                return false;
            drag->setDropAction(Qt::CopyAction);
            drag->accept();
            return true;
        }
        case QEvent::Drop: {
            auto* drop = static_cast<QDropEvent*>(event);
            const QList<QUrl> files = recipeFiles(drop->mimeData());
            if (files.isEmpty())
                return false;
            drop->setDropAction(Qt::CopyAction);
            drop->accept();
            Importer::importDocuments(files, root);
            return true;
        }
        default:
            return false;
        }
    }
};

} // namespace

QList<QUrl> recipeFiles(const QMimeData* data)
{
    if (!data || !data->hasUrls() || data->hasFormat(SidebarDrop::mimeType))
        return {};
    const QList<QUrl> urls = data->urls();
    for (const QUrl& url : urls)
        if (!url.isLocalFile() || !Importer::isRecipeFile(url.toLocalFile()))
            return {};
    return urls;
}

void install()
{
    static RecipeFileDropFilter* filter = nullptr;
    if (filter || !qApp)
        return;
    filter = new RecipeFileDropFilter(qApp);
    qApp->installEventFilter(filter);
}

} // namespace nimo::FileDrops
