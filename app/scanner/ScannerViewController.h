#pragma once

#include "app/scanner/ScannerSession.h"
#include "framework/ui/ViewController.h"

#include <QByteArray>
#include <QImage>
#include <QPointer>
#include <QStringList>
#include <atomic>
#include <memory>
#include <optional>

class QMimeData;
class QScrollArea;
class QWidget;

namespace pantry {
class BarButton;
class Button;
} // namespace pantry

namespace nimo {

class TextExtractorImageView;

// The scanner: it first offers where a page comes from (a document scanner, a camera, a
// picture, a file; a picture can also be pasted or dropped), then shows the page with its
// recognised text for the user to mark regions and give each a recipe field. Continue reads
// the regions into a scan for the handler and closes the screen; Cancel closes it without.
class ScannerViewController : public pantry::ViewControllerBase {
    Q_OBJECT
public:
    explicit ScannerViewController(QWidget* parent = nullptr);
    ~ScannerViewController() override;

    // Gets the scan once, before the screen closes.
    ScanExtraction::Handler handler;

    // The screen in the navigation controller it is presented in, with a bar as dark as itself.
    QWidget* wrappedForPresentation();

    ScannerSession& session() { return session_; }
    TextExtractorImageView* imageView() const { return imageView_; }
    // The source buttons, shown until the first page arrives.
    QWidget* scanOptionsView() const { return scanOptionsView_; }
    // Scan only once a scanner is found, Camera only with a camera.
    pantry::Button* scanButton() const { return scan_; }
    // Whether the search for scanners that the screen starts has ended.
    bool lookedForScanners() const { return lookedForScanners_; }
    pantry::Button* cameraButton() const { return camera_; }
    pantry::Button* photoLibraryButton() const { return library_; }
    pantry::Button* filesButton() const { return files_; }
    pantry::BarButton* cancelButton() const { return cancel_; }
    pantry::BarButton* continueButton() const { return continue_; }
    pantry::BarButton* categoryToolbarItem() const { return category_; }
    pantry::Button* deleteToolbarItem() const { return delete_; }
    // How far the page is zoomed: 0.5 to 2, 1 fits the page's width to the screen.
    double zoomScale() const { return zoom_; }
    void setZoomScale(double scale);

    // Shows a new page: its text is recognised and its regions start afresh.
    virtual void setImage(const pantry::Image& image);
    // A picture's or a PDF document's bytes; false, showing nothing, when they are neither.
    // A document's pages are drawn on a worker and shown when they are ready; one that cannot
    // be read leaves the page as it was.
    bool loadData(const QByteArray& data);
    // Whether a document's pages are being drawn for the screen.
    bool isDrawingPages() const { return drawingPages_; }
    // The first of the files that is a PDF document or a picture; false when none is.
    bool loadFiles(const QStringList& paths);
    // The pictures the mime data (the clipboard, a drop) carries; false when it carries none.
    bool loadMimeData(const QMimeData* data);
    // Pages from the scanner: stacked into one page.
    bool loadScan(const QList<QImage>& pages);
    void paste();
    void removeSelectedRegion();
    // Reads the regions behind the progress display; nothing while there is nothing to read.
    void save();
    void cancel();

protected:
    void viewDidLoad() override;
    bool prefersLargeTitle() const override { return false; }
    QSize sizeHint() const override;
    void resizeEvent(QResizeEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    pantry::Button* makeSourceButton(const QString& title, const QString& symbol,
                                     void (ScannerViewController::*action)());
    QWidget* makeToolbar();
    void addImagesFromScanner();
    void addImagesFromCamera();
    void addImagesFromLibrary();
    void addImagesFromFiles();
    void findScanners();
    void refreshToolbar();
    void placeImageView();
    void placeScanOptions();
    void showHint();
    void closeScreen();
    void drawElsewhere(const QByteArray& data);
    int newPageRequest();

    ScannerSession session_;
    TextExtractorImageView* imageView_ = nullptr;
    QScrollArea* scrollView_ = nullptr;
    QWidget* scanOptionsView_ = nullptr;
    QWidget* toolbar_ = nullptr;
    pantry::BarButton* cancel_ = nullptr;
    pantry::BarButton* continue_ = nullptr;
    pantry::BarButton* category_ = nullptr;
    pantry::Button* delete_ = nullptr;
    pantry::Button* scan_ = nullptr;
    pantry::Button* camera_ = nullptr;
    pantry::Button* library_ = nullptr;
    pantry::Button* files_ = nullptr;
    std::optional<QString> scannerName_;
    bool lookedForScanners_ = false;
    double zoom_ = 1;
    // The newest page asked for; a document drawn for an older request is not shown.
    std::shared_ptr<std::atomic<int>> pageRequest_ = std::make_shared<std::atomic<int>>(0);
    bool drawingPages_ = false;
};

} // namespace nimo
