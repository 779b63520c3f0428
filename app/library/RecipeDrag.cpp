/*
 * Packs one stored recipe for drag and drop. mimeData gathers the in-app formats, the encoded
 * document as bytes and as text, and the URL of a temporary file into one object, and start hands
 * that object to a QDrag. A failed encoding or file only leaves its own formats out, so the drag
 * still carries the others.
 */
#include "app/library/RecipeDrag.h"

#include "app/files/Exporter.h"
#include "app/shell/SidebarDrop.h"
#include "app/store/StoredRecipe.h"
#include "framework/model/Recipe.h"
#include "platform/log/Categories.h"
#include "platform/ui/Symbols.h"

#include <QDrag>
#include <QFile>
#include <QWidget>

namespace nimo {

namespace {

// Drag data that keeps the recipe file until the drag is over.
class RecipeDragData : public QMimeData {
public:
    std::optional<TemporaryFile> file;
};

} // namespace

namespace RecipeDrag {

QString fileName(const std::optional<QString>& title)
{
    return Exporter::fileName(title, std::nullopt, fileExtension);
}

platform::Result<TemporaryFile> writeTemporaryFile(const pantry::Recipe& recipe)
{
    const auto data = recipe.jsonData();
    if (!data)
        return platform::Error{QStringLiteral("The recipe could not be encoded.")};
    auto folder = TemporaryFolder::make();
    if (!folder)
        return folder.error();
    TemporaryFile file{*folder, (*folder)->file(fileName(recipe.title()))};
    QFile out(file.path);
    // The write count is held against the full size to catch a partial write, and flush pushes
    // buffered bytes out so that a late failure is reported here.
    if (!out.open(QIODevice::WriteOnly) || out.write(*data) != data->size() || !out.flush())
        return platform::Error{QStringLiteral("The recipe file could not be written: %1").arg(out.errorString())};
    return file;
}

QMimeData* mimeData(const std::shared_ptr<StoredRecipe>& object)
{
    auto* data = new RecipeDragData;
    // A drag has a single QMimeData, so the sidebar's formats are copied over and their own object
    // is deleted.
    if (QMimeData* inApp = SidebarDrop::mimeData({object})) {
        for (const QString& format : inApp->formats())
            data->setData(format, inApp->data(format));
        delete inApp;
    }
    const auto recipe = std::make_shared<pantry::Recipe>(object, false);
    if (const auto json = recipe->jsonData()) {
        data->setData(recipeMimeType, *json);
        data->setText(QString::fromUtf8(*json));
    }
    if (auto file = writeTemporaryFile(*recipe)) {
        data->setUrls({file->url()});
        data->file = std::move(*file);
    } else
        qCWarning(lcApp) << "a dragged recipe has no file:" << file.error().message;
    return data;
}

void start(QWidget* source, QMimeData* data)
{
    auto* drag = new QDrag(source);
    // The drag owns the data from here on.
    drag->setMimeData(data);
    drag->setPixmap(platform::Symbols::pixmap(QStringLiteral("doc"), 32, source->palette().text().color(),
                                              source->devicePixelRatioF()));
    drag->exec(Qt::CopyAction);
}

} // namespace RecipeDrag

} // namespace nimo
