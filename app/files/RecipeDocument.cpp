#include "app/files/RecipeDocument.h"

#include "app/files/File.h"
#include "app/store/DocumentObjects.h"
#include "app/store/LocalStore.h"
#include "app/store/RecipeObject.h"
#include "app/store/Store.h"
#include "framework/model/RecipeJSON.h"
#include "framework/model/RecipeRizidod.h"
#include "platform/cloud/MirroringContainer.h"
#include "platform/dispatch/Queue.h"
#include "platform/log/Categories.h"
#include "platform/objects/Context.h"

#include <QBuffer>
#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QImageReader>
#include <QtConcurrent/QtConcurrentMap>

namespace nimo {

using platform::Error;
using platform::Result;

// What a staging row is made from: a recipe file's record or a library recipe. Made on any
// thread; only documentRecipe() touches the store.
class StagedRecipeValues {
public:
    struct Picture {
        QByteArray data;
        QSize size;
    };

    std::optional<QDateTime> date;
    std::optional<QString> id, link, title, text, ingredients, instructions, nutrition, notes;
    std::optional<QString> yield, prepTime, cookTime, totalTime;
    QStringList categories;
    QList<Picture> pictures;
    // Set only where the marks are taken over.
    std::optional<bool> favorite, wantToCook;

    explicit StagedRecipeValues(const pantry::RecipeStore& source);
};

// The state of one load: ids met so far and rows not saved yet.
struct RecipeDocument::Staging {
    QSet<QString> stagedIds;
    QSet<QString> libraryIds;
    std::vector<std::shared_ptr<DocumentRecipeObject>> pending;
    int staged = 0;
    int unreadable = 0;
    bool restUnread = false;
};

namespace {

const QString kRecipeFile = QStringLiteral("nimorecipe");
const QString kCollection = QStringLiteral("nimorecipes");
const QString kRizidodRecipe = QStringLiteral("rizidodrecipe");
const QString kRizidodCollection = QStringLiteral("rizidodrecipes");

// Pixel size as the picture shows upright, from its header where it has one.
QSize pixelSize(const pantry::Image& image, const QByteArray& bytes)
{
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    reader.setAutoTransform(true);
    QSize size = reader.size();
    if (!size.isValid())
        return image.naturalSize();
    if (reader.transformation() & QImageIOHandler::TransformationRotate90)
        size.transpose();
    return size;
}

bool isZipArchive(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) && file.read(4) == QByteArray("PK\x03\x04", 4);
}

QString extensionOf(const QString& path)
{
    return QFileInfo(path).suffix();
}

std::optional<StagedRecipeValues> decodeRecipeFile(const QString& path)
{
    const auto record = pantry::Recipe::JSON::with(path);
    if (!record)
        return std::nullopt;
    return StagedRecipeValues(*record);
}

std::optional<StagedRecipeValues> decodeRizidodFile(const QString& path)
{
    const auto record = pantry::Recipe::JSON::Rizidod::with(path);
    if (!record)
        return std::nullopt;
    StagedRecipeValues values(record->nimofied());
    values.favorite = values.favorite.value_or(false);
    values.wantToCook = values.wantToCook.value_or(false);
    return values;
}

} // namespace

StagedRecipeValues::StagedRecipeValues(const pantry::RecipeStore& source)
    : date(source.date()),
      id(source.id()),
      link(source.link()),
      title(source.title()),
      text(source.text()),
      ingredients(source.ingredients()),
      instructions(source.instructions()),
      nutrition(source.nutrition()),
      notes(source.notes()),
      yield(source.yield()),
      prepTime(source.prepTime()),
      cookTime(source.cookTime()),
      totalTime(source.totalTime()),
      categories(source.categories())
{
    for (const auto& image : source.allImages()) {
        if (const auto bytes = image.originalData())
            pictures.append({*bytes, pixelSize(image, *bytes)});
    }
}

RecipeDocument::RecipeDocument(QString path, bool inBackground) : path_(std::move(path)), inBackground_(inBackground)
{
}

std::shared_ptr<RecipeDocument> RecipeDocument::make(const QString& path, bool inBackground)
{
    std::shared_ptr<RecipeDocument> document(new RecipeDocument(path, inBackground));
    auto& store = Store::shared();
    document->libraryStore_ = store.activePersistentStore();
    // The loading queue reads the library through a context of its own, never through the
    // main queue's view context or a queue that may be waiting for the local store.
    document->libraryContext_ = inBackground ? store.persistentContainer().newBackgroundContext() : store.viewContext();
    return document;
}

