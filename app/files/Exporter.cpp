#include "app/files/Exporter.h"

#include "app/files/File.h"
#include "app/store/RecipeObject.h"
#include "app/store/Store.h"
#include "framework/model/RecipeJSON.h"
#include "framework/text/CharacterBoundaries.h"
#include "framework/text/Collections.h"
#include "framework/text/StringHelpers.h"
#include "framework/ui/Localized.h"
#include "platform/dispatch/Queue.h"
#include "platform/log/Categories.h"
#include "platform/notifications/NotificationCenter.h"
#include "platform/objects/Context.h"

#include <QFile>
#include <QMutex>
#include <algorithm>

namespace nimo {

using platform::Error;
using platform::ObjectID;

const QString Exporter::willExportNotification = QStringLiteral("Exporter.willExport");
const QString Exporter::countKey = QStringLiteral("count");

namespace {

constexpr int kMaxNameLength = 200;
// File systems take names of at most 255 bytes; the rest is room for the running number
// that collection entries put in front.
constexpr qsizetype kMaxNameBytes = 240;
// Characters that a file system refuses (a folder separator; what removable disks refuse) or
// that the save dialog reads as something other than a name: quotes make a list of names,
// and "*" and "?" a filter. Each becomes "_".
const QString kReadSpecially = QStringLiteral("/\\\":*?<>|`");
// Characters that a name does not begin with.
const QString kLeadingSpecially = QStringLiteral("-~");

struct Handlers {
    QMutex mutex;
    Exporter::ProgressHandler progress;
    Exporter::FinishHandler finish;
};

Handlers& handlers()
{
    static Handlers instance;
    return instance;
}

void reportProgress(int written)
{
    Exporter::ProgressHandler handler;
    {
        QMutexLocker lock(&handlers().mutex);
        handler = handlers().progress;
    }
    if (handler)
        handler(written);
}

void callFinishHandler()
{
    Exporter::FinishHandler handler;
    {
        QMutexLocker lock(&handlers().mutex);
        handler = std::move(handlers().finish);
        handlers().finish = nullptr;
    }
    if (handler)
        handler();
}

// The name cut, a character at a time, until its UTF-8 form fits a file system's limit with
// the extension.
QString fitted(const QString& name, const QString& extension)
{
    const qsizetype room = kMaxNameBytes - 1 - extension.toUtf8().size();
    if (name.toUtf8().size() <= room)
        return name;
    pantry::CharacterBoundaries characters(name);
    qsizetype end = name.size();
    while (end > 0 && QStringView(name).left(end).toUtf8().size() > room)
        end = characters.previous(end);
    return pantry::String::trimmed(name.left(std::max<qsizetype>(end, 0)));
}

// One export from the gathering to the hand-over; owned by the blocks that run it.
struct Run {
    Exporter::Selection selection;
    Exporter::Completion completion;
    std::shared_ptr<platform::PersistentStore> store;
    std::shared_ptr<platform::Context> context;
    std::shared_ptr<TemporaryFolder> folder;
    std::optional<QString> tagTitle;
    int counter = 0;
    bool announced = false;
};

void end(const std::shared_ptr<Run>& run, platform::Result<TemporaryFile> result)
{
    run->folder.reset();
    platform::Queue::main().async([run, result = std::move(result)] {
        if (run->announced)
            callFinishHandler();
        if (run->completion)
            run->completion(result);
    });
}

void fail(const std::shared_ptr<Run>& run, const QString& message)
{
    qCWarning(lcApp) << "Export failed:" << message;
    end(run, Error{message, Exporter::ExportFailed});
}

std::optional<QDateTime> dateOf(const std::shared_ptr<RecipeObject>& recipe)
{
    return recipe->date();
}

// The recipes of the selection by date, oldest first; an error when the fetch fails.
platform::Result<QList<ObjectID>> gather(Run& run)
{
    std::vector<std::shared_ptr<RecipeObject>> recipes;
    if (run.selection.tag) {
        auto tag = run.context->existingObject<RecipeTag>(*run.selection.tag);
        if (!tag)
            return QList<ObjectID>();
        run.tagTitle = tag->title();
        for (const auto& object : tag->toMany(QStringLiteral("recipes"))) {
            auto recipe = std::dynamic_pointer_cast<RecipeObject>(object);
            if (!recipe)
                return QList<ObjectID>();
            recipes.push_back(std::move(recipe));
        }
        std::stable_sort(recipes.begin(), recipes.end(),
                         [](const auto& a, const auto& b) { return dateOf(a) < dateOf(b); });
    } else {
        auto request = RecipeObject::storeFetchRequest(QStringLiteral("RecipeObject"), run.store);
        if (run.selection.favorites)
            request.predicate = platform::Predicate::equal(QStringLiteral("favorite"), true);
        else if (run.selection.wantToCook)
            request.predicate = platform::Predicate::equal(QStringLiteral("wantToCook"), true);
        request.sortDescriptors = {{QStringLiteral("date"), true}};
        auto fetched = run.context->fetch<RecipeObject>(request);
        if (fetched.error)
            return Error{fetched.error->description(), Exporter::ExportFailed};
        recipes = std::move(fetched.objects);
    }
    QList<ObjectID> ids;
    ids.reserve(qsizetype(recipes.size()));
    for (const auto& recipe : recipes)
        ids << recipe->objectID();
    return ids;
}

// Writes one recipe file; why not when the export must stop.
std::optional<QString> writeRecipe(Run& run, const ObjectID& id)
{
    auto object = run.context->existingObject<RecipeObject>(id);
    if (!object)
        return std::nullopt; // deleted meanwhile: nothing to write
    const pantry::Recipe recipe(object, true);
    const auto data = recipe.jsonData();
    const auto title = object->title();
    for (const auto& image : object->orderedImages())
        run.context->refresh(image, false);
    run.context->refresh(object, false);
    if (!data) {
        qCWarning(lcApp) << "A recipe could not be encoded and is left out of the export";
        return std::nullopt;
    }
    const QString name = QString::number(run.counter) + QLatin1Char('-') +
                         Exporter::fileName(title, std::nullopt, QStringLiteral("nimorecipe"));
    QFile file(run.folder->file(name));
    if (!file.open(QIODevice::WriteOnly | QIODevice::NewOnly) || file.write(*data) != data->size() || !file.flush())
        return QStringLiteral("The recipe “%1” could not be written: %2")
            .arg(title.value_or(QString()), file.errorString());
    ++run.counter;
    reportProgress(run.counter);
    return std::nullopt;
}

void makeArchive(const std::shared_ptr<Run>& run)
{
    auto made = TemporaryFolder::make();
    if (!made) {
        fail(run, made.error().message);
        return;
    }
    const auto archiveFolder = *made;
    const QString path =
        archiveFolder->file(Exporter::fileNameForTag(run->selection.tag ? run->tagTitle : std::nullopt));
    if (auto zipped = File::Archiver(run->folder->path()).zip(path); !zipped) {
        fail(run, zipped.error().message);
        return;
    }
    end(run, TemporaryFile{archiveFolder, path});
}

void writeChunks(const std::shared_ptr<Run>& run, QList<QList<ObjectID>> chunks)
{
    if (chunks.isEmpty()) {
        makeArchive(run);
        return;
    }
    const QList<ObjectID> chunk = chunks.takeFirst();
    run->context->perform([run, chunk, chunks = std::move(chunks)] {
        for (const auto& id : chunk) {
            if (const auto failure = writeRecipe(*run, id)) {
                fail(run, *failure);
                return;
            }
        }
        writeChunks(run, chunks);
    });
}

} // namespace

void Exporter::setProgressHandler(ProgressHandler handler)
{
    QMutexLocker lock(&handlers().mutex);
    handlers().progress = std::move(handler);
}

void Exporter::setFinishHandler(FinishHandler handler)
{
    QMutexLocker lock(&handlers().mutex);
    handlers().finish = std::move(handler);
}

void Exporter::export_(const Selection& selection, Completion completion)
{
    auto run = std::make_shared<Run>();
    run->selection = selection;
    run->completion = std::move(completion);
    auto folder = TemporaryFolder::make();
    if (!folder) {
        fail(run, folder.error().message);
        return;
    }
    run->folder = *folder;
    auto& store = Store::shared();
    run->store = store.activePersistentStore();
    run->context = store.backgroundContext();
    run->context->perform([run] {
        auto ids = gather(*run);
        if (!ids) {
            fail(run, ids.error().message);
            return;
        }
        if (ids->isEmpty()) {
            end(run, Error{pantry::localized::text(QStringLiteral("document.NothingToExportTitle")), NothingToExport});
            return;
        }
        const int count = int(ids->size());
        run->announced = true;
        platform::Queue::main().async([count] {
            platform::NotificationCenter::default_().post(willExportNotification, nullptr, {{countKey, count}});
        });
        writeChunks(run, pantry::Array::chunked(*ids, chunkSize));
    });
}

bool Exporter::isSeparator(char32_t scalar)
{
    if (QChar::isSpace(scalar) || QChar::isNonCharacter(scalar))
        return true;
    switch (QChar::category(scalar)) {
    case QChar::Other_Control:
    case QChar::Other_Format:
    case QChar::Other_Surrogate:
    case QChar::Other_NotAssigned:
    case QChar::Separator_Line:
    case QChar::Separator_Paragraph:
        return true;
    default:
        return false;
    }
}

QString Exporter::sanitizedName(const QString& title)
{
    QStringList parts;
    QString part;
    const auto close = [&] {
        if (!part.trimmed().isEmpty())
            parts << part;
        part.clear();
    };
    for (const char32_t scalar : title.toUcs4()) {
        if (isSeparator(scalar))
            close();
        else
            part += QString::fromUcs4(&scalar, 1);
    }
    close();
    QString name = parts.join(QLatin1Char(' '));
    if (pantry::String::graphemeCount(name, kMaxNameLength + 1) > kMaxNameLength)
        name = pantry::String::trimmed(pantry::String::substringTo(name, kMaxNameLength));
    for (QChar& character : name)
        if (kReadSpecially.contains(character))
            character = QLatin1Char('_');
    // A name that begins like a command's option or a home folder is taken for one by tools
    // and by the save dialog.
    qsizetype start = 0;
    while (start < name.size() && (kLeadingSpecially.contains(name[start]) || name[start] == u' '))
        ++start;
    return name.mid(start);
}

QString Exporter::fileName(const std::optional<QString>& title, const std::optional<QString>& fallback,
                           const QString& extension)
{
    if (!pantry::String::isBlank(title)) {
        const QString name = fitted(sanitizedName(*title), extension) + QLatin1Char('.') + extension;
        if (!name.startsWith(QLatin1Char('.')))
            return name;
    }
    return fallback.value_or(pantry::localized::text(QStringLiteral(".Recipe"))) + QLatin1Char('.') + extension;
}

QString Exporter::fileNameForTag(const std::optional<QString>& tagTitle)
{
    if (!pantry::String::isBlank(tagTitle)) {
        const QString name =
            fitted(sanitizedName(*tagTitle), QStringLiteral("nimorecipes")) + QStringLiteral(".nimorecipes");
        if (!name.startsWith(QLatin1Char('.')))
            return name;
    }
    return pantry::localized::text(QStringLiteral(".Recipes")) + QStringLiteral(".nimorecipes");
}

QString Exporter::fileNameForList(List list, const std::optional<QString>& tagTitle)
{
    switch (list) {
    case List::category:
        return fileNameForTag(tagTitle);
    case List::favorites:
        return pantry::localized::text(QStringLiteral("recipes.Favorites")) + QStringLiteral(".nimorecipes");
    case List::wantToCook:
        return pantry::localized::text(QStringLiteral("recipes.WantToCook")) + QStringLiteral(".nimorecipes");
    case List::all:
        break;
    }
    return pantry::localized::text(QStringLiteral("recipes.AllRecipes")) + QStringLiteral(".nimorecipes");
}

QString Exporter::nothingToExportText()
{
    return pantry::localized::text(QStringLiteral("document.NothingToExportText"));
}

} // namespace nimo
