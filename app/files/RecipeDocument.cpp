/*
 * Stages the recipes of a recipe file, a collection or the private library as rows of the local
 * store, under one document row. load() gathers the ids already known, saves the document row,
 * then tries the readers in turn until one stages something or fails. Collection readers reduce an
 * archive or folder to a list of files and a decoder; stageFiles() runs the decoder on pool
 * threads, passes the values to documentRecipe() on its own queue and saves in batches with
 * flush(). One Staging travels through all these steps and holds the ids, counts and unsaved rows.
 * makeDocument() has to come before documentRecipe(), which links each row to that document.
 */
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
#include "platform/dispatch/ReadingPool.h"
#include "platform/log/Categories.h"
#include "platform/objects/Context.h"
#include "platform/sandbox/Budget.h"

#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QtConcurrent/QtConcurrentMap>
#include <algorithm>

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

    // An unset value means the source had none. Only a missing id matters to staging:
    // documentRecipe() turns such a recipe away.
    std::optional<QDateTime> date;
    std::optional<QString> id, link, title, text, ingredients, instructions, nutrition, notes;
    std::optional<QString> yield, prepTime, cookTime, totalTime;
    QStringList categories;
    QList<Picture> pictures;
    // Pictures of the record that could not be read (not a picture, or past the import's
    // decoder time).
    int unreadablePictures = 0;
    // The library marks; absent ones leave the staging row's defaults.
    std::optional<bool> favorite, wantToCook;

    // Leaves favorite and wantToCook unset, so a caller that knows the marks has to set them
    // afterwards.
    explicit StagedRecipeValues(const pantry::RecipeStore& source);
    // The values of a recipe file's record, whose pictures are counted.
    explicit StagedRecipeValues(const pantry::Recipe::JSON& record);
};

// The state of one load: ids met so far and rows not saved yet.
struct RecipeDocument::Staging {
    // Decoder time and decoders for the pictures of the whole import.
    std::shared_ptr<platform::Sandbox::Budget> decoding =
        std::make_shared<platform::Sandbox::Budget>(decoderTimePerImport, decodersAtOnce);
    // Ids that may not be staged again: those in the local store when the load began, and each one
    // staged since.
    QSet<QString> stagedIds;
    // Staged by earlier files, and how many of this file's recipes were among them.
    QSet<QString> reviewIds;
    int inReview = 0;
    // Decides whether a row is marked as existing, and so whether it starts chosen for import.
    QSet<QString> libraryIds;
    // Rows inserted into the context but not yet saved; flush() empties the list.
    std::vector<std::shared_ptr<DocumentRecipeObject>> pending;
    // Rows made by this load. The readers return it as their result, so 0 lets load() go on to the
    // next reader.
    int staged = 0;
    // Files that gave no values, and recipe entries that unpacking a damaged archive left out.
    int unreadable = 0;
    int unreadablePictures = 0;
    bool restUnread = false;
};

namespace {

// Extensions without the dot. The readers compare them exactly, so a file ending in ".NIMORECIPE"
// is taken by none of them.
const QString kRecipeFile = QStringLiteral("nimorecipe");
const QString kCollection = QStringLiteral("nimorecipes");
const QString kRizidodRecipe = QStringLiteral("rizidodrecipe");
const QString kRizidodCollection = QStringLiteral("rizidodrecipes");

// Looks for the signature of a ZIP local file header at the very start. A file that can't be
// opened or is shorter than four bytes gives false, and so does a ZIP archive without entries,
// which starts with its end record instead.
bool isZipArchive(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) && file.read(4) == QByteArray("PK\x03\x04", 4);
}

// Only what follows the last dot, in the case it is written: "soup.v2.nimorecipe" gives
// "nimorecipe".
QString extensionOf(const QString& path)
{
    return QFileInfo(path).suffix();
}

std::optional<StagedRecipeValues> recipeValues(const std::optional<pantry::Recipe::JSON>& record)
{
    if (!record)
        return std::nullopt;
    return StagedRecipeValues(*record);
}