platform::Context& RecipeDocument::context() const
{
    auto& local = LocalStore::shared();
    return inBackground_ ? *local.backgroundContext() : *local.viewContext();
}

Result<void> RecipeDocument::save() const
{
    if (const auto saved = Store::saveContext(context()); !saved)
        return Error{saved.error().message, StoreFailed};
    return {};
}

void RecipeDocument::report(double fraction) const
{
    std::weak_ptr<const RecipeDocument> weak = shared_from_this();
    platform::Queue::main().async([weak, fraction] {
        if (auto document = weak.lock(); document && document->progress_)
            document->progress_(fraction);
    });
}

QSet<QString> RecipeDocument::libraryIds() const
{
    QSet<QString> ids;
    if (!libraryStore_)
        return ids;
    libraryContext_->performAndWait([&] {
        auto& library = *libraryContext_;
        auto fetched =
            library.fetch<RecipeObject>(RecipeObject::storeFetchRequest(QStringLiteral("RecipeObject"), libraryStore_));
        if (fetched.error)
            qCWarning(lcApp) << "The library's recipes could not be read:" << fetched.error->description();
        for (const auto& recipe : fetched.objects) {
            if (const auto id = recipe->id())
                ids.insert(*id);
            library.refresh(recipe, false);
        }
    });
    return ids;
}

Result<void> RecipeDocument::makeDocument()
{
    document_ = context().insert<DocumentObject>(QStringLiteral("DocumentObject"));
    document_->setString(QStringLiteral("title"), QFileInfo(path_).fileName());
    document_->setString(QStringLiteral("path"), path_);
    document_->setDate(QStringLiteral("date"), QDateTime::currentDateTime());
    return save();
}

void RecipeDocument::deleteDocument()
{
    if (!document_ || !document_->managedObjectContext())
        return;
    context().delete_(document_);
    if (auto saved = save(); !saved)
        qCWarning(lcApp) << "An empty staging document could not be removed:" << saved.error().message;
}

std::shared_ptr<DocumentRecipeObject> RecipeDocument::documentRecipe(const StagedRecipeValues& values, Staging& staging)
{
    if (!values.id || staging.stagedIds.contains(*values.id))
        return nullptr;
    staging.stagedIds.insert(*values.id);
    auto& local = context();
    auto row = local.insert<DocumentRecipeObject>(QStringLiteral("DocumentRecipeObject"));
    row->setDate(QStringLiteral("date"), values.date);
    row->setString(QStringLiteral("id"), values.id);
    row->setString(QStringLiteral("link"), values.link);
    qint16 index = 0;
    for (const auto& picture : values.pictures) {
        if (index == std::numeric_limits<qint16>::max())
            break;
        auto image = local.insert<DocumentRecipeImageObject>(QStringLiteral("DocumentRecipeImageObject"));
        image->setData(QStringLiteral("data"), picture.data);
        image->setReal(QStringLiteral("width"), picture.size.width());
        image->setReal(QStringLiteral("height"), picture.size.height());
        image->setInt16(QStringLiteral("index"), ++index);
        image->setToOne(QStringLiteral("recipe"), row);
    }
    row->setString(QStringLiteral("title"), values.title);
    row->setString(QStringLiteral("text"), values.text);
    row->setString(QStringLiteral("ingredients"), values.ingredients);
    row->setString(QStringLiteral("instructions"), values.instructions);
    row->setString(QStringLiteral("nutrition"), values.nutrition);
    row->setString(QStringLiteral("notes"), values.notes);
    if (!values.categories.isEmpty())
        row->setString(QStringLiteral("tags"), DocumentRecipeObject::tagsText(values.categories));
    row->setString(QStringLiteral("yield"), values.yield);
    row->setString(QStringLiteral("prepTime"), values.prepTime);
    row->setString(QStringLiteral("cookTime"), values.cookTime);
    row->setString(QStringLiteral("totalTime"), values.totalTime);
    if (values.favorite)
        row->setBoolean(QStringLiteral("favorite"), *values.favorite);
    if (values.wantToCook)
        row->setBoolean(QStringLiteral("wantToCook"), *values.wantToCook);
    const bool existing = staging.libraryIds.contains(*values.id);
    row->setBoolean(QStringLiteral("existing"), existing);
    // Recipes read from a file start chosen for import; the user unticks what to leave out.
    row->setBoolean(QStringLiteral("importing"), !existing);
    row->setToOne(QStringLiteral("document"), document_);
    staging.pending.push_back(row);
    ++staging.staged;
    return row;
}

