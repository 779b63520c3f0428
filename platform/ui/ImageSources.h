#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>

class QMimeData;
class QWidget;

namespace platform {

// Where pictures come from on a desktop: files chosen in the desktop's dialog, the clipboard
// and drops (both as mime data), and a camera when one is attached. Everything comes back as
// encoded bytes; decoding (with its size caps) is the caller's.
namespace ImageSources {

// Files larger than this are not read as pictures.
constexpr qint64 maxFileBytes = 100LL * 1024 * 1024;

// The encoded pictures the data carries: picture bytes by type, then local picture and PDF
// files.
QList<QByteArray> encodedImages(const QMimeData* data);
bool carriesImages(const QMimeData* data);
// The file's bytes, or none when it cannot be read or is too large.
std::optional<QByteArray> readFile(const QString& path);

// The file dialog's filters: first, and chosen at the start, every picture type the program
// reads and PDF; then each type alone, then any file.
QStringList pictureNameFilters();

// Opens the desktop's file dialog for pictures (several at once) in the folder; the handler
// gets the chosen paths, none when cancelled.
void choosePictures(QWidget* parent, const QString& folder, std::function<void(QStringList)> handler);
QString picturesFolder();

bool cameraAvailable();
// Shows the camera and hands back the photo taken, or none.
void capturePhoto(QWidget* parent, std::function<void(std::optional<QByteArray>)> handler);

} // namespace ImageSources

} // namespace platform