// Turns the record into the app's own form first. Marks it lacks become false rather than staying
// unset, so documentRecipe() writes them instead of leaving the row's defaults.
std::optional<StagedRecipeValues> rizidodValues(const std::optional<pantry::Recipe::JSON::Rizidod>& record)
{
    if (!record)
        return std::nullopt;
    StagedRecipeValues values(record->nimofied());
    values.favorite = values.favorite.value_or(false);
    values.wantToCook = values.wantToCook.value_or(false);
    return values;
}

std::optional<StagedRecipeValues> decodeRecipeFile(const QString& path)
{
    return recipeValues(pantry::Recipe::JSON::with(path));
}

std::optional<StagedRecipeValues> decodeRizidodFile(const QString& path)
{
    return rizidodValues(pantry::Recipe::JSON::Rizidod::with(path));
}

// The size is checked before decoding, as bytes from an archive reach this point without passing
// through a file. A record of exactly the largest size is still decoded.
std::optional<StagedRecipeValues> decodeRecipeBytes(const QByteArray& bytes)
{
    return bytes.size() > pantry::Recipe::JSON::maxFileSize ? std::nullopt
                                                            : recipeValues(pantry::Recipe::JSON::decode(bytes));
}

std::optional<StagedRecipeValues> decodeRizidodBytes(const QByteArray& bytes)
{
    return bytes.size() > pantry::Recipe::JSON::Rizidod::maxFileSize
               ? std::nullopt
               : rizidodValues(pantry::Recipe::JSON::Rizidod::withCompressed(bytes));
}

// A file decoded with its pictures drawing on the import's decoder budget, within a share of
// its own.
template<typename Decode, typename Input>
auto decodeWithin(const std::shared_ptr<platform::Sandbox::Budget>& budget, Decode decode, const Input& input)
{
    // The allowance has to be a named local: it lasts until decode() has returned, so the pictures
    // decoded inside fall within this file's share.
    const platform::Sandbox::Budget::Allowance allowance(budget, RecipeDocument::decoderTimePerFile);
    return decode(input);
}

// Decodes the files of a folder by their paths.
RecipeDocument::SliceDecoder folderDecoder(const QStringList& paths,
                                           std::optional<StagedRecipeValues> (*decode)(const QString&),
                                           std::shared_ptr<platform::Sandbox::Budget> budget)
{
    // Everything is captured by value because the decoder runs on pool threads. It gives one
    // result for each index in [start, end), in order, which stageFiles() relies on to match
    // results with counts.
    return [paths, decode, budget](qsizetype start, qsizetype end) {
        std::vector<Result<std::optional<StagedRecipeValues>>> decoded;
        for (qsizetype i = start; i < end; ++i)
            decoded.emplace_back(decodeWithin(budget, decode, paths[i]));
        return decoded;
    };
}

// Decodes entries of an archive where they lie, each slice through a reader of its own. An
// entry that unpacks to more than it declares refuses the archive, as unpacking it would.
RecipeDocument::SliceDecoder archiveDecoder(std::shared_ptr<const File::ArchiveEntries> archive,
                                            QList<qsizetype> entries,
                                            std::optional<StagedRecipeValues> (*decode)(const QByteArray&),
                                            std::shared_ptr<platform::Sandbox::Budget> budget)
{
    // The shared pointer keeps the archive alive while a slice runs, since the reader holds only a
    // reference to it.
    return [archive, entries, decode, budget](qsizetype start, qsizetype end) {
        std::vector<Result<std::optional<StagedRecipeValues>>> decoded;
        File::ArchiveEntries::Reader reader(*archive);
        for (qsizetype i = start; i < end; ++i) {
            // Two steps of indexing: i is a place in the list of chosen recipes, and entries[i] is
            // that recipe's place in the archive. With entries {2, 5}, i = 1 reads archive entry
            // 5.
            const auto bytes = reader.read(archive->entries()[size_t(entries[i])]);
            // Only this error is passed on as an error, which ends the whole load. Any other
            // failed read becomes an empty value, counted as one unreadable file while the rest go
            // on.
            if (!bytes && bytes.error().code == platform::ArchiveTooLarge)
                decoded.emplace_back(bytes.error());
            else
                decoded.emplace_back(bytes ? decodeWithin(budget, decode, *bytes) : std::nullopt);
        }
        return decoded;
    };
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
    // An image without original data is left out, so pictures can be shorter than the source's
    // list of images.
    for (const auto& image : source.allImages()) {
        if (const auto bytes = image.originalData())
            pictures.append({*bytes, image.naturalSize()});
    }
}