Result<void> RecipeDocument::flush(Staging& staging)
{
    if (staging.pending.empty())
        return {};
    auto saved = save();
    auto& local = context();
    for (const auto& row : staging.pending) {
        for (const auto& picture : row->orderedImages())
            local.refresh(picture, false);
        local.refresh(row, false);
    }
    staging.pending.clear();
    return saved;
}

Result<int> RecipeDocument::readRecipeFile(Staging& staging)
{
    if (extensionOf(path_) != kRecipeFile)
        return 0;
    report(1.0);
    const auto values = decodeRecipeFile(path_);
    if (!values || !documentRecipe(*values, staging))
        return 0;
    if (auto saved = flush(staging); !saved)
        return saved.error();
    return staging.staged;
}

Result<int> RecipeDocument::stageFiles(const QStringList& paths, const QList<int>& counts, double total,
                                       std::optional<StagedRecipeValues> (*decode)(const QString&), Staging& staging)
{
    // Files are decoded a window at a time on the thread pool, and staged in their order on
    // this queue while the next window is decoded: memory stays bounded by two windows and a
    // batch, and neither the decoding nor the saving waits for the other.
    const auto decodeFrom = [&](qsizetype start) {
        return QtConcurrent::mapped(paths.mid(start, decodeWindow), decode);
    };
    QFuture<std::optional<StagedRecipeValues>> next = decodeFrom(0);
    for (qsizetype start = 0; start < paths.size(); start += decodeWindow) {
        const QList<std::optional<StagedRecipeValues>> decoded = next.results();
        if (start + decodeWindow < paths.size())
            next = decodeFrom(start + decodeWindow);
        for (qsizetype i = 0; i < decoded.size(); ++i) {
            report(std::min(counts[start + i] / total, 1.0));
            if (!decoded[i]) {
                ++staging.unreadable;
                continue;
            }
            documentRecipe(*decoded[i], staging);
            if (staging.pending.size() >= size_t(flushSize)) {
                if (auto saved = flush(staging); !saved) {
                    next.cancel();
                    next.waitForFinished();
                    return saved.error();
                }
            }
        }
    }
    if (auto saved = flush(staging); !saved)
        return saved.error();
    return staging.staged;
}

void RecipeDocument::countUnread(const File::Unarchiver::Unread& unread, const QString& extension, Staging& staging)
{
    for (const QString& entry : unread.entries)
        if (entry.endsWith(QLatin1Char('.') + extension, Qt::CaseInsensitive))
            ++staging.unreadable;
    staging.restUnread = unread.rest;
}

Result<int> RecipeDocument::readRecipeCollection(Staging& staging)
{
    if (extensionOf(path_) != kCollection)
        return 0;
    report(-1.0);
    const File::Unarchiver unarchiver(path_);
    File::Unarchiver::Unread unread;
    auto folder = unarchiver.unzip(&unread);
    // A damaged ZIP archive is told by what is wrong with it, not as a file of another kind.
    if (!folder && folder.error().code != platform::ArchiveTooLarge && !isZipArchive(path_))
        folder = unarchiver.unarchive();
    if (!folder)
        return folder.error();
    countUnread(unread, kRecipeFile, staging);
    const QString root = (*folder)->path();
    const QDir::Filters entries = QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System;
    const qsizetype listed = QDir(root).entryList(entries).size();
    const double total = listed > 0 ? double(listed) : 9999.0;
    // Every item counts for progress, folders and other files too; recipe files are read.
    QStringList recipes;
    QList<int> counts;
    int counter = 0;
    QDirIterator walk(root, entries, QDirIterator::Subdirectories);
    while (walk.hasNext()) {
        const QString item = walk.next();
        ++counter;
        if (item.endsWith(QStringLiteral(".nimorecipe")) && walk.fileInfo().isFile()) {
            recipes << item;
            counts << counter;
        }
    }
    auto staged = stageFiles(recipes, counts, total, decodeRecipeFile, staging);
    if (staged && (counts.isEmpty() || counts.last() < counter))
        report(std::min(counter / total, 1.0));
    return staged;
}

