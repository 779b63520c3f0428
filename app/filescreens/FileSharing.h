#pragma once

#include "app/files/TemporaryFolder.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <functional>

class QMenu;
class QMimeData;
class QWidget;

namespace nimo {

// The desktop's ways to hand a file or a link on, standing in for a share sheet: save a copy
// as, copy to the clipboard, open with the program the desktop chooses (xdg-open), and an
// e-mail draft with the file attached (xdg-email) where a mail program is set up.
namespace FileSharing {

// Starts a program without a shell, so no name or path can change what runs; false when it
// could not be started. Tests put their own in place.
using Launcher = std::function<bool(const QString& program, const QStringList& arguments)>;
Launcher& launcher();
// Whether e-mail drafts can be made: xdg-email is there and the desktop names a mail program.
// Tests set the answer.
std::function<bool()>& canEmail();

// Keeps a handed-on file until the program ends: the other program may read it later.
void keep(const TemporaryFile& file);

bool openWithDefaultProgram(const QUrl& url);
bool email(const QString& subject, const TemporaryFile* attachment, const QString& body);
// The file for file managers and the text (a text file's contents, else its path).
QMimeData* clipboardData(const TemporaryFile& file);
void copyToClipboard(const TemporaryFile& file);
// Asks where to save a copy, starting at the file's own name, and copies it there; a copy
// that fails is reported over the presenter. `suggestedName` defaults to the file's name.
void saveCopy(const TemporaryFile& file, QWidget* presenter, const QString& suggestedName = {});
// Asks for a folder to write into, starting at the documents folder; `chosen` runs once one
// is picked, never when the user cancels.
void chooseFolder(QWidget* presenter, std::function<void(const QString& folder)> chosen);
// Copies the file to the destination, replacing a file there.
platform::Result<void> copyFile(const QString& from, const QString& to);

// The share menu of a file: Save As…, Copy, Open, E-mail….
QMenu* fileMenu(const TemporaryFile& file, const QString& subject, QWidget* presenter);
// The share menu of a web link: Copy Link, Open in Default Browser, E-mail….
QMenu* linkMenu(const QUrl& url, const QString& subject, QWidget* presenter);
// Shows a menu at the anchor (or the presenter) and deletes it when it closes.
void popUp(QMenu* menu, QWidget* presenter, QWidget* anchor);

} // namespace FileSharing

} // namespace nimo