StagedRecipeValues::StagedRecipeValues(const pantry::Recipe::JSON& record)
    : StagedRecipeValues(static_cast<const pantry::RecipeStore&>(record))
{
    // The constructor called above kept only images with data, so the difference is what was lost:
    // 5 images in the record and 3 pictures kept give 2.
    unreadablePictures = int(record.images().size() - pictures.size());
    // A library exported and read back keeps its favourites and want-to-cook list.
    favorite = record.favorite();
    wantToCook = record.wantToCook();
}

RecipeDocument::RecipeDocument(QString path, bool inBackground) : path_(std::move(path)), inBackground_(inBackground)
{
}

// The document has to be owned by a shared pointer from the start, because report() calls
// shared_from_this().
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

// The local store's context for the queue this document works on. Staging, saving and deleting all
// go through it, so the choice made in make() holds for the document's whole life.
platform::Context& RecipeDocument::context() const
{
    auto& local = LocalStore::shared();
    return inBackground_ ? *local.backgroundContext() : *local.viewContext();
}

// Keeps the store's message but replaces its code with StoreFailed, so callers can tell a failed
// save from an unreadable file.
Result<void> RecipeDocument::save() const
{
    if (const auto saved = Store::saveContext(context()); !saved)
        return Error{saved.error().message, StoreFailed};
    return {};
}

// Callable from the loading queue: progress_ is looked up and called on the main queue only. The
// weak pointer lets a document go away while reports are still waiting; those are then dropped.
void RecipeDocument::report(double fraction) const
{
    std::weak_ptr<const RecipeDocument> weak = shared_from_this();
    platform::Queue::main().async([weak, fraction] {
        if (auto document = weak.lock(); document && document->progress_)
            document->progress_(fraction);
    });
}

// Without a library store the set is empty, and a failed fetch is only logged. Loading goes on in
// both cases, but recipes whose ids are missing here are staged as new and chosen for import.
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
            // Only the id is needed, so the recipe is refreshed as soon as its id has been copied.
            library.refresh(recipe, false);
        }
    });
    return ids;
}

// Saves the row before any recipe is read, so a store that can't be written ends the load before
// decoding starts.
Result<void> RecipeDocument::makeDocument()
{
    document_ = context().insert<DocumentObject>(QStringLiteral("DocumentObject"));
    document_->setString(QStringLiteral("title"), QFileInfo(path_).fileName());
    document_->setString(QStringLiteral("path"), path_);
    document_->setDate(QStringLiteral("date"), QDateTime::currentDateTime());
    return save();
}

// A document row that no longer belongs to a context is looked up again by its object id. The
// result can be null, so callers check it.
std::shared_ptr<DocumentObject> RecipeDocument::stagedDocument() const
{
    if (!document_ || document_->managedObjectContext())
        return document_;
    return context().existingObject<DocumentObject>(document_->objectID());
}

// Does nothing when there is no document row. A failed save is logged and not returned, as the
// callers already have an outcome of their own to give.
void RecipeDocument::deleteDocument()
{
    const auto document = stagedDocument();
    if (!document)
        return;
    context().delete_(document);
    if (auto saved = save(); !saved)
        qCWarning(lcApp) << "An empty staging document could not be removed:" << saved.error().message;
}

