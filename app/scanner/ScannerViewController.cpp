#include "app/scanner/ScannerViewController.h"

#include "app/scanner/PageImages.h"
#include "app/scanner/ScannerPages.h"
#include "app/scanner/TextExtractorImageView.h"
#include "app/shell/Localized.h"
#include "app/shell/ProgressViewController.h"
#include "framework/ui/Button.h"
#include "framework/ui/Color.h"
#include "framework/ui/Controls.h"
#include "framework/ui/Font.h"
#include "framework/ui/Image.h"
#include "framework/ui/NavigationController.h"
#include "platform/dispatch/Queue.h"
#include "platform/log/Categories.h"
#include "platform/ui/ImageSources.h"
#include "platform/ui/Traits.h"
#include "platform/vision/DocumentScanner.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QHBoxLayout>
#include <QMenu>
#include <QMimeData>
#include <QPainter>
#include <QScrollArea>
#include <QScrollBar>
#include <QStandardPaths>
#include <QVBoxLayout>
#include <QWheelEvent>

namespace nimo {

using platform::Vision::DocumentScanner;
using TextType = Region::TextType;

namespace {

constexpr double minimumZoom = 0.5;
constexpr double maximumZoom = 2.0;
// A printed page is taller than wide: the screen opens where a page can be read and marked at
// the zoom of 1, and the sources have room around them.
constexpr QSize preferredSize(640, 720);

// The scanner is always dark, whatever the rest of the window shows: the page is the light.
const platform::Traits& scannerTraits()
{
    static const platform::Traits traits{.dark = true};
    return traits;
}

QColor scannerColor(const pantry::DynamicColor& color)
{
    return color.resolve(scannerTraits());
}

// The progress popover of one reading: in the middle of the screen, taken away on every end
// of the reading, also when the screen goes first.
class ScanProgressPopover : public ScanExtraction::Progress {
public:
    explicit ScanProgressPopover(QWidget* presenter) : presenter_(presenter) { }
    ~ScanProgressPopover() override
    {
        if (view_)
            view_->dismiss();
    }
    void present() override
    {
        view_ = new ProgressViewController;
        view_->present(presenter_);
    }
    void setProgress(float fraction) override
    {
        if (view_)
            view_->setProgress(fraction);
    }
    void dismiss(std::function<void()> completion) override
    {
        if (view_)
            view_->dismiss();
        view_ = nullptr;
        if (completion)
            completion();
    }

private:
    QPointer<QWidget> presenter_;
    QPointer<ProgressViewController> view_;
};

} // namespace

ScannerViewController::ScannerViewController(QWidget* parent) : ViewControllerBase(parent)
{
    setAcceptDrops(true);
    imageView_ = new TextExtractorImageView(session_.overlay(), this);
    imageView_->hide();
    session_.hasValidRegionsDidChange = [this](bool valid) {
        if (continue_)
            continue_->setEnabled(valid);
        refreshToolbar();
    };
}

ScannerViewController::~ScannerViewController()
{
    session_.hasValidRegionsDidChange = nullptr;
}

QWidget* ScannerViewController::wrappedForPresentation()
{
    QWidget* wrapped =
        wrapInNavigationController()->usingOpaqueBarStyle(scannerColor(pantry::Color::systemBackground()), 0);
    platform::AppearanceState::shared().forceDark(wrapped);
    return wrapped;
}

void ScannerViewController::viewDidLoad()
{
    ViewControllerBase::viewDidLoad();
    setAutoFillBackground(false);

    scrollView_ = new QScrollArea(this);
    scrollView_->setFrameShape(QFrame::NoFrame);
    scrollView_->setWidgetResizable(false);
    scrollView_->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    scrollView_->setWidget(imageView_);
    // A scroll area fills its widget with the program's window colour, light in a light program:
    // the page view, a line high until a page arrives, shows the screen's own dark background.
    imageView_->setAutoFillBackground(false);
    imageView_->show();
    scrollView_->viewport()->setAutoFillBackground(false);
    scrollView_->setStyleSheet(QStringLiteral("QScrollArea { background: transparent; }"));
    scrollView_->viewport()->installEventFilter(this);
    imageView_->installEventFilter(this);
    toolbar_ = makeToolbar();

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(scrollView_, 1);
    layout->addWidget(toolbar_);

    QPointer<ScannerViewController> guard(this);
    cancel_ = pantry::BarButtonItem::make(
        localized::text(QStringLiteral(".Cancel")), pantry::BarButtonItem::ButtonType::cancel,
        [guard] {
            if (guard)
                guard->cancel();
        },
        this);
    continue_ = pantry::BarButtonItem::make(
        localized::text(QStringLiteral(".Continue")), pantry::BarButtonItem::ButtonType::save,
        [guard] {
            if (guard)
                guard->save();
        },
        this);
    cancel_->setTitleColor(pantry::Button::State::normal, scannerColor(pantry::Color::applicationTint()));
    continue_->setEnabled(false);
    navigationItem().leadingItems = {cancel_};
    navigationItem().trailingItems = {continue_};

    // The sources, in the middle of the screen until a page arrives.
    scanOptionsView_ = new QWidget(this);
    auto* options = new QVBoxLayout(scanOptionsView_);
    options->setContentsMargins(0, 0, 0, 0);
    options->setSpacing(20);
    scan_ = makeSourceButton(localized::text(QStringLiteral(".Scan")), QStringLiteral("camera.viewfinder"),
                             &ScannerViewController::addImagesFromScanner);
    // Offered only once the search finds a scanner: a source that cannot give a page is not one.
    scan_->hide();
    options->addWidget(scan_);
    if (platform::ImageSources::cameraAvailable()) {
        camera_ = makeSourceButton(localized::text(QStringLiteral(".Camera")), QStringLiteral("camera"),
                                   &ScannerViewController::addImagesFromCamera);
        options->addWidget(camera_);
    }
    library_ =
        makeSourceButton(localized::text(QStringLiteral(".PhotoLibrary")), QStringLiteral("photo.on.rectangle.angled"),
                         &ScannerViewController::addImagesFromLibrary);
    options->addWidget(library_);
    files_ = makeSourceButton(localized::text(QStringLiteral(".Files")), QStringLiteral("folder"),
                              &ScannerViewController::addImagesFromFiles);
    options->addWidget(files_);
    // The screen may have its size already: the sources go to its middle now.
    placeScanOptions();
    scanOptionsView_->setVisible(!session_.page());

    // The keys: delete the selected region, paste a picture, zoom.
    auto* deleteRegion = new QAction(this);
    deleteRegion->setShortcuts({QKeySequence(Qt::Key_Backspace), QKeySequence(Qt::Key_Delete)});
    deleteRegion->setShortcutContext(Qt::WidgetWithChildrenShortcut);
    connect(deleteRegion, &QAction::triggered, this, &ScannerViewController::removeSelectedRegion);
    auto* paste = new QAction(this);
    paste->setShortcuts(QKeySequence::Paste);
    paste->setShortcutContext(Qt::WidgetWithChildrenShortcut);
    connect(paste, &QAction::triggered, this, &ScannerViewController::paste);
    auto* zoomIn = new QAction(this);
    zoomIn->setShortcuts(QKeySequence::ZoomIn);
    zoomIn->setShortcutContext(Qt::WidgetWithChildrenShortcut);
    connect(zoomIn, &QAction::triggered, this, [this] { setZoomScale(zoom_ * 1.25); });
    auto* zoomOut = new QAction(this);
    zoomOut->setShortcuts(QKeySequence::ZoomOut);
    zoomOut->setShortcutContext(Qt::WidgetWithChildrenShortcut);
    connect(zoomOut, &QAction::triggered, this, [this] { setZoomScale(zoom_ / 1.25); });
    addActions({deleteRegion, paste, zoomIn, zoomOut});

    refreshToolbar();
    findScanners();
}

pantry::Button* ScannerViewController::makeSourceButton(const QString& title, const QString& symbol,
                                                        void (ScannerViewController::*action)())
{
    // The body text's size, however the font gives it. The symbols, whatever their widths,
    // stand centred in one column two body sizes wide, and the titles start at one line.
    const QFont font = pantry::Font::preferredFont(pantry::TextStyle::body);
    const double body = font.pointSizeF() > 0 ? font.pointSizeF() : font.pixelSize();
    auto* button = new pantry::Button(scanOptionsView_);
    button->setImageName(symbol);
    button->setPreferredSymbolConfiguration(pantry::SymbolConfigurations::with(
        pantry::TextStyle::body, pantry::FontWeight::regular, pantry::SymbolConfiguration::Scale::medium));
    const double imageWidth = button->preferredSymbolConfiguration().side();
    button->setLeadingContent(pantry::Button::LeadingContent{(2 * body - imageWidth) / 2, 2.5 * body - imageWidth});
    button->setText(title);
    button->setFont(font);
    button->setTitleColor(pantry::Button::State::normal, scannerColor(pantry::Color::applicationTint()));
    button->setTitleColor(pantry::Button::State::highlighted, scannerColor(pantry::Color::text()));
    button->setTitleColor(pantry::Button::State::disabled, scannerColor(pantry::Color::secondaryText()));
    button->setFixedSize(qRound(15 * body), qRound(2 * body));
    button->setCursor(Qt::PointingHandCursor);
    QPointer<ScannerViewController> guard(this);
    connect(button, &QAbstractButton::clicked, this, [guard, action] {
        if (guard)
            (guard->*action)();
    });
    return button;
}

QWidget* ScannerViewController::makeToolbar()
{
    auto* bar = new QWidget(this);
    auto* row = new QHBoxLayout(bar);
    row->setContentsMargins(8, 0, 8, 0);
    row->setSpacing(0);

    category_ = pantry::BarButton::default_(bar);
    // The desktop's icon theme has a plain chevron for a menu, and a plain cross for removing.
    category_->setImageName(QStringLiteral("chevron.down"));
    category_->setPreferredSymbolConfiguration(pantry::SymbolConfigurations::with(
        pantry::TextStyle::body, pantry::FontWeight::regular, pantry::SymbolConfiguration::Scale::small));
    category_->setTitleColor(pantry::Button::State::normal, scannerColor(pantry::Color::applicationTint()));
    category_->setTitleColor(pantry::Button::State::disabled, scannerColor(pantry::Color::secondaryText()));
    category_->setFixedHeight(44);
    QPointer<ScannerViewController> guard(this);
    pantry::registerMenuHandler(category_, [guard](pantry::Button* button) {
        auto* menu = new QMenu(button);
        constexpr TextType types[] = {TextType::title,        TextType::description, TextType::ingredients,
                                      TextType::instructions, TextType::notes,       TextType::image};
        for (const TextType type : types) {
            menu->addAction(Region::localizedTitles().value(type), menu, [guard, type] {
                if (guard)
                    guard->session_.overlay()->setSelectedType(type);
            });
        }
        return menu;
    });

    auto* separator = new QWidget(bar);
    separator->setFixedSize(1, 32);
    separator->setAutoFillBackground(true);
    QColor line = scannerColor(pantry::Color::text());
    line.setAlphaF(0.1);
    QPalette palette = separator->palette();
    palette.setColor(QPalette::Window, line);
    separator->setPalette(palette);

    delete_ = new pantry::Button(bar);
    delete_->setImageName(QStringLiteral("xmark"));
    delete_->setPreferredSymbolConfiguration(pantry::SymbolConfigurations::regular());
    delete_->setTitleColor(pantry::Button::State::normal, scannerColor(pantry::Color::applicationTint()));
    delete_->setTitleColor(pantry::Button::State::disabled, scannerColor(pantry::Color::secondaryText()));
    delete_->setFixedHeight(44);
    connect(delete_, &QAbstractButton::clicked, this, &ScannerViewController::removeSelectedRegion);

    row->addStretch(1);
    row->addWidget(category_);
    row->addSpacing(20);
    row->addWidget(separator);
    row->addSpacing(15);
    row->addWidget(delete_);
    row->addStretch(1);
    bar->setFixedHeight(50);
    return bar;
}

void ScannerViewController::refreshToolbar()
{
    if (!category_)
        return;
    const bool selected = session_.overlay()->selectedRegion() != nullptr;
    category_->setText(session_.overlay()->typeCaption());
    category_->setFixedWidth(category_->sizeHint().width());
    category_->setEnabled(selected);
    delete_->setEnabled(selected);
}

void ScannerViewController::findScanners()
{
    QPointer<ScannerViewController> guard(this);
    DocumentScanner::async([guard] {
        const std::optional<QString> name = ScannerPages::firstScanner();
        platform::Queue::main().async([guard, name] {
            if (!guard || !guard->scan_)
                return;
            guard->scannerName_ = name;
            guard->lookedForScanners_ = true;
            guard->scan_->setVisible(name.has_value());
            guard->placeScanOptions();
        });
    });
}

void ScannerViewController::addImagesFromScanner()
{
    if (!scannerName_)
        return;
    scan_->setEnabled(false);
    QPointer<ScannerViewController> guard(this);
    DocumentScanner::async([guard, name = *scannerName_] {
        auto pages = DocumentScanner::scan(name);
        platform::Queue::main().async([guard, pages = std::move(pages)] {
            if (!guard)
                return;
            guard->scan_->setEnabled(true);
            if (!pages.ok()) {
                qCWarning(lcScanner) << "Scanning failed:" << pages.error().message;
                return;
            }
            guard->loadScan(*pages);
        });
    });
}

void ScannerViewController::addImagesFromCamera()
{
    QPointer<ScannerViewController> guard(this);
    platform::ImageSources::capturePhoto(this, [guard](std::optional<QByteArray> photo) {
        if (guard && photo)
            guard->loadData(*photo);
    });
}

void ScannerViewController::addImagesFromLibrary()
{
    QPointer<ScannerViewController> guard(this);
    platform::ImageSources::choosePictures(this, platform::ImageSources::picturesFolder(), [guard](QStringList files) {
        if (guard)
            guard->loadFiles(files);
    });
}

void ScannerViewController::addImagesFromFiles()
{
    QPointer<ScannerViewController> guard(this);
    platform::ImageSources::choosePictures(this, QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation),
                                           [guard](QStringList files) {
                                               if (guard)
                                                   guard->loadFiles(files);
                                           });
}

