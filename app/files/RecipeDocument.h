#pragma once

#include "app/files/File.h"
#include "platform/result/Result.h"

#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace platform {
class Context;
class PersistentStore;
} // namespace platform

namespace pantry {
class Image;
}

namespace nimo {

namespace File {
class ArchiveEntries;
}
class DocumentObject;
class DocumentRecipeObject;
class StagedRecipeValues;

// One opened recipe file turned into staging data in the local store: a DocumentObject for
// the file and a DocumentRecipeObject for every recipe read from it, awaiting review. Reads
// the system's own recipe and collection files ("nimorecipe", "nimorecipes") and the other
// app's ("rizidodrecipe", "rizidodrecipes"), told apart by their extension alone.
class RecipeDocument : public std::enable_shared_from_this<RecipeDocument> {
public:
    // InReview: every recipe of the file is staged already, by a file whose review is open.
    enum ErrorCode { Unreadable = 111, StoreFailed = 112, InReview = 113 };
    // Staged rows are added and saved this many at a time.
    static constexpr int flushSize = 500;
    // Files of a collection decoded side by side, a slice of them to a task.
    static constexpr int decodeWindow = 64;
    static constexpr int decodeSlice = 8;
    // Pictures that only the decoder program reads (PDF pages, SVG, HEIF and the rarer
    // formats; photos of the usual formats need none of it) may take each file this much of
    // its time, one decoder's limit, and the whole import this much with two decoders at
    // once: a file or an archive of pictures that each run the decoder to its limits ends
    // within these, the pictures past them being unreadable (and counted). The two decoders
    // draw the import's pictures one after another.
    static constexpr std::chrono::seconds decoderTimePerFile{15};
    static constexpr std::chrono::seconds decoderTimePerImport{30};
    static constexpr int decodersAtOnce = 2;

    using Progress = std::function<void(double fraction)>;
    // Decodes the recipe files from `start` up to `end` of a collection's list, on any thread:
    // for each, its values or none when it cannot be read; an error refuses the collection.
    using SliceDecoder =
        std::function<std::vector<platform::Result<std::optional<StagedRecipeValues>>>(qsizetype start, qsizetype end)>;
    // The number of recipes staged, or why none were.
    using Completion = std::function<void(platform::Result<int> staged)>;

    // The largest file of this kind (told by its extension) that load() reads: a larger one
    // is refused before it is copied or read.
    static qint64 largestReadable(const QString& path);

    // Made on the main queue. In the background the local store's background context is
    // used (call load() inside its perform); else its view context, on the main queue.
    static std::shared_ptr<RecipeDocument> make(const QString& path, bool inBackground);
    // A document of every recipe of the private store, for copying them into a shared
    // collection; none when there are none. Main queue.
    static std::shared_ptr<RecipeDocument> myRecipes();

    const QString& path() const { return path_; }
    bool inBackground() const { return inBackground_; }
    // Told on the main queue: 1.0 when a single recipe file starts, -1.0 when a collection
    // of the system's own starts, then the share of the collection's items walked.
    void setProgress(Progress progress) { progress_ = std::move(progress); }
    // The staging document once made, an object of the chosen context.
    const std::shared_ptr<DocumentObject>& document() const { return document_; }

    // Reads the file into staging data; must run on the chosen context's queue. The
    // completion runs once, later, on the main queue.
    void load(Completion completion);
    // How many recipes of the file could not be read (damaged or cut-off entries of a
    // collection, files that do not decode), once the completion runs.
    int unreadable() const { return unreadable_; }
    // How many pictures of the staged recipes could not be read (not pictures, or past the
    // import's decoder time), once the completion runs.
    int unreadablePictures() const { return unreadablePictures_; }
    // Whether recipes of a collection may be missing past those read, its end being damaged.
    bool restUnread() const { return restUnread_; }

private:
    struct Staging;
    RecipeDocument(QString path, bool inBackground);

    platform::Context& context() const;
    platform::Result<void> save() const;
    platform::Result<void> makeDocument();
    void deleteDocument();
    // The staging document as the store holds it now: a save that failed reset the context,
    // which let go of it.
    std::shared_ptr<DocumentObject> stagedDocument() const;
    void report(double fraction) const;

    // Each gives the number of rows staged; 0 when the file is not of its kind.
    // Counts the recipe files (of the extension) an archive's reading left out.
    static void countUnread(const File::Unarchiver::Unread& unread, const QString& extension, Staging& staging);
    platform::Result<int> readRecipeFile(Staging& staging);
    platform::Result<int> readRecipeCollection(Staging& staging);
    platform::Result<int> readRizidodRecipe(Staging& staging);
    platform::Result<int> readRizidodCollection(Staging& staging);
    // Decodes the files and stages them in order; `counts` gives each file's place in the
    // walk for progress.
    platform::Result<int> stageFiles(const QList<int>& counts, double total, const SliceDecoder& decode,
                                     Staging& staging);
    // The same for the recipe files of a walk of `walked` items, reporting its end.
    platform::Result<int> stageWalked(const QList<int>& counts, int walked, double total, const SliceDecoder& decode,
                                      Staging& staging);
    platform::Result<int> stageArchive(const std::shared_ptr<const File::ArchiveEntries>& archive, Staging& staging);
    // A staging row, or null when the values have no id or it was staged already.
    std::shared_ptr<DocumentRecipeObject> documentRecipe(const StagedRecipeValues& values, Staging& staging);
    platform::Result<void> flush(Staging& staging);
    QSet<QString> libraryIds() const;

    QString path_;
    bool inBackground_ = false;
    Progress progress_;
    std::shared_ptr<DocumentObject> document_;
    std::shared_ptr<platform::PersistentStore> libraryStore_;
    std::shared_ptr<platform::Context> libraryContext_;
    int unreadable_ = 0;
    int unreadablePictures_ = 0;
    bool restUnread_ = false;
};

} // namespace nimo