// Makes one unsaved row with its pictures and puts it on the pending list; the caller has to call
// flush(). Returns null for a recipe without an id or with one already staged. makeDocument() must
// have succeeded before.
std::shared_ptr<DocumentRecipeObject> RecipeDocument::documentRecipe(const StagedRecipeValues& values, Staging& staging)
{
    // If a file holds A twice and B once, and B was staged by an earlier file, the first A gets a
    // row, the second is skipped without a count, and B raises inReview by one.
    if (!values.id || staging.stagedIds.contains(*values.id)) {
        if (values.id && staging.reviewIds.contains(*values.id))
            ++staging.inReview;
        return nullptr;
    }
    staging.stagedIds.insert(*values.id);
    auto& local = context();
    auto row = local.insert<DocumentRecipeObject>(QStringLiteral("DocumentRecipeObject"));
    row->setDate(QStringLiteral("date"), values.date);
    row->setString(QStringLiteral("id"), values.id);
    row->setString(QStringLiteral("link"), values.link);
    // Picture indexes start at 1, as the value is raised before it is stored. The check at the top
    // of the loop stops after picture 32767, before the 16-bit index could overflow; further
    // pictures are left out.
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
    // An unset mark is not written, which leaves the default of the row in place.
    if (values.favorite)
        row->setBoolean(QStringLiteral("favorite"), *values.favorite);
    if (values.wantToCook)
        row->setBoolean(QStringLiteral("wantToCook"), *values.wantToCook);
    // A recipe the library already holds is still staged, but starts out not chosen for import.
    const bool existing = staging.libraryIds.contains(*values.id);
    row->setBoolean(QStringLiteral("existing"), existing);
    // Recipes read from a file start chosen for import; the user unticks what to leave out.
    row->setBoolean(QStringLiteral("importing"), !existing);
    row->setToOne(QStringLiteral("document"), document_);
    staging.pending.push_back(row);
    ++staging.staged;
    // Added only for recipes that got a row: lost pictures of a skipped duplicate are not counted.
    staging.unreadablePictures += values.unreadablePictures;
    return row;
}

// Saves first, then refreshes the saved rows so that a long import doesn't hold all its pictures.
// The pending list is emptied even when the save fails, and the error is returned after that.
Result<void> RecipeDocument::flush(Staging& staging)
{
    if (staging.pending.empty())
        return {};
    auto saved = save();
    auto& local = context();
    for (const auto& row : staging.pending) {
        // Pictures go before their row, since they are reached through it.
        for (const auto& picture : row->orderedImages())
            local.refresh(picture, false);
        local.refresh(row, false);
    }
    staging.pending.clear();
    return saved;
}

// Gives 0 for another extension or a recipe that is already staged, and an error for a record that
// can't be read.
Result<int> RecipeDocument::readRecipeFile(Staging& staging)
{
    if (extensionOf(path_) != kRecipeFile)
        return 0;
    report(1.0);
    // Its pictures are decoded with the record, on the file's share of decoder time.
    const auto values = decodeWithin(
        staging.decoding,
        [](const QString& path) -> Result<StagedRecipeValues> {
            // fromFile() is used here rather than decodeRecipeFile() because it gives the reason
            // for a failure, which goes into the message below.
            auto record = pantry::Recipe::JSON::fromFile(path);
            if (!record)
                return record.error();
            return StagedRecipeValues(*record);
        },
        path_);
    // No other reader takes the file: the user hears why it is refused.
    if (!values)
        return Error{QStringLiteral("not a recipe that can be read: %1").arg(values.error().message), Unreadable};
    if (!documentRecipe(*values, staging))
        return 0;
    if (auto saved = flush(staging); !saved)
        return saved.error();
    return staging.staged;
}