bool ScannerViewController::loadData(const QByteArray& data)
{
    // Reading a document's pages, or a picture only the decoder program reads, takes that
    // program a while: whether there is anything to show is known once it is drawn.
    if (!pantry::Image::readsHere(data)) {
        drawElsewhere(data);
        return true;
    }
    const auto image = pantry::Image::with(data);
    if (!image || image->naturalSize().isEmpty())
        return false;
    if (!image->drawsHere()) {
        drawElsewhere(data);
        return true;
    }
    newPageRequest();
    setImage(*image);
    return true;
}

int ScannerViewController::newPageRequest()
{
    drawingPages_ = false;
    unsetCursor();
    return ++*pageRequest_;
}

void ScannerViewController::drawElsewhere(const QByteArray& data)
{
    // The screen stays usable meanwhile, and a page that arrives in the meantime wins over
    // what is being drawn.
    const int request = newPageRequest();
    drawingPages_ = true;
    setCursor(Qt::BusyCursor);
    QPointer<ScannerViewController> guard(this);
    PageImages::drawPages(
        data, [latest = pageRequest_, request] { return *latest == request; },
        [guard, latest = pageRequest_, request](platform::Result<QImage> pages) {
            if (!guard || *latest != request)
                return;
            guard->drawingPages_ = false;
            guard->unsetCursor();
            if (!pages.ok()) {
                qCWarning(lcScanner) << "Nothing to show:" << pages.error().message;
                return;
            }
            guard->setImage(pantry::Image(*pages));
        });
}

