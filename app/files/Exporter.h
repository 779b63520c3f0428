#pragma once

#include "app/files/TemporaryFolder.h"
#include "platform/objects/ObjectID.h"
#include "platform/result/Result.h"

#include <QString>
#include <functional>
#include <optional>

namespace nimo {

// Writes lists of the user's recipes into one collection file (".nimorecipes"), and names
// every file the system exports. The gathering and writing run on the synchronised store's
// background context, 500 recipes per perform block; the completion runs on the main queue.
class Exporter {
public:
    // Posted on the main queue before the recipe files are written; userInfo "count": the
    // number of recipes to write.
    static const QString willExportNotification; // "Exporter.willExport"
    static const QString countKey;               // "count"
    static constexpr int chunkSize = 500;

    enum ErrorCode { NothingToExport = 101, ExportFailed = 102 };

    // Which recipes: a category, else the favourites, else the want-to-cook list, else all.
    struct Selection {
        std::optional<platform::ObjectID> tag;
        bool favorites = false;
        bool wantToCook = false;
    };
    using Completion = std::function<void(platform::Result<TemporaryFile> file)>;
    using ProgressHandler = std::function<void(int written)>;
    using FinishHandler = std::function<void()>;

    // Called on the store's background queue with the number of files written so far: a
    // handler moves to the main queue itself before it touches the screen.
    static void setProgressHandler(ProgressHandler handler);
    // Called once on the main queue when an export that posted willExport ends, however it
    // ends, then cleared.
    static void setFinishHandler(FinishHandler handler);

    // Main queue. The file lives as long as the caller holds it. NothingToExport carries the
    // alert's title as its message; ExportFailed says which file could not be written.
    static void export_(const Selection& selection, Completion completion);

    // Blanks, line breaks, control and format characters, and non-characters.
    static bool isSeparator(char32_t scalar);
    // The title as one line of at most 200 characters, holding no character that a file
    // system or the save dialog reads specially, and not beginning with "-" or "~".
    static QString sanitizedName(const QString& title);
    // The file name of one exported recipe: its sanitised title, else the fallback (else the
    // localized "Recipe"), with the extension.
    static QString fileName(const std::optional<QString>& title, const std::optional<QString>& fallback,
                            const QString& extension);
    // The collection file name of a category with this title, or of a list without one.
    static QString fileNameForTag(const std::optional<QString>& tagTitle);
    // The suggested name of a dragged list: a category's as above, the localized list name
    // for the three lists of the Recipes section.
    enum class List { all, favorites, wantToCook, category };
    static QString fileNameForList(List list, const std::optional<QString>& tagTitle);
    // The body of the alert shown with NothingToExport.
    static QString nothingToExportText();
};

} // namespace nimo