// counts holds, for each file to decode, its place in the walk over all items, and total is what
// progress is measured against. decode has to accept any range within the size of counts. An empty
// list stages nothing and gives the number staged so far.
Result<int> RecipeDocument::stageFiles(const QList<int>& counts, double total, const SliceDecoder& decode,
                                       Staging& staging)
{
    // Files are decoded a window at a time on the thread pool, a slice to a task, and staged
    // in their order on this queue while the next window is decoded: memory stays bounded by
    // two windows and a batch, and neither the decoding nor the saving waits for the other.
    const qsizetype files = counts.size();
    // With 10 files, a window of 8 and slices of 4, the first call makes [0, 4) and [4, 8) and the
    // second [8, 10). The window has to be a multiple of the slice: a slice of 3 would give [6, 9)
    // in the first window, and file 8 would be decoded again in the second.
    const auto decodeFrom = [&](qsizetype start) {
        QList<std::pair<qsizetype, qsizetype>> slices;
        for (qsizetype slice = start; slice < std::min(files, start + decodeWindow); slice += decodeSlice)
            slices.append({slice, std::min(files, slice + decodeSlice)});
        // The decoder is copied into the task, which runs after this lambda has returned. The
        // results come back in the order of the slices, whichever finishes first.
        return QtConcurrent::mapped(&platform::readingPool(), slices, [decode](const std::pair<qsizetype, qsizetype>& slice) {
            return decode(slice.first, slice.second);
        });
    };
    // Cancelling keeps waiting slices from starting but doesn't interrupt one that is running, so
    // the wait makes sure no decoding goes on after an early return.
    const auto stop = [](QFuture<std::vector<Result<std::optional<StagedRecipeValues>>>>& next) {
        next.cancel();
        next.waitForFinished();
    };
    auto next = decodeFrom(0);
    for (qsizetype start = 0; start < files; start += decodeWindow) {
        // Waits for the whole window. The results are taken out before next is replaced by the
        // following window.
        const auto decoded = next.results();
        if (start + decodeWindow < files)
            next = decodeFrom(start + decodeWindow);
        // Runs on across the slices of this window, so it stays the file's place in counts. It
        // moves on for unreadable files too.
        qsizetype index = start;
        for (const auto& slice : decoded) {
            for (const auto& values : slice) {
                // Two levels of failure: an error in the outer result refuses the whole file,
                // while an empty value inside it is one unreadable recipe that is counted and
                // passed over.
                if (!values) {
                    stop(next);
                    return values.error();
                }
                // The cap is needed because counts may include nested items while total is the
                // number at the top level: the fifth item of a folder with 3 top-level items would
                // give 5/3.
                report(std::min(counts[index++] / total, 1.0));
                if (!*values) {
                    ++staging.unreadable;
                    continue;
                }
                documentRecipe(**values, staging);
                // Compares rows, not files, so duplicates and unreadable files don't bring a save
                // any closer.
                if (staging.pending.size() >= size_t(flushSize)) {
                    if (auto saved = flush(staging); !saved) {
                        stop(next);
                        return saved.error();
                    }
                }
            }
        }
    }
    // Saves the last batch, which is usually smaller than flushSize.
    if (auto saved = flush(staging); !saved)
        return saved.error();
    return staging.staged;
}

