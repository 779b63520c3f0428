#pragma once

#include "framework/ui/Button.h"
#include "framework/ui/Image.h"
#include "framework/ui/ScrollView.h"

#include <QPointer>
#include <QTimer>
#include <QUndoStack>
#include <atomic>
#include <functional>
#include <memory>
#include <optional>

class QMimeData;

namespace pantry {

class ActivityIndicator;
class ImageScan;
class ImagesView;
class PageControl;

// Told after every change the user makes to a strip's pictures.
class ImagesViewDelegate {
public:
    virtual ~ImagesViewDelegate() = default;
    virtual void imagesDidChange(ImagesView* strip) = 0;
};

// The row of recipe pictures at the head of the recipe screen. Viewing: the pictures side by
// side at the height of the current one filling the column, one page at a time, with page
// dots. Editing: 100-point thumbnails with delete badges, an add button with a menu of
// sources, drag to reorder, drops from other programs; each change is one undo step.
class ImagesViewBase : public HorizontalScrollView {
    Q_OBJECT
public:
    class ImageContainer;

    // One picture, drawn to fill its frame.
    class ImageView : public QWidget {
    public:
        ImageView(const Image& image, ImageContainer* container);
        ~ImageView() override;

        const Image& image() const { return image_; }
        QSize naturalSize() const { return naturalSize_; }
        size_t imageHash() const { return image_.dataHash(); }
        Button* deleteImageButton();
        void setParked(bool parked);
        bool isParked() const { return parked_; }
        void deleteFromStrip();
        // The placement inside a strip this view belongs to.
        ImagesViewBase* strip() const;
        // What a drag of this picture carries: its place in the strip, and its bytes under
        // the type they are.
        QMimeData* dragData() const;

        // Views parked for reuse by every strip of the process.
        static QList<QPointer<ImageView>>& reusePool();
        static ImageView* reusableView(const Image& image, ImageContainer* container);
        static void purgeReusePool();

        bool roundedCorners = false;
        double translateY = 0;
        double scale = 1;

    protected:
        void paintEvent(QPaintEvent* event) override;
        void mousePressEvent(QMouseEvent* event) override;
        void mouseMoveEvent(QMouseEvent* event) override;

    private:
        // Pixels only the decoder program reads are drawn off the window's thread, and the view
        // paints them when they come; drawnElsewhere_ is the size last asked for.
        void drawElsewhere(const QSize& pixels);
        void setScaled(const QImage& fill, const QSize& pixels);
        Image image_;
        QSize naturalSize_;
        QPointer<Button> badge_;
        // The picture drawn for the view's size in pixels, scaledFor_; fewer pixels than that
        // when the size holds more than a picture may have.
        QPixmap scaled_;
        QSize scaledFor_;
        QSize drawnElsewhere_;
        QPoint pressPosition_;
        bool parked_ = false;
    };

    // The pictures' row; clips them.
    class ImageContainer : public QWidget {
    public:
        explicit ImageContainer(ImagesViewBase* strip, QWidget* parent);
        bool isEditing = false;
        QList<Image> images;
        QList<ImageView*> imageViews;
        std::optional<int> dropIndex;
        std::optional<double> draggingLocationX;
        ImageView* currentImageView() const;
        void reloadImageViews();
        void layoutImageViews();
        ImagesViewBase* strip() const { return strip_; }
        double height_ = 0;

    private:
        ImagesViewBase* strip_;
    };

    class AddImagesButton : public Button {
    public:
        explicit AddImagesButton(QWidget* parent);

    protected:
        void paintBackground(QPainter& painter) override;
    };

    explicit ImagesViewBase(QWidget* parent = nullptr);
    ~ImagesViewBase() override;

    ImagesViewDelegate* imagesDelegate = nullptr;
    // Where user changes go as undo steps; none makes them plain changes.
    void setUndoStack(QUndoStack* stack) { undoStack_ = stack; }
    QUndoStack* undoStack() const { return undoStack_; }

    QList<Image> images() const;
    void setImages(const QList<Image>& images);
    // With reset, the views parked for reuse by every strip are dropped too.
    void setImages(const QList<Image>& images, bool reset);
    bool isEditing() const;
    virtual void setEditing(bool editing);

    // Adds pictures not shown yet (equal bytes count as shown), at the drop position when a
    // drag is over the strip, else at the end.
    void append(const QList<Image>& images, bool undoable);
    void insert(const QList<Image>& images, int index);
    // Out-of-range indices change nothing.
    void deleteImage(int index);
    // The pictures of the list that are new to the strip and to each other.
    QList<Image> newImages(const QList<Image>& images) const;

