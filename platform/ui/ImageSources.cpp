/*
 * Gathers pictures as encoded bytes from clipboard or drag data, from files and from the camera.
 * For mime data, carriesImages answers whether something usable is on offer and encodedImages
 * fetches it, reading files through readFile with its size limit. The two dialogs open without
 * blocking and report through handlers: choosePictures passes on paths, which the caller still has
 * to read, while capturePhoto passes on JPEG bytes. Bytes taken from a file may be a PDF, so
 * receivers must be ready for both.
 */
#include "platform/ui/ImageSources.h"

#include "platform/bundle/Bundle.h"
#include "platform/ui/HeldDark.h"

#include <QBuffer>
#include <QCamera>
#include <QDialog>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QImage>
#include <QImageCapture>
#include <QImageWriter>
#include <QLabel>
#include <QMediaCaptureSession>
#include <QMediaDevices>
#include <QMimeData>
#include <QMimeDatabase>
#include <QPushButton>
#include <QStandardPaths>
#include <QUrl>
#include <QVBoxLayout>
#include <QVideoFrame>
#include <QVideoSink>

namespace platform::ImageSources {

namespace {
// The order is a preference: when data offers both PNG and JPEG, encodedImages takes the PNG. The
// file dialog's filters follow the same order.
const QStringList pictureTypes = {QStringLiteral("image/png"),  QStringLiteral("image/jpeg"),
                                  QStringLiteral("image/webp"), QStringLiteral("image/heic"),
                                  QStringLiteral("image/heif"), QStringLiteral("image/gif"),
                                  QStringLiteral("image/tiff"), QStringLiteral("image/bmp")};

// A picture, or a PDF document whose first page becomes one, as the file picker offers them.
bool isPictureFile(const QString& path)
{
    const QString type = QMimeDatabase().mimeTypeForFile(path).name();
    // Wider than pictureTypes: a file of another image type, such as SVG, is accepted too.
    return type.startsWith(QLatin1String("image/")) || type == u"application/pdf";
}
} // namespace

// Gives nothing when the file cannot be opened or exceeds maxFileBytes; a file of exactly that
// size is accepted, and an empty one yields an empty array.
std::optional<QByteArray> readFile(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly) || file.size() > maxFileBytes)
        return std::nullopt;
    // Asking for one byte more than allowed exposes a file that grew after the size check or whose
    // reported size was too small, without reading all of it.
    QByteArray bytes = file.read(maxFileBytes + 1);
    if (bytes.size() > maxFileBytes)
        return std::nullopt;
    return bytes;
}

// Tries three sources in turn and stops at the first that yields something: encoded formats, a
// decoded image, then local files. The order keeps one picture offered in several forms from being
// returned more than once. Only the file source can give several entries; null data gives an empty
// list.
QList<QByteArray> encodedImages(const QMimeData* data)
{
    QList<QByteArray> found;
    if (!data)
        return found;
    for (const QString& type : pictureTypes) {
        if (data->hasFormat(type)) {
            const QByteArray bytes = data->data(type);
            // An empty or oversized entry does not end the search; the next format is tried.
            if (!bytes.isEmpty() && bytes.size() <= maxFileBytes) {
                found.append(bytes);
                return found;
            }
        }
    }
    if (data->hasImage()) {
        // A picture handed over already decoded inside this program: encode it once.
        const QImage image = qvariant_cast<QImage>(data->imageData());
        QByteArray bytes;
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly);
        // If encoding fails the list stays empty and the search goes on to the URLs.
        if (!image.isNull() && QImageWriter(&buffer, "png").write(image))
            found.append(bytes);
        if (!found.isEmpty())
            return found;
    }
    for (const QUrl& url : data->urls()) {
        if (!url.isLocalFile() || !isPictureFile(url.toLocalFile()))
            continue;
        // A file that cannot be read is left out, so the result may be shorter than the list of
        // URLs.
        if (auto bytes = readFile(url.toLocalFile()))
            found.append(*bytes);
    }
    return found;
}

// Looks at what is offered without fetching the pictures, so true is no promise that encodedImages
// finds one: a local picture over the size limit passes here and is dropped there.
bool carriesImages(const QMimeData* data)
{
    if (!data)
        return false;
    for (const QString& type : pictureTypes) {
        if (data->hasFormat(type))
            return true;
    }
    if (data->hasImage())
        return true;
    for (const QUrl& url : data->urls()) {
        if (url.isLocalFile() && isPictureFile(url.toLocalFile()))
            return true;
    }
    return false;
}

QString picturesFolder()
{
    return QStandardPaths::writableLocation(QStandardPaths::PicturesLocation);
}