// Counts only entries that would have been read as recipes: with "nimorecipe", a lost
// "3.nimorecipe" counts and a lost "3.jpg" doesn't. Unlike the readers, it ignores case.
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
    // A negative value, as no share of the work can be given before the entries are known.
    report(-1.0);
    const File::Unarchiver unarchiver(path_);
    // A sound archive is read where it lies; one the ZIP library refuses whole is unpacked
    // entry by entry, or read as an Apple Archive.
    auto archive = unarchiver.entries();
    if (archive)
        return stageArchive(std::make_shared<const File::ArchiveEntries>(std::move(*archive)), staging);
    // An archive over the limits ends here, without trying to unpack it another way.
    if (archive.error().code == platform::ArchiveTooLarge)
        return archive.error();
    File::Unarchiver::Unread unread;
    auto folder = unarchiver.unzip(&unread);
    // A damaged ZIP archive is told by what is wrong with it, not as a file of another kind.
    if (!folder && folder.error().code != platform::ArchiveTooLarge && !isZipArchive(path_))
        folder = unarchiver.unarchive();
    if (!folder)
        return folder.error();
    countUnread(unread, kRecipeFile, staging);
    // folder stays in scope until stageWalked() has returned, because the decoders open the files
    // by their paths inside it.
    const QString root = (*folder)->path();
    const QDir::Filters entries = QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System;
    // Counts the top level only, although the walk below goes into subfolders. An empty folder
    // gets a placeholder total so that the division for progress never has a zero below it.
    const qsizetype listed = QDir(root).entryList(entries).size();
    const double total = listed > 0 ? double(listed) : 9999.0;
    // Every item counts for progress, folders and other files too; recipe files are read.
    QStringList recipes;
    // Runs parallel to recipes: the two lists grow together, so counts[i] is the walk position of
    // recipes[i].
    QList<int> counts;
    int counter = 0;
    QDirIterator walk(root, entries, QDirIterator::Subdirectories);
    while (walk.hasNext()) {
        const QString item = walk.next();
        ++counter;
        // A folder with such a name is counted but not read as a recipe; the walk still goes into
        // it.
        if (item.endsWith(QStringLiteral(".nimorecipe")) && walk.fileInfo().isFile()) {
            recipes << item;
            counts << counter;
        }
    }
    return stageWalked(counts, counter, total, folderDecoder(recipes, decodeRecipeFile, staging.decoding), staging);
}

// Gives the same kind of counts and total as walking an unpacked folder, but from the entries'
// paths alone, so that progress works the same both ways.
Result<int> RecipeDocument::stageArchive(const std::shared_ptr<const File::ArchiveEntries>& archive, Staging& staging)
{
    // The walk of what unpacking would make: every entry, and once each folder above one, in
    // the archive's order; the top level gives the total.
    QSet<QString> folders, topLevel;
    QList<qsizetype> recipes;
    QList<int> counts;
    int counter = 0;
    const auto& entries = archive->entries();
    for (size_t i = 0; i < entries.size(); ++i) {
        const auto& entry = entries[i];
        const QStringList parts = entry.path.split(QLatin1Char('/'));
        topLevel.insert(parts.first());
        // Visits each folder above the entry from the top down. "A/B/x.nimorecipe" as the first
        // entry counts A and A/B, then itself as item 3; "A/y.nimorecipe" after it finds A known
        // and is item 4. The total for both is 1, the single top-level name.
        for (qsizetype depth = 1; depth < parts.size(); ++depth)
            if (const QString above = parts.mid(0, depth).join(QLatin1Char('/')); !folders.contains(above)) {
                folders.insert(above);
                ++counter;
            }
        // A folder's own entry may come after files inside it, which have already counted it, so
        // it is counted only if its path is new.
        if (entry.isFolder) {
            if (!folders.contains(entry.path)) {
                folders.insert(entry.path);
                ++counter;
            }
            continue;
        }
        ++counter;
        if (entry.path.endsWith(QStringLiteral(".nimorecipe"))) {
            recipes << qsizetype(i);
            counts << counter;
        }
    }
    const double total = topLevel.isEmpty() ? 9999.0 : double(topLevel.size());
    return stageWalked(counts, counter, total, archiveDecoder(archive, recipes, decodeRecipeBytes, staging.decoding),
                       staging);
}

// Does the work of stageFiles() and then one last report. With 10 items walked, a total of 10 and
// the last recipe at item 8, progress would otherwise end at 0.8.
Result<int> RecipeDocument::stageWalked(const QList<int>& counts, int walked, double total, const SliceDecoder& decode,
                                        Staging& staging)
{
    auto staged = stageFiles(counts, total, decode, staging);
    // Items past the last recipe file are counted too.
    if (staged && (counts.isEmpty() || counts.last() < walked))
        report(std::min(walked / total, 1.0));
    return staged;
}