    void beginDragging(ImageView* view, double x);
    void endDragging();
    std::optional<double> draggingLocationX() const;
    void setDraggingLocationX(std::optional<double> x);
    ImageView* draggedImageView() const { return dragged_; }
    QList<Image> rollbackImages;
    void rollbackDragging();

    void snapToIndex(int index);
    QList<QWidget*> snappingViews() const override;
    void snapTo(QWidget* view) override;
    void updateStretch(double offset);
    void updatePageControl();
    PageControl* pageControl();
    AddImagesButton* addImagesButton();
    ImageContainer* container() const { return container_; }
    QWidget* document() const { return document_; }

    virtual void updateUserInteraction() { }
    virtual void enableImageDropping() { }
    virtual void disableImageDropping() { }
    virtual void addImages() { }
    virtual void addImagesFromCamera() { }
    virtual void addImagesFromScanner() { }
    virtual void addImagesFromFiles() { }
    virtual void addImagesFromPasteboard() { }
    virtual QMenu* addImagesMenu();

    // Recomputes the strip's geometry from its pictures and mode.
    void layout();
    // The width a viewed picture fills: the strip's own, inside a recipe's column; none
    // outside one.
    int shownWidth() const;

protected:
    void resizeEvent(QResizeEvent* event) override;
    void boundsDidChange() override;
    void showEvent(QShowEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void tellDelegate();
    void registerUndo(const QList<Image>& before, const QString& actionName);
    void restore(const QList<Image>& images);

    QWidget* document_;
    ImageContainer* container_;
    QPointer<AddImagesButton> addButton_;
    QPointer<PageControl> pageControl_;
    QPointer<ImageView> dragged_;
    QPointer<QUndoStack> undoStack_;
    bool droppingEnabled_ = false;
    double stretchOffset_ = 0;

    friend class ImageContainer;
};

// Something that scans pages with a document scanner; the scanner installs one where scanning
// is installed, and the strip offers Scan only then.
class DocumentScanning {
public:
    virtual ~DocumentScanning() = default;
    // Scans pages and hands their pictures back on the main queue; an empty list when cancelled.
    // The scanner stops as soon as `cancelled` is set, and `done` still comes.
    virtual void scan(QWidget* over, std::shared_ptr<const std::atomic<bool>> cancelled,
                      std::function<void(QList<Image>)> done) = 0;

    static DocumentScanning* provider();
    static void setProvider(std::shared_ptr<DocumentScanning> provider);
};

// The strip screens create: the base with its sources (camera, document scanner, picture
// folder, files, clipboard) and drag and drop.
class ImagesView : public ImagesViewBase {
    Q_OBJECT
public:
    explicit ImagesView(QWidget* parent = nullptr);

    void setEditing(bool editing) override;
    void snapTo(QWidget* view) override;
    // Touches go through a strip that cannot page and is not being edited.
    void updateUserInteraction() override;

    void enableImageDropping() override;
    void disableImageDropping() override;
    void addImages() override;
    void addImagesFromCamera() override;
    void addImagesFromScanner() override;
    void addImagesFromFiles() override;
    void addImagesFromPasteboard() override;
    QMenu* addImagesMenu() override;

    // Pictures carried by dragged or pasted data, decoded within the size caps.
    static QList<Image> imagesIn(const QMimeData* data);
    // Adds encoded pictures as one undo step; PDF documents, and pictures only the decoder
    // program reads, are read off the main thread and join the end of the strip when they come,
    // or the user is told that a document could not be read.
    void addEncoded(const QList<QByteArray>& encoded);
    // Whether pictures or documents are still being read (the strip shows a spinner meanwhile).
    bool isReadingDocuments() const;
    // The scan under way for this edit, presented over the window; none when there is none.
    ImageScan* scan() const;
    static bool hasImages(const QMimeData* data);
    bool autoscrolls() const { return autoscrolls_; }
    // One tick of edge scrolling for a drag at x (in the strip's parent).
    void autoscroll(double x);

protected:
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dragLeaveEvent(QDragLeaveEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    void stopTimer();
    // What a read off the main thread brings: the pictures, and whether a document gave none.
    struct Read {
        QList<Image> images;
        bool documentUnread = false;
    };
    void readElsewhere(std::function<Read()> read);
    void updateReadingIndicator();
    QTimer timer_;
    QPointer<ActivityIndicator> readingIndicator_;
    QPointer<ImageScan> scan_;
    int documentsBeingRead_ = 0;
    bool autoscrolls_ = false;
    double lastDragX_ = 0;
};

} // namespace pantry
