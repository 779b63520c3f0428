#include "framework/ui/ImageScan.h"

#include "framework/ui/ImagesView.h"
#include "framework/ui/Localized.h"
#include "platform/dispatch/ReadingPool.h"
#include "platform/ui/Popover.h"

#include <QCoreApplication>
#include <QDialogButtonBox>
#include <QEvent>
#include <QFutureWatcher>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>
#include <QtConcurrent>

namespace pantry {

namespace {
// The scanner says nothing of how far it is until it is done: the bar only shows it works.
constexpr int sheetWidth = 360;
constexpr int sheetHeight = 150;
} // namespace

ImageScan::ImageScan(ImagesView* strip, DocumentScanning& scanner) : QObject(strip), strip_(strip)
{
    present();
    // The window that goes, or the program that ends, takes the scan with it.
    if (QWidget* window = strip->window())
        window->installEventFilter(this);
    connect(QCoreApplication::instance(), &QCoreApplication::aboutToQuit, this, &ImageScan::end);
    QPointer<ImageScan> scan(this);
    scanner.scan(strip->window(), cancelled_, [scan](QList<Image> pages) {
        if (scan && !scan->ended_)
            scan->scanned(pages);
    });
}

ImageScan::~ImageScan()
{
    *cancelled_ = true;
    dismiss();
}

QDialog* ImageScan::makeSheet()
{
    auto* content = new QDialog;
    auto* layout = new QVBoxLayout(content);
    auto* title = new QLabel(localized::text(QStringLiteral("image.Scanning")), content);
    title->setAlignment(Qt::AlignCenter);
    auto* progress = new QProgressBar(content);
    progress->setRange(0, 0);
    progress->setTextVisible(false);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Cancel, content);
    buttons->button(QDialogButtonBox::Cancel)->setText(localized::Cancel());
    connect(buttons, &QDialogButtonBox::rejected, content, &QDialog::reject);
    layout->addWidget(title);
    layout->addWidget(progress);
    layout->addStretch();
    layout->addWidget(buttons);
    // A larger font or a longer language takes what it needs.
    content->resize(QSize(sheetWidth, sheetHeight).expandedTo(content->sizeHint()));
    return content;
}

void ImageScan::present()
{
    QDialog* content = makeSheet();
    sheet_ = content;
    // Cancel, Escape or the sheet closed in any other way stop the scanner.
    connect(content, &QDialog::finished, this, &ImageScan::end);
    platform::Sheet::present(content, strip_, content->size());
}

void ImageScan::scanned(const QList<Image>& pages)
{
    if (pages.isEmpty()) {
        end();
        return;
    }
    // Encoding a large scan takes a while; the sheet stays until the pages can join the strip.
    auto* watcher = new QFutureWatcher<QList<Image>>(this);
    connect(watcher, &QFutureWatcherBase::finished, this, [this, watcher] { finish(watcher->result()); });
    watcher->setFuture(QtConcurrent::run(&platform::readingPool(), [pages] { return Image::withData(pages); }));
}

void ImageScan::finish(const QList<Image>& pages)
{
    if (ended_)
        return;
    if (strip_ && strip_->isEditing())
        strip_->append(pages, true);
    end();
}

void ImageScan::end()
{
    if (ended_)
        return;
    ended_ = true;
    *cancelled_ = true;
    dismiss();
    deleteLater();
}

void ImageScan::dismiss()
{
    QDialog* sheet = sheet_;
    if (!sheet)
        return;
    sheet_.clear();
    sheet->disconnect(this);
    // The sheet around the content goes with it; one the user closed is going already.
    if (sheet->isVisible())
        sheet->reject();
}

bool ImageScan::eventFilter(QObject* watched, QEvent* event)
{
    // A window closes by hiding; one the desktop minimises hides on its own and keeps the scan.
    if (event->type() == QEvent::Hide && !event->spontaneous() && watched == (strip_ ? strip_->window() : nullptr))
        end();
    return QObject::eventFilter(watched, event);
}

} // namespace pantry