// An unreadable file gives 0 here rather than an error, so load() ends with its general message
// instead of a reason from the decoder.
Result<int> RecipeDocument::readRizidodRecipe(Staging& staging)
{
    if (extensionOf(path_) != kRizidodRecipe)
        return 0;
    report(1.0);
    const auto values = decodeWithin(staging.decoding, decodeRizidodFile, path_);
    if (!values || !documentRecipe(*values, staging))
        return 0;
    if (auto saved = flush(staging); !saved)
        return saved.error();
    return staging.staged;
}

// Differs from readRecipeCollection() in that subfolders are not searched and an archive that
// can't be unzipped is not tried as an Apple Archive.
Result<int> RecipeDocument::readRizidodCollection(Staging& staging)
{
    if (extensionOf(path_) != kRizidodCollection)
        return 0;
    const auto isRecipe = [](const QString& name) { return name.endsWith(QStringLiteral(".rizidodrecipe")); };
    const File::Unarchiver unarchiver(path_);
    QList<int> counts;
    if (auto archive = unarchiver.entries()) {
        // Only files at the top level count, in name order as a listing of the folder gives them.
        auto shared = std::make_shared<const File::ArchiveEntries>(std::move(*archive));
        QList<qsizetype> recipes;
        for (size_t i = 0; i < shared->entries().size(); ++i) {
            const auto& entry = shared->entries()[i];
            if (!entry.isFolder && !entry.path.contains(QLatin1Char('/')) && isRecipe(entry.path))
                recipes << qsizetype(i);
        }
        // Sorts the positions, not the entries, as the decoder needs places in the archive. The
        // order matters when two files hold the same id: the first one is staged.
        std::sort(recipes.begin(), recipes.end(), [&](qsizetype a, qsizetype b) {
            return shared->entries()[size_t(a)].path < shared->entries()[size_t(b)].path;
        });
        // Only recipes are counted here, so 4 files report 0.25, 0.5, 0.75 and 1.
        for (qsizetype i = 0; i < recipes.size(); ++i)
            counts << int(i + 1);
        // The total is at least 1, which keeps it from being zero when the archive holds no recipe
        // at its top level.
        return stageFiles(counts, double(std::max<qsizetype>(recipes.size(), 1)),
                          archiveDecoder(shared, recipes, decodeRizidodBytes, staging.decoding), staging);
    } else if (archive.error().code == platform::ArchiveTooLarge) {
        return archive.error();
    }
    File::Unarchiver::Unread unread;
    auto folder = unarchiver.unzip(&unread);
    if (!folder)
        return folder.error();
    // Entry-by-entry unpacking may have left recipes out; they are counted before the files that
    // were written are staged.
    countUnread(unread, kRizidodRecipe, staging);
    const QDir root((*folder)->path());
    QStringList paths;
    // The listing gives names without their folder, so the full path is put together for the
    // decoder.
    for (const QString& name : root.entryList(QDir::Files | QDir::Hidden, QDir::Name)) {
        if (isRecipe(name)) {
            paths << root.filePath(name);
            counts << int(paths.size());
        }
    }
    return stageFiles(counts, double(std::max<qsizetype>(paths.size(), 1)),
                      folderDecoder(paths, decodeRizidodFile, staging.decoding), staging);
}

// The most bytes worth reading from the file, judged by its extension alone. An unknown extension
// gets the limit of a single recipe file.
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