bool ScannerViewController::loadFiles(const QStringList& paths)
{
    for (const QString& path : paths) {
        const auto data = platform::ImageSources::readFile(path);
        if (data && loadData(*data))
            return true;
    }
    return false;
}

bool ScannerViewController::loadMimeData(const QMimeData* data)
{
    if (!data)
        return false;
    // Files first: a PDF document is a file, and a picture file's own bytes beat a preview.
    QStringList files;
    for (const QUrl& url : data->urls())
        if (url.isLocalFile())
            files.append(url.toLocalFile());
    if (loadFiles(files))
        return true;
    for (const QByteArray& bytes : platform::ImageSources::encodedImages(data))
        if (loadData(bytes))
            return true;
    return false;
}

bool ScannerViewController::loadScan(const QList<QImage>& pages)
{
    const QImage page = PageImages::scanPages(pages);
    if (page.isNull())
        return false;
    newPageRequest();
    setImage(pantry::Image(page));
    return true;
}

void ScannerViewController::paste()
{
    loadMimeData(QApplication::clipboard()->mimeData());
}

void ScannerViewController::setImage(const pantry::Image& image)
{
    loadViewIfNeeded();
    if (scanOptionsView_)
        scanOptionsView_->hide();
    session_.setImage(image);
    imageView_->setImage(session_.page()->image().bitmap());
    placeImageView();
    refreshToolbar();
    QPointer<ScannerViewController> guard(this);
    platform::Queue::main().after(0.1, [guard] {
        if (guard)
            guard->showHint();
    });
}