Result<int> RecipeDocument::readRizidodRecipe(Staging& staging)
{
    if (extensionOf(path_) != kRizidodRecipe)
        return 0;
    report(1.0);
    const auto values = decodeRizidodFile(path_);
    if (!values || !documentRecipe(*values, staging))
        return 0;
    if (auto saved = flush(staging); !saved)
        return saved.error();
    return staging.staged;
}

Result<int> RecipeDocument::readRizidodCollection(Staging& staging)
{
    if (extensionOf(path_) != kRizidodCollection)
        return 0;
    File::Unarchiver::Unread unread;
    auto folder = File::Unarchiver(path_).unzip(&unread);
    if (!folder)
        return folder.error();
    countUnread(unread, kRizidodRecipe, staging);
    const QDir root((*folder)->path());
    QStringList paths;
    QList<int> counts;
    for (const QString& name : root.entryList(QDir::Files | QDir::Hidden, QDir::Name)) {
        if (name.endsWith(QStringLiteral(".rizidodrecipe"))) {
            paths << root.filePath(name);
            counts << int(paths.size());
        }
    }
    return stageFiles(paths, counts, double(std::max<qsizetype>(paths.size(), 1)), decodeRizidodFile, staging);
}

qint64 RecipeDocument::largestReadable(const QString& path)
{
    const QString extension = extensionOf(path);
    if (extension == kRizidodRecipe)
        return pantry::Recipe::JSON::Rizidod::maxFileSize;
    // An archive is read as far as it may unpack to.
    if (extension == kCollection || extension == kRizidodCollection)
        return platform::ArchiveLimits().maxTotalSize;
    return pantry::Recipe::JSON::maxFileSize;
}

void RecipeDocument::load(Completion completion)
{
    Staging staging;
    staging.libraryIds = libraryIds();
    {
        auto& local = context();
        auto stagedRows = local.fetch<DocumentRecipeObject>(DocumentRecipeObject::fetchRequest());
        for (const auto& row : stagedRows.objects) {
            if (const auto id = row->id())
                staging.stagedIds.insert(*id);
            local.refresh(row, false);
        }
    }

    Result<int> outcome =
        makeDocument().ok()
            ? Result<int>(0)
            : Result<int>(Error{QStringLiteral("The staging document could not be saved."), StoreFailed});
    using Reader = Result<int> (RecipeDocument::*)(Staging&);
    for (Reader reader : {&RecipeDocument::readRecipeFile, &RecipeDocument::readRecipeCollection,
                          &RecipeDocument::readRizidodRecipe, &RecipeDocument::readRizidodCollection}) {
        if (!outcome)
            break;
        outcome = (this->*reader)(staging);
        if (!outcome || *outcome > 0)
            break;
    }
    unreadable_ = staging.unreadable;
    restUnread_ = staging.restUnread;
    if (outcome && *outcome == 0)
        outcome = Error{QStringLiteral("“%1” holds no recipe that can be read.").arg(QFileInfo(path_).fileName()),
                        Unreadable};
    if (!outcome) {
        qCWarning(lcApp) << "Nothing staged from" << path_ << ":" << outcome.error().message;
        if (document_ && document_->countOf(QStringLiteral("recipes")) == 0)
            deleteDocument();
    }
    platform::Queue::main().async([completion = std::move(completion), outcome] {
        if (completion)
            completion(outcome);
    });
}

std::shared_ptr<RecipeDocument> RecipeDocument::myRecipes()
{
    auto& store = Store::shared();
    auto document = make(QStringLiteral("nimo://myrecipes"), false);
    Staging staging;
    staging.libraryIds = document->libraryIds();
    auto view = store.viewContext();
    auto fetched = view->fetch<RecipeObject>(
        RecipeObject::storeFetchRequest(QStringLiteral("RecipeObject"), store.privatePersistentStore()));
    if (fetched.error)
        qCWarning(lcApp) << "The private recipes could not be read:" << fetched.error->description();
    if (fetched.objects.empty())
        return nullptr;
    if (auto made = document->makeDocument(); !made) {
        qCWarning(lcApp) << "The private recipes could not be staged:" << made.error().message;
        return nullptr;
    }
    for (const auto& recipe : fetched.objects) {
        StagedRecipeValues values(*recipe);
        values.favorite = recipe->favorite();
        values.wantToCook = recipe->wantToCook();
        document->documentRecipe(values, staging);
    }
    if (auto saved = document->flush(staging); !saved || staging.staged == 0) {
        document->deleteDocument();
        return nullptr;
    }
    return document;
}

} // namespace nimo