// Runs the whole load on the calling queue and hands the outcome to the completion on the main
// queue: the number of rows staged, which is above 0, or an error.
void RecipeDocument::load(Completion completion)
{
    Staging staging;
    staging.libraryIds = libraryIds();
    {
        // Recipes staged by earlier files count as taken, so one that waits in the review is not
        // offered twice.
        auto& local = context();
        auto stagedRows = local.fetch<DocumentRecipeObject>(DocumentRecipeObject::fetchRequest());
        for (const auto& row : stagedRows.objects) {
            if (const auto id = row->id())
                staging.stagedIds.insert(*id);
            local.refresh(row, false);
        }
        // Copied before any reader runs. From here stagedIds grows with this file's own ids while
        // reviewIds stays as it was, which is how a repeat within the file is told from a recipe
        // already in review.
        staging.reviewIds = staging.stagedIds;
    }

    Result<int> outcome =
        makeDocument().ok()
            ? Result<int>(0)
            : Result<int>(Error{QStringLiteral("The staging document could not be saved."), StoreFailed});
    using Reader = Result<int> (RecipeDocument::*)(Staging&);
    // Each reader returns 0 at once unless the extension is its own, so at most one does any work.
    // The first error or positive count ends the loop; a failed makeDocument() ends it before any
    // reader runs.
    for (Reader reader : {&RecipeDocument::readRecipeFile, &RecipeDocument::readRecipeCollection,
                          &RecipeDocument::readRizidodRecipe, &RecipeDocument::readRizidodCollection}) {
        if (!outcome)
            break;
        outcome = (this->*reader)(staging);
        if (!outcome || *outcome > 0)
            break;
    }
    // Set before the completion is queued, and set on failure too.
    unreadable_ = staging.unreadable;
    unreadablePictures_ = staging.unreadablePictures;
    restUnread_ = staging.restUnread;
    // Applies only when nothing new was staged. Three recipes all in review give InReview; if one
    // of them is new, the outcome is 1 and the other two are passed over.
    if (outcome && *outcome == 0 && staging.inReview > 0)
        outcome =
            Error{QStringLiteral("its recipes are in the review already."),
                  InReview};
    else if (outcome && *outcome == 0)
        outcome = Error{QStringLiteral("it holds no recipe that can be read."),
                        Unreadable};
    // The document row is removed only if it has no recipes. When a later batch fails after
    // earlier ones were staged, the row stays with them.
    if (!outcome) {
        qCWarning(lcApp) << "Nothing staged from" << path_ << ":" << outcome.error().message;
        // A file that staged nothing leaves nothing to review, also when the disk filled.
        if (const auto document = stagedDocument(); document && document->countOf(QStringLiteral("recipes")) == 0)
            deleteDocument();
    }
    platform::Queue::main().async([completion = std::move(completion), outcome] {
        if (completion)
            completion(outcome);
    });
}

// Stages the recipes of the private store in one go on the view context, without load() or
// progress. Returns null when there are none or when they can't be staged.
std::shared_ptr<RecipeDocument> RecipeDocument::myRecipes()
{
    auto& store = Store::shared();
    auto document = make(QStringLiteral("nimo://myrecipes"), false);
    // stagedIds starts empty here, so recipes that other documents have already staged are staged
    // again under this one.
    Staging staging;
    staging.libraryIds = document->libraryIds();
    auto view = store.viewContext();
    auto fetched = view->fetch<RecipeObject>(
        RecipeObject::storeFetchRequest(QStringLiteral("RecipeObject"), store.privatePersistentStore()));
    if (fetched.error)
        qCWarning(lcApp) << "The private recipes could not be read:" << fetched.error->description();
    // Checked before makeDocument(), so an empty library leaves no document row behind.
    if (fetched.objects.empty())
        return nullptr;
    if (auto made = document->makeDocument(); !made) {
        qCWarning(lcApp) << "The private recipes could not be staged:" << made.error().message;
        return nullptr;
    }
    for (const auto& recipe : fetched.objects) {
        // Built from the store's recipe, the values carry no marks, so both are copied by hand.
        StagedRecipeValues values(*recipe);
        values.favorite = recipe->favorite();
        values.wantToCook = recipe->wantToCook();
        document->documentRecipe(values, staging);
    }
    // All rows are saved at once. If that fails, or each recipe was turned away for lack of a
    // usable id, the document row saved earlier has to be removed again.
    if (auto saved = document->flush(staging); !saved || staging.staged == 0) {
        document->deleteDocument();
        return nullptr;
    }
    return document;
}

} // namespace nimo