QStringList pictureNameFilters()
{
    const QMimeDatabase types;
    QStringList every, filters;
    for (const QString& name : pictureTypes + QStringList{QStringLiteral("application/pdf")}) {
        const QMimeType type = types.mimeTypeForName(name);
        // A type the system's mime database does not know, or knows no file patterns for, would
        // give an unusable filter.
        if (!type.isValid() || type.globPatterns().isEmpty())
            continue;
        every += type.globPatterns();
        filters << type.filterString();
    }
    // Types can share patterns, and the combined filter should name each once.
    every.removeDuplicates();
    const Bundle& bundle = Bundle::main();
    // Put first because the file dialog starts with its first filter selected.
    filters.prepend(bundle.localizedString(QStringLiteral("picker.PicturesAndPDF"), QStringLiteral("Pictures and PDF Files")) +
                    QStringLiteral(" (") + every.join(u' ') + u')');
    filters << bundle.localizedString(QStringLiteral("document.AllFiles"), QStringLiteral("All Files")) +
                   QStringLiteral(" (*)");
    return filters;
}

// Returns at once; the handler runs when files are accepted. Cancelling calls nothing, unlike
// capturePhoto, which reports a dismissed dialog.
void choosePictures(QWidget* parent, const QString& folder, std::function<void(QStringList)> handler)
{
    auto* dialog = new QFileDialog(parent, QString(), folder);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setFileMode(QFileDialog::ExistingFiles);
    dialog->setNameFilters(pictureNameFilters());
    // The desktop's own dialog keeps the desktop's look: over a dark screen ours is shown.
    if (holdDarkLikeOpener(dialog, parent))
        dialog->setOption(QFileDialog::DontUseNativeDialog);
    QObject::connect(dialog, &QFileDialog::filesSelected, dialog, [handler](const QStringList& files) {
        if (handler)
            handler(files);
    });
    dialog->open();
}

bool cameraAvailable()
{
    return !QMediaDevices::videoInputs().isEmpty();
}

// The handler gets nullopt when there is no camera, when encoding fails or when the dialog goes
// away without a picture. Without a camera it is called before this function returns, so callers
// must not count on a later turn of the event loop.
void capturePhoto(QWidget* parent, std::function<void(std::optional<QByteArray>)> handler)
{
    if (!cameraAvailable()) {
        if (handler)
            handler(std::nullopt);
        return;
    }
    auto* dialog = new QDialog(parent);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    holdDarkLikeOpener(dialog, parent);
    auto* preview = new QLabel(dialog);
    preview->setMinimumSize(480, 360);
    preview->setAlignment(Qt::AlignCenter);
    auto* take = new QPushButton(Bundle::main().localizedString(QStringLiteral("image.TakePhoto")), dialog);
    auto* layout = new QVBoxLayout(dialog);
    layout->addWidget(preview, 1);
    layout->addWidget(take, 0, Qt::AlignHCenter);

    // The capture objects are children of the dialog, so deleting it on close also releases the
    // camera.
    auto* camera = new QCamera(QMediaDevices::defaultVideoInput(), dialog);
    auto* session = new QMediaCaptureSession(dialog);
    auto* capture = new QImageCapture(dialog);
    auto* sink = new QVideoSink(dialog);
    session->setCamera(camera);
    session->setImageCapture(capture);
    session->setVideoSink(sink);
    QObject::connect(sink, &QVideoSink::videoFrameChanged, preview, [preview](const QVideoFrame& frame) {
        const QImage image = frame.toImage();
        // A frame that cannot be converted is skipped, leaving the previous one on view.
        if (!image.isNull())
            preview->setPixmap(QPixmap::fromImage(image.scaled(preview->size(), Qt::KeepAspectRatio)));
    });
    // Shared by the capture and destroyed handlers, because the latter runs while the dialog is
    // being torn down. It is set before the picture is delivered, so closing the dialog afterwards
    // does not add a nullopt answer.
    auto answered = std::make_shared<bool>(false);
    QObject::connect(
        capture, &QImageCapture::imageCaptured, dialog, [dialog, handler, answered](int, const QImage& image) {
            QByteArray bytes;
            QBuffer buffer(&bytes);
            buffer.open(QIODevice::WriteOnly);
            *answered = true;
            if (handler)
                handler(QImageWriter(&buffer, "jpeg").write(image) ? std::optional<QByteArray>(bytes) : std::nullopt);
            dialog->accept();
        });
    QObject::connect(take, &QPushButton::clicked, capture, [capture] { capture->capture(); });
    // Covers each way of closing without a picture, including the parent's deletion, which
    // destroys the dialog without a rejection.
    QObject::connect(dialog, &QObject::destroyed, [handler, answered] {
        if (!*answered && handler)
            handler(std::nullopt);
    });
    camera->start();
    dialog->open();
}

} // namespace platform::ImageSources
