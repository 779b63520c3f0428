#include "app/filescreens/RecipeMenus.h"

#include "app/files/Exporter.h"
#include "app/files/RecipeHTMLPage.h"
#include "app/files/RecipeMarkdown.h"
#include "app/files/RecipePrint.h"
#include "app/filescreens/FileSharing.h"
#include "app/shell/Content.h"
#include "app/shell/Localized.h"
#include "app/store/RecipeObject.h"
#include "framework/model/Recipe.h"
#include "framework/text/UrlStrings.h"
#include "framework/ui/Alert.h"
#include "platform/log/Categories.h"
#include "platform/ui/Symbols.h"

#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QMenu>
#include <QMimeData>
#include <QPointer>

namespace nimo::RecipeMenus {

namespace {

struct FileEntry {
    QString titleKey; // empty: the fixed title "HTML"
    QString symbol;
    QString extension;
};

const QList<FileEntry>& fileEntries()
{
    static const QList<FileEntry> entries = {
        {QStringLiteral("file.Nimo"), QStringLiteral("circle.square"), QStringLiteral("nimorecipe")},
        {QStringLiteral("file.PDF"), QStringLiteral("doc.richtext"), QStringLiteral("pdf")},
        {QString(), QStringLiteral("doc.richtext"), QStringLiteral("html")},
        {QStringLiteral("file.Markdown"), QStringLiteral("m.square"), QStringLiteral("md")},
    };
    return entries;
}

QString entryTitle(const FileEntry& entry)
{
    const QString title = entry.titleKey.isEmpty() ? QStringLiteral("HTML") : localized::text(entry.titleKey);
    return title + localized::text(QStringLiteral("..."));
}

void addFileEntries(QMenu* menu, const std::function<void(const QString& extension)>& run)
{
    for (const FileEntry& entry : fileEntries()) {
        QAction* action = menu->addAction(platform::Symbols::icon(entry.symbol), entryTitle(entry));
        action->setObjectName(entry.extension);
        QObject::connect(action, &QAction::triggered, menu, [run, extension = entry.extension] { run(extension); });
    }
}

void reportUnmade(const QString& reason, QWidget* presenter)
{
    qCWarning(lcApp) << "A file of a recipe could not be made:" << reason;
    pantry::Alert::inform(presenter, localized::text(QStringLiteral("share.Failed")), reason,
                          localized::text(QStringLiteral(".OK")));
}

// The name in the folder, numbered ("Soup 2.md") when a file has it already: two recipes of one
// title both arrive, and nothing of the user's is replaced.
QString unusedPath(const QString& folder, const QString& name)
{
    const QFileInfo wanted(name);
    const QString base = wanted.completeBaseName();
    const QString suffix = wanted.suffix().isEmpty() ? QString() : QLatin1Char('.') + wanted.suffix();
    QString path = QDir(folder).filePath(name);
    for (int number = 2; QFileInfo::exists(path); ++number)
        path = QDir(folder).filePath(base + QLatin1Char(' ') + QString::number(number) + suffix);
    return path;
}

std::optional<Exporter::Selection> selection(const Source::Item& item)
{
    Exporter::Selection chosen;
    if (item.id == Content::EntryId::allRecipes)
        return chosen;
    if (item.id == Content::EntryId::favorites) {
        chosen.favorites = true;
        return chosen;
    }
    if (item.id == Content::EntryId::wantToCook) {
        chosen.wantToCook = true;
        return chosen;
    }
    if (const auto tag = std::dynamic_pointer_cast<RecipeTag>(item.representedObject)) {
        chosen.tag = tag->objectID();
        return chosen;
    }
    return std::nullopt;
}

// A list's collection file under the list's name, written only when a drop target asks for
// it. The drop gets the file itself, so the collection is never read into memory.
class ListDragData : public QMimeData {
public:
    ListDragData(Exporter::Selection selection, QString name) : selection_(std::move(selection)), name_(std::move(name))
    {
    }

    QStringList formats() const override { return {QStringLiteral("text/uri-list")}; }
    bool hasFormat(const QString& type) const override { return type == u"text/uri-list"; }

protected:
    QVariant retrieveData(const QString& type, QMetaType) const override
    {
        if (type != u"text/uri-list")
            return {};
        if (!file_) {
            QEventLoop loop;
            bool ended = false;
            Exporter::export_(selection_, [&](platform::Result<TemporaryFile> made) {
                if (made) {
                    file_ = named(*made);
                    FileSharing::keep(*file_);
                } else {
                    qCWarning(lcApp) << "A dragged list could not be written:" << made.error().message;
                }
                ended = true;
                loop.quit();
            });
            if (!ended)
                loop.exec();
        }
        return file_ ? QVariant(QList<QVariant>{file_->url()}) : QVariant();
    }

private:
    // The export names its file for a category or for recipes in general; the drop offers it
    // under the dragged list's own name.
    TemporaryFile named(TemporaryFile made) const
    {
        const QString wanted = made.folder->file(name_);
        if (wanted != made.path && QFile::rename(made.path, wanted))
            made.path = wanted;
        return made;
    }