void ScannerViewController::showHint()
{
    if (toolbar_ && toolbar_->isVisible())
        pantry::Popup::show(this, toolbar_, localized::text(QStringLiteral("scanner.HelpTextBlocks")));
}

void ScannerViewController::removeSelectedRegion()
{
    session_.removeSelectedRegion();
}

void ScannerViewController::save()
{
    session_.handler = handler;
    QPointer<ScannerViewController> guard(this);
    session_.extract(std::make_shared<ScanProgressPopover>(this), [guard] {
        if (guard)
            guard->closeScreen();
    });
}

void ScannerViewController::cancel()
{
    closeScreen();
}

void ScannerViewController::closeScreen()
{
    // The screen closes with the sheet it was presented in; on its own, it closes itself.
    if (QWidget* own = window(); own && own != this)
        own->close();
    else
        QWidget::close();
}

void ScannerViewController::setZoomScale(double scale)
{
    zoom_ = std::clamp(scale, minimumZoom, maximumZoom);
    placeImageView();
}

void ScannerViewController::placeImageView()
{
    if (!scrollView_)
        return;
    // The page is as wide as the screen times the zoom; below 1 it stays centred side to side.
    const int width = qMax(1, qRound(scrollView_->viewport()->width() * zoom_));
    imageView_->resize(width, qMax(1, imageView_->heightForWidth(width)));
}

