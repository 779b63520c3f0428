#pragma once

#include <QList>
#include <QStringList>
#include <QUrl>
#include <functional>

class QWidget;

namespace nimo {

class DocumentRecipesViewController;

// The way into the app for recipe files: the file picker, files opened from the file manager,
// the command line or dropped on the window. Every file is read into staging data while a
// progress panel shows, then the review of opened files comes up. Main queue.
namespace Importer {

// The name patterns the picker offers: the system's own files and the other app's.
QStringList nameFilters();
// Whether a file's name marks it as a recipe file the importer reads.
bool isRecipeFile(const QString& path);

// A file picker over the presenter for recipe files, several at once.
void presentDocumentPicker(QWidget* from);
// Reads the files one after another on the local store's queue, then shows the review;
// `done` runs once the files have been read (the caller may remove them then). Files that
// could not be read, and those some of whose recipes or pictures could not be read, are named
// in one alert.
void importDocuments(const QList<QUrl>& files, QWidget* from, std::function<void()> done = {});
// Shows the review when documents are staged and no review is shown yet.
void presentImportedDocuments(QWidget* from);
// The review on screen, if any.
DocumentRecipesViewController* currentReview();

} // namespace Importer

} // namespace nimo