    Exporter::Selection selection_;
    QString name_;
    mutable std::optional<TemporaryFile> file_;
};

} // namespace

platform::Result<TemporaryFile> makeFile(const pantry::Recipe& recipe, const QString& extension)
{
    const QString kind = extension.startsWith(QLatin1Char('.')) ? extension.mid(1) : extension;
    if (kind.isEmpty() || kind == u"nimorecipe") {
        const auto bytes = recipe.jsonData();
        if (!bytes)
            return platform::Error{localized::text(QStringLiteral("share.NotEncoded"))};
        return TemporaryFile::write(Exporter::fileName(recipe.title(), std::nullopt, QStringLiteral("nimorecipe")),
                                    *bytes);
    }
    if (kind == u"pdf")
        return recipePdfFile(recipe);
    if (kind == u"html")
        return recipeHtmlFile(recipe);
    if (kind == u"md")
        return recipeMarkdownFile(recipe);
    return platform::Error{localized::text(QStringLiteral("share.NoFileKind")).arg(extension)};
}

void share(const pantry::Recipe& recipe, const QString& extension, QWidget* presenter, QWidget* sourceView)
{
    auto file = makeFile(recipe, extension);
    if (!file) {
        reportUnmade(file.error().message, presenter);
        return;
    }
    const QString subject = recipe.title().value_or(localized::text(QStringLiteral(".Recipe")));
    FileSharing::popUp(FileSharing::fileMenu(*file, subject, presenter), presenter, sourceView);
}

void exportFile(const pantry::Recipe& recipe, const QString& extension, QWidget* presenter)
{
    auto file = makeFile(recipe, extension);
    if (!file) {
        reportUnmade(file.error().message, presenter);
        return;
    }
    FileSharing::saveCopy(*file, presenter);
}

void exportFiles(const QList<std::shared_ptr<const pantry::Recipe>>& recipes, const QString& extension,
                 QWidget* presenter)
{
    QPointer<QWidget> from(presenter);
    FileSharing::chooseFolder(presenter, [recipes, extension, from](const QString& folder) {
        QStringList failures;
        for (const auto& recipe : recipes) {
            auto file = makeFile(*recipe, extension);
            const auto copied =
                file ? FileSharing::copyFile(file->path, unusedPath(folder, QFileInfo(file->path).fileName()))
                     : platform::Result<void>(file.error());
            if (!copied)
                failures.append(copied.error().message);
        }
        if (!failures.isEmpty())
            reportUnmade(failures.join(QLatin1Char('\n')), from);
    });
}

QMenu* shareMenu(const std::shared_ptr<const pantry::Recipe>& recipe, QWidget* presenter, QWidget* sourceView)
{
    if (!recipe)
        return nullptr;
    auto* menu = new QMenu(localized::text(QStringLiteral(".Share")), presenter);
    menu->setProperty("symbol", QStringLiteral("square.and.arrow.up"));
    QPointer<QWidget> from(presenter), at(sourceView);
    addFileEntries(menu, [recipe, from, at](const QString& extension) { share(*recipe, extension, from, at); });
    const auto link = recipe->link() ? pantry::String::url(*recipe->link()) : std::nullopt;
    if (link && (link->scheme() == u"http" || link->scheme() == u"https")) {
        menu->addSeparator();
        QAction* action = menu->addAction(platform::Symbols::icon(QStringLiteral("link")),
                                          localized::withEllipsis(QStringLiteral(".Link")));
        action->setObjectName(QStringLiteral("link"));
        const QString subject = recipe->title().value_or(link->toString());
        QObject::connect(action, &QAction::triggered, menu, [url = *link, subject, from, at] {
            FileSharing::popUp(FileSharing::linkMenu(url, subject, from), from, at);
        });
    }
    return menu;
}

QMenu* exportMenu(const std::shared_ptr<const pantry::Recipe>& recipe, QWidget* presenter)
{
    if (!recipe)
        return nullptr;
    auto* menu = new QMenu(localized::text(QStringLiteral(".Export")), presenter);
    menu->setProperty("symbol", QStringLiteral("tray.and.arrow.up"));
    QPointer<QWidget> from(presenter);
    addFileEntries(menu, [recipe, from](const QString& extension) { exportFile(*recipe, extension, from); });
    return menu;
}

QMenu* exportFolderMenu(const QList<std::shared_ptr<const pantry::Recipe>>& recipes, QWidget* presenter)
{
    if (recipes.isEmpty())
        return nullptr;
    auto* menu = new QMenu(localized::text(QStringLiteral(".Export")), presenter);
    menu->setProperty("symbol", QStringLiteral("tray.and.arrow.up"));
    QPointer<QWidget> from(presenter);
    addFileEntries(menu, [recipes, from](const QString& extension) { exportFiles(recipes, extension, from); });
    return menu;
}

bool canExport(const Source::Item& item)
{
    return selection(item).has_value();
}

void exportItem(QWidget* presenter, const Source::Item& item, bool share, QWidget* anchor)
{
    const auto chosen = selection(item);
    if (!chosen)
        return;
    QPointer<QWidget> from(presenter), at(anchor);
    const QString subject = item.displayTitle();
    Exporter::export_(*chosen, [from, at, share, subject](platform::Result<TemporaryFile> file) {
        if (!file) {
            const bool nothing = file.error().code == Exporter::NothingToExport;
            qCWarning(lcApp) << "A list could not be exported:" << file.error().message;
            pantry::Alert::inform(from,
                                  nothing ? file.error().message : localized::text(QStringLiteral("share.Failed")),
                                  nothing ? Exporter::nothingToExportText() : file.error().message,
                                  localized::text(QStringLiteral(".OK")));
            return;
        }
        if (share)
            FileSharing::popUp(FileSharing::fileMenu(*file, subject, from), from, at);
        else
            FileSharing::saveCopy(*file, from);
    });
}

QMimeData* dragData(const Source::Item& item)
{
    const auto chosen = selection(item);
    if (!chosen)
        return nullptr;
    const Exporter::List list = chosen->tag          ? Exporter::List::category
                                : chosen->favorites  ? Exporter::List::favorites
                                : chosen->wantToCook ? Exporter::List::wantToCook
                                                     : Exporter::List::all;
    return new ListDragData(*chosen, Exporter::fileNameForList(list, item.title));
}

} // namespace nimo::RecipeMenus