QSize ScannerViewController::sizeHint() const
{
    const QSize sources = scanOptionsView_ ? scanOptionsView_->sizeHint() : QSize();
    const int toolbar = toolbar_ ? toolbar_->height() : 0;
    return preferredSize.expandedTo(QSize(sources.width(), sources.height() + toolbar) * 2);
}

void ScannerViewController::resizeEvent(QResizeEvent* event)
{
    ViewControllerBase::resizeEvent(event);
    placeScanOptions();
    placeImageView();
}

void ScannerViewController::placeScanOptions()
{
    if (!scanOptionsView_)
        return;
    const QSize size = scanOptionsView_->sizeHint();
    scanOptionsView_->setGeometry(QRect(QPoint((width() - size.width()) / 2, (height() - size.height()) / 2), size));
}

void ScannerViewController::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.fillRect(rect(), scannerColor(pantry::Color::systemBackground()));
}

bool ScannerViewController::eventFilter(QObject* watched, QEvent* event)
{
    if (scrollView_ && watched == scrollView_->viewport() && event->type() == QEvent::Resize)
        placeImageView();
    // Control with the wheel zooms, as in picture viewers.
    if (event->type() == QEvent::Wheel) {
        auto* wheel = static_cast<QWheelEvent*>(event);
        if (wheel->modifiers() & Qt::ControlModifier) {
            const int steps = wheel->angleDelta().y();
            if (steps != 0)
                setZoomScale(steps > 0 ? zoom_ * 1.1 : zoom_ / 1.1);
            return true;
        }
    }
    return ViewControllerBase::eventFilter(watched, event);
}

void ScannerViewController::dragEnterEvent(QDragEnterEvent* event)
{
    const QMimeData* data = event->mimeData();
    bool files = false;
    for (const QUrl& url : data->urls())
        files = files || url.isLocalFile();
    if (files || platform::ImageSources::carriesImages(data))
        event->acceptProposedAction();
}

void ScannerViewController::dropEvent(QDropEvent* event)
{
    if (loadMimeData(event->mimeData()))
        event->acceptProposedAction();
}

} // namespace nimo
