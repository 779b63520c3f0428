/*
 * Shows recipe pictures in a row that scrolls sideways, and lets the user add, delete, reorder and
 * undo while editing. A new list goes through setImages, which parks the old views in a shared
 * pool, takes back those with the same content and lays out the row from ImagesLayout's numbers. A
 * user's change notes the old list, sets the new one, tells the delegate and then registers an
 * undo step, in that order. Bytes from files, the clipboard or a drop are decoded at once or on
 * the reading pool, whose results come back to the main thread before they touch the strip.
 */
#include "framework/ui/ImagesView.h"

#include "framework/ui/ActivityIndicator.h"
#include "framework/ui/Alert.h"
#include "framework/ui/Controls.h"
#include "framework/ui/ImageScan.h"
#include "framework/ui/ImagesLayout.h"
#include "framework/ui/Localized.h"
#include "framework/ui/View.h"
#include "platform/dispatch/Queue.h"
#include "platform/dispatch/ReadingPool.h"
#include "platform/log/Categories.h"
#include "platform/ui/ImageSources.h"
#include "platform/ui/Mirror.h"
#include "platform/ui/Symbols.h"

#include <QApplication>
#include <QClipboard>
#include <QDrag>
#include <QDragEnterEvent>
#include <QFutureWatcher>
#include <QMimeData>
#include <QMimeDatabase>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScrollBar>
#include <QtConcurrent>

namespace pantry {

namespace {

constexpr int editingLeftInset = 16;
// A dragged picture shows 64 pixels high, lower when it is more than four times as wide.
constexpr QSize dragPictureBox(4 * 64, 64);
const QString stripDragType = QStringLiteral("application/x-nimo-strip-image");

// One user change of the strip's pictures: undo puts back the pictures before it, redo
// the ones after it.
class RestoreImages : public QUndoCommand {
public:
    // Both lists are kept whole, so a step does not depend on indexes that later changes would
    // shift. Copies of an Image share one picture, so the lists do not duplicate pixels.
    RestoreImages(ImagesViewBase* strip, QList<Image> before, QList<Image> after, const QString& name,
                  std::function<void(const QList<Image>&)> restore)
        : QUndoCommand(name),
          strip_(strip),
          before_(std::move(before)),
          after_(std::move(after)),
          restore_(std::move(restore))
    {
    }
    void undo() override
    {
        if (strip_)
            restore_(before_);
    }
    void redo() override
    {
        // The change is already on screen when the step is registered.
        if (first_) {
            first_ = false;
            return;
        }
        if (strip_)
            restore_(after_);
    }

private:
    // The undo stack can outlive the strip; the pointer is then null and the step does nothing.
    QPointer<ImagesViewBase> strip_;
    QList<Image> before_, after_;
    std::function<void(const QList<Image>&)> restore_;
    // QUndoStack calls redo as soon as a command is pushed. That first call is swallowed, and
    // later ones put after_ back.
    bool first_ = true;
};

} // namespace

// The image view.

ImagesViewBase::ImageView::ImageView(const Image& image, ImageContainer* container) : QWidget(container), image_(image)
{
    // Kept because each layout pass asks for it; the header of the bytes gives it without decoding
    // the pixels.
    naturalSize_ = image.naturalSize();
    setAttribute(Qt::WA_OpaquePaintEvent, false);
    setCursor(Qt::ArrowCursor);
}

ImagesViewBase::ImageView::~ImageView()
{
    // The badge is a child of the strip's document rather than of this view, so Qt does not delete
    // it along with the view.
    if (badge_)
        badge_->deleteLater();
}

ImagesViewBase* ImagesViewBase::ImageView::strip() const
{
    // The cast is unchecked. It holds because the constructor takes an ImageContainer as parent,
    // so a view must not be moved under another kind of widget.
    auto* container = static_cast<ImageContainer*>(parentWidget());
    return container ? container->strip() : nullptr;
}

// Makes the badge on first use. It hangs over the picture's corner, and as a child of this view it
// would be cut off at the view's edge, so the document is its parent.
Button* ImagesViewBase::ImageView::deleteImageButton()
{
    if (!badge_) {
        ImagesViewBase* owner = strip();
        badge_ = new Button(owner ? owner->document() : parentWidget());
        badge_->setImageName(QStringLiteral("minus.circle.fill"));
        badge_->setPreferredSymbolConfiguration({19, FontWeight::heavy, SymbolConfiguration::Scale::large});
        badge_->setTitleColor(Button::State::normal, Color::applicationTint());
        badge_->setFixedSize(30, 30);
        badge_->setToolTip(localized::text(QStringLiteral("image.DeleteImage")));
        QObject::connect(badge_, &QAbstractButton::clicked, this, [this] { deleteFromStrip(); });
        badge_->hide();
    }
    return badge_;
}

// The badge is no child of the view and has to be hidden separately. Unparking leaves it hidden
// until layoutImageViews decides whether it shows.
void ImagesViewBase::ImageView::setParked(bool parked)
{
    parked_ = parked;
    setVisible(!parked);
    if (badge_ && parked)
        badge_->hide();
}

void ImagesViewBase::ImageView::deleteFromStrip()
{
    ImagesViewBase* owner = strip();
    if (!owner)
        return;
    // The index is looked up at the click, since earlier changes may have moved the view. A view
    // that is no longer in the row gives -1 and deletes nothing.
    const qsizetype index = owner->container()->imageViews.indexOf(this);
    if (index >= 0)
        owner->deleteImage(int(index));
}

// One pool serves the strips of the whole process. Its entries are guarded pointers because a
// container that is destroyed takes its views with it, parked ones included.
QList<QPointer<ImagesViewBase::ImageView>>& ImagesViewBase::ImageView::reusePool()
{
    static QList<QPointer<ImageView>> pool;
    return pool;
}

// Finds a parked view of this container that shows the same content, which spares decoding because
// the view still has its scaled pixmap. The view leaves the pool when it is handed out, so two
// equal pictures in a row get two views.
ImagesViewBase::ImageView* ImagesViewBase::ImageView::reusableView(const Image& image, ImageContainer* container)
{
    auto& pool = reusePool();
    for (qsizetype i = 0; i < pool.size(); ++i) {
        ImageView* view = pool[i];
        if (view && view->parentWidget() == container && view->image_.hasSameContent(image)) {
            pool.removeAt(i);
            view->setParked(false);
            return view;
        }
    }
    return new ImageView(image, container);
}

// Deletes the parked views of every strip, not just those of the caller. Deletion waits for the
// event loop, since a parked view may still be handling an event.
void ImagesViewBase::ImageView::purgeReusePool()
{
    for (const QPointer<ImageView>& view : reusePool()) {
        if (view)
            view->deleteLater();
    }
    reusePool().clear();
}

void ImagesViewBase::ImageView::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    const QSize pixels = size() * devicePixelRatioF();
    // The pixmap is kept for one size in device pixels, so a resize or a move to a screen of
    // another pixel ratio renews it. Until a new one arrives from the reading pool, the old one is
    // drawn stretched to the view.
    if (scaled_.isNull() || scaledFor_ != pixels) {
        // Decoded at the shown size: a camera's picture decoded whole and then scaled down
        // cost more than the rest of the recipe screen's first frame.
        if (image_.drawsHere())
            setScaled(image_.bitmap(pixels), pixels);
        else
            drawElsewhere(pixels);
    }
    if (scaled_.isNull())
        return;
    if (roundedCorners) {
        QPainterPath clip;
        clip.addRoundedRect(QRectF(rect()), 5, 5);
        painter.setClipPath(clip);
    }
    if (translateY != 0 || scale != 1) {
        // Grow about the strip's bottom edge, or move down with the column.
        const double bottom = height();
        // A point goes through these calls from the last to the first. In a view 200 high at scale
        // 1.25 the top edge lands at 200 - 250 = -50, while the bottom edge stays at 200.
        painter.translate(width() / 2.0, bottom);
        painter.scale(scale, scale);
        painter.translate(-width() / 2.0, -bottom + translateY);
    }
    painter.drawPixmap(rect(), scaled_);
}

void ImagesViewBase::ImageView::setScaled(const QImage& fill, const QSize& pixels)
{
    // A failed decode leaves the earlier pixmap and its size alone, so whatever was shown stays on
    // screen.
    if (fill.isNull())
        return;
    scaled_ = QPixmap::fromImage(fill);
    scaled_.setDevicePixelRatio(devicePixelRatioF());
    scaledFor_ = pixels;
}

void ImagesViewBase::ImageView::drawElsewhere(const QSize& pixels)
{
    // Asked once a size: a picture the decoder cannot draw is not asked again at every paint.
    if (drawnElsewhere_ == pixels)
        return;
    drawnElsewhere_ = pixels;
    QPointer<ImageView> guard(this);
    // The worker gets its own copy of the Image and does not touch the view; the guard is looked
    // into on the main queue, where widgets live.
    platform::readingPool().start([guard, image = image_, pixels] {
        const QImage fill = image.bitmap(pixels);
        platform::Queue::main().async([guard, fill, pixels] {
            // An answer for a size the view has since left is dropped: asked for 200 and then 300
            // pixels, it takes the 300 one, whichever arrives first. After a null answer
            // drawnElsewhere_ keeps its value, which stops the next paint from asking again.
            if (!guard || guard->drawnElsewhere_ != pixels || fill.isNull())
                return;
            guard->setScaled(fill, pixels);
            guard->update();
        });
    });
}

void ImagesViewBase::ImageView::mousePressEvent(QMouseEvent* event)
{
    pressPosition_ = event->position().toPoint();
    ImagesViewBase* owner = strip();
    // Accepting the press makes this view receive the moves that can start a drag. When it is
    // ignored, Qt passes the press on to the parent widgets.
    if (owner && owner->isEditing())
        event->accept();
    else
        event->ignore();
}

// Carries a format of the strip's own, by which dragEnterEvent knows a strip picture even if it
// has no bytes to offer.
QMimeData* ImagesViewBase::ImageView::dragData() const
{
    auto* data = new QMimeData;
    data->setData(stripDragType, QByteArray::number(quintptr(this)));
    const auto bytes = image_.originalData();
    const QMimeType type = bytes ? QMimeDatabase().mimeTypeForData(*bytes) : QMimeType();
    // Other programs get the original bytes under their own type, once the picture has been
    // painted. The bytes of a PDF are of type application/pdf, so they fail the prefix test and
    // are not offered.
    if (bytes && !scaled_.isNull() && type.name().startsWith(u"image/"))
        data->setData(type.name(), *bytes);
    return data;
}

void ImagesViewBase::ImageView::mouseMoveEvent(QMouseEvent* event)
{
    ImagesViewBase* owner = strip();
    // The distance is the sum of both directions: 3 across and 4 down count as 7. Shorter moves
    // are ignored, so that a slightly shaky click does not start a drag.
    if (!owner || !owner->isEditing() || !(event->buttons() & Qt::LeftButton) ||
        (event->position().toPoint() - pressPosition_).manhattanLength() < QApplication::startDragDistance()) {
        event->ignore();
        return;
    }
    auto* drag = new QDrag(this);
    drag->setMimeData(dragData());
    drag->setPixmap(QPixmap::fromImage(Bitmap::fitting(scaled_.toImage(), dragPictureBox)));
    // Measured before beginDragging, which takes the picture out and lays the row out again.
    const double x = mapTo(owner->container(), QPoint(0, 0)).x();
    QPointer<ImagesViewBase> guard(owner);
    QPointer<ImageView> self(this);
    owner->beginDragging(this, x);
    // This call returns when the drag is over, and events are handled meanwhile, among them the
    // strip's own drop. The strip and this view may be gone by then, so both are reached through
    // guards.
    drag->exec(Qt::CopyAction | Qt::MoveAction, Qt::MoveAction);
    // A drop on the strip has already gone through endDragging, which clears the dragged view. If
    // one is still set, the drag was cancelled or ended elsewhere, and the picture returns to its
    // old place.
    if (guard && guard->draggedImageView())
        guard->rollbackDragging();
    if (self)
        self->show();
}

// The container.

ImagesViewBase::ImageContainer::ImageContainer(ImagesViewBase* strip, QWidget* parent) : QWidget(parent), strip_(strip)
{
}

// The cast relies on snappingViews, which offers nothing but ImageViews as pages.
ImagesViewBase::ImageView* ImagesViewBase::ImageContainer::currentImageView() const
{
    QWidget* page = strip_->currentPage();
    return page ? static_cast<ImageView*>(page) : nullptr;
}

// Parks every view first and then claims views for the new list, so a picture that merely changed
// its place keeps its view. Views that nobody claims stay hidden in the pool until it is purged.
void ImagesViewBase::ImageContainer::reloadImageViews()
{
    for (ImageView* view : imageViews) {
        view->setParked(true);
        ImageView::reusePool().append(view);
    }
    imageViews.clear();
    for (const Image& image : images) {
        ImageView* view = ImageView::reusableView(image, this);
        view->deleteImageButton();
        imageViews.append(view);
    }
    layoutImageViews();
}

// Runs one ImagesLayout pass and applies it to the views, badges, add button, container and
// document. It has to run after a change of the pictures, the mode, the drag location or the
// available width, because nothing else places these widgets.
void ImagesViewBase::ImageContainer::layoutImageViews()
{
    ImagesLayout::Input input;
    input.editing = isEditing;
    input.columnWidth = strip_->shownWidth();
    // The height while viewing follows the current picture. Editing has a fixed height, so no
    // current picture is looked for.
    const ImageView* current = isEditing ? nullptr : currentImageView();
    for (ImageView* view : imageViews) {
        input.naturalSizes.append(view->naturalSize());
        if (view == current)
            input.current = int(input.naturalSizes.size() - 1);
    }
    // The row is reckoned from its leading edge, the right one in a right-to-left layout.
    const bool reversed = strip_->isRightToLeft();
    // In a right-to-left row 500 wide, a drag at 120 from the left is 380 from the leading edge.
    if (draggingLocationX)
        input.draggingLocationX = reversed ? this->width() - *draggingLocationX : *draggingLocationX;
    if (strip_->dragged_)
        input.draggedWidth = strip_->dragged_->width();
    const ImagesLayout::Output out = ImagesLayout::layout(input);
    dropIndex = out.dropIndex;
    height_ = out.height;
    // Taken before the container is resized below, since keeping the leading edge in place needs
    // the old geometry.
    const QRect keep = geometry();
    const int width = qRound(out.containerWidth);
    const platform::Mirror mirror(strip_, QRect(0, 0, qMax(width, 1), 1));
    for (int i = 0; i < imageViews.size(); ++i) {
        ImageView* view = imageViews[i];
        view->setGeometry(
            mirror(QRect(qRound(out.x[i]), 0, qMax(1, qRound(out.widths[i])), qRound(out.height))));
        view->roundedCorners = isEditing;
        // The dragged picture stays hidden here, because beginDragging has taken its view out of
        // imageViews.
        view->show();
        view->raise();
        Button* badge = view->deleteImageButton();
        badge->setVisible(isEditing && !view->isHidden());
        const QPoint corner = view->mapTo(strip_->document(), QPoint(reversed ? view->width() : 0, 0));
        // The badge is 30 pixels a side, so it starts 1 + 15 = 16 pixels above and beside the
        // picture's corner. That is exactly the room editingTopInset and editingLeftInset leave; a
        // larger badge needs larger insets.
        badge->move(corner.x() - 1 - badge->width() / 2, corner.y() - 1 - badge->height() / 2);
        badge->raise();
        view->update();
    }
    // While editing, the container is at least as high as the add button, which is its child and
    // would otherwise be cut off.
    resize(qMax(width, 1), qMax(qRound(out.height), isEditing ? int(ImagesLayout::addButtonSide) : 0));
    // While editing the row starts a little in, so the first delete badge is not cut off. A row
    // being dragged over keeps its leading edge where it was.
    const int left = isEditing ? editingLeftInset : 0;
    // Right to left, the right edge is what stays: a container from 0 to 500 that grows to 560
    // moves to 499 + 1 - 560 = -60.
    const int kept = reversed ? keep.right() + 1 - this->width() : keep.x();
    move(draggingLocationX ? kept : (reversed ? 0 : left), qRound(out.topInset));
    if (strip_->addButton_) {
        // ImagesLayout ends an editing row with 100 for the button and a gap of 20. The button
        // therefore starts 120 before the row's end; these numbers must change together with
        // addButtonSide and editingGap.
        strip_->addButton_->setGeometry(mirror(QRect(width - 20 - 100, 0, 100, 100)));
        strip_->addButton_->setVisible(isEditing);
        strip_->addButton_->setEnabled(isEditing);
        strip_->addButton_->raise();
    }
    const int documentHeight = qRound(out.topInset + qMax(out.height, 0.0));
    strip_->document_->resize(qMax(width + left, 1), documentHeight);
    // A new height can bring a resizeEvent, which runs this layout again. The height is derived
    // from the width and the pictures, not from the strip's own height, so the second run asks for
    // the same one and the loop ends.
    strip_->setFixedHeight(documentHeight);
    strip_->updatePageControl();
}

// The add button.

ImagesViewBase::AddImagesButton::AddImagesButton(QWidget* parent) : Button(parent)
{
    setImageName(QStringLiteral("plus.circle"));
    setPreferredSymbolConfiguration({32, FontWeight::semibold, SymbolConfiguration::Scale::medium});
    setContentTintColor(Color::quaternaryText());
    setToolTip(localized::text(QStringLiteral(".AddFrom")) + localized::text(QStringLiteral("...")));
}

void ImagesViewBase::AddImagesButton::paintBackground(QPainter& painter)
{
    const QColor fill = (isDown() ? Color::quinaryText() : Color::senaryText()).resolved(this);
    // The half-pixel inset puts the one-pixel outline on pixel centres and keeps it inside the
    // widget.
    painter.setPen(QPen(fill, 1));
    painter.setBrush(fill);
    painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 5, 5);
}

// The strip.

ImagesViewBase::ImagesViewBase(QWidget* parent) : HorizontalScrollView(parent), document_(new QWidget)
{
    // The container comes first: the add button becomes its child, and layout() works on it.
    container_ = new ImageContainer(this, document_);
    installDocumentView(document_);
    setAttribute(Qt::WA_TranslucentBackground);
    viewport()->setAutoFillBackground(false);
    document_->setAutoFillBackground(false);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    addImagesButton();
    layout();
}

ImagesViewBase::~ImagesViewBase()
{
    // The parked views go with the container. Their entries leave the shared pool here, together
    // with those whose view is already gone, so the pool does not fill up with dead pointers.
    auto& pool = ImageView::reusePool();
    pool.removeIf([this](const QPointer<ImageView>& view) { return !view || view->parentWidget() == container_; });
}

ImagesViewBase::AddImagesButton* ImagesViewBase::addImagesButton()
{
    if (!addButton_) {
        addButton_ = new AddImagesButton(container_);
        addButton_->hide();
        addButton_->setEnabled(false);
        QPointer<ImagesViewBase> guard(this);
        // The button may ask for a menu through a strip that is gone; it then gets an empty menu,
        // as the handler has to return one.
        registerMenuHandler(addButton_, [guard](Button*) { return guard ? guard->addImagesMenu() : new QMenu; });
    }
    return addButton_;
}

PageControl* ImagesViewBase::pageControl()
{
    // The dots belong to the strip and not to the document, so they stay in place while the row
    // scrolls.
    if (!pageControl_)
        pageControl_ = new PageControl(this);
    return pageControl_;
}

QList<Image> ImagesViewBase::images() const
{
    return container_->images;
}

void ImagesViewBase::setImages(const QList<Image>& images)
{
    container_->images = images;
    // beginDragging sets a shortened list in the middle of a drag, and the gap under the pointer
    // has to survive that. Without a dragged strip picture, a leftover location would open a gap
    // in the new row.
    if (!dragged_)
        container_->draggingLocationX.reset();
    container_->reloadImageViews();
    // Forgets the snapped view, which the reload may have parked, and lays out the row.
    snapTo(nullptr);
    updateUserInteraction();
}

void ImagesViewBase::setImages(const QList<Image>& images, bool reset)
{
    // The new list goes in before the purge, so views it can reuse have already left the pool and
    // are not deleted.
    setImages(images);
    if (reset)
        ImageView::purgeReusePool();
}

bool ImagesViewBase::isEditing() const
{
    return container_->isEditing;
}

void ImagesViewBase::setEditing(bool editing)
{
    container_->isEditing = editing;
    container_->reloadImageViews();
    // Dropping is switched when the mode really changes; a repeated call with the same value just
    // reloads the views.
    if (droppingEnabled_ != editing) {
        droppingEnabled_ = editing;
        if (editing)
            enableImageDropping();
        else
            disableImageDropping();
    }
    addImagesButton()->setEnabled(editing);
    addImagesButton()->setVisible(editing);
    if (!editing) {
        QPointer<ImageContainer> guard(container_);
        // Lays out once more when the main queue gets to it, after the current call has finished.
        // The container may be gone by then, hence the guard.
        platform::Queue::main().async([guard] {
            if (guard)
                guard->layoutImageViews();
        });
    }
}

// Leaves out pictures the strip already shows and repeats within the batch, keeping the order of
// the rest: A, B, A added to a strip that holds B gives just A.
QList<Image> ImagesViewBase::newImages(const QList<Image>& images) const
{
    QList<Image> kept;
    for (const Image& image : images) {
        const auto shown = [&image](const Image& other) { return image.hasSameContent(other); };
        if (std::any_of(container_->images.begin(), container_->images.end(), shown) ||
            std::any_of(kept.begin(), kept.end(), shown))
            continue;
        kept.append(image);
    }
    return kept;
}

namespace {
QList<Image> upright(const QList<Image>& images)
{
    // Decoding bakes the orientation in, so every picture is upright already.
    return images;
}
} // namespace

void ImagesViewBase::append(const QList<Image>& images, bool undoable)
{
    const QList<Image> kept = newImages(upright(images));
    // With a drop gap open, the pictures go into the gap. This way registers an undo step whatever
    // undoable says, because insert does so itself.
    if (container_->dropIndex) {
        insert(kept, *container_->dropIndex);
        return;
    }
    if (kept.isEmpty()) {
        // Nothing is added, but a drag location still has to be cleared so that its gap closes.
        setDraggingLocationX(std::nullopt);
        return;
    }
    // Copied before setImages replaces the list. registerUndo reads the container's list as the
    // state after the change, so it must follow setImages.
    const QList<Image> before = container_->images;
    setImages(before + kept);
    tellDelegate();
    if (undoable)
        registerUndo(before, localized::text(kept.size() == 1 ? QStringLiteral("image.AddImage")
                                                              : QStringLiteral("image.AddImages")));
}

void ImagesViewBase::insert(const QList<Image>& images, int index)
{
    const QList<Image> kept = newImages(upright(images));
    if (kept.isEmpty()) {
        setDraggingLocationX(std::nullopt);
        return;
    }
    // An index equal to the count is allowed and adds at the end; one beyond it is logged and the
    // pictures are dropped.
    if (index < 0 || index > container_->images.size()) {
        qCWarning(lcUi) << "pictures inserted at" << index << "of" << container_->images.size() << "ignored";
        setDraggingLocationX(std::nullopt);
        return;
    }
    const QList<Image> before = container_->images;
    QList<Image> after = before;
    // Counting up keeps the batch in order: two pictures inserted at 2 land at 2 and 3.
    for (int i = 0; i < kept.size(); ++i)
        after.insert(index + i, kept[i]);
    // Cleared before setImages, whose layout would otherwise open the gap again beside the new
    // pictures.
    container_->draggingLocationX.reset();
    setImages(after);
    tellDelegate();
    registerUndo(before, localized::text(kept.size() == 1 ? QStringLiteral("image.AddImage")
                                                          : QStringLiteral("image.AddImages")));
}

void ImagesViewBase::deleteImage(int index)
{
    if (index < 0 || index >= container_->images.size()) {
        qCWarning(lcUi) << "picture" << index << "of" << container_->images.size() << "cannot be deleted";
        return;
    }
    const QList<Image> before = container_->images;
    QList<Image> after = before;
    after.removeAt(index);
    setImages(after);
    tellDelegate();
    registerUndo(before, localized::text(QStringLiteral("image.DeleteImage")));
}

void ImagesViewBase::beginDragging(ImageView* view, double x)
{
    // Set before the layouts below: the gap takes the width of the dragged view, and setImages
    // keeps the drag location as long as a view is dragged.
    dragged_ = view;
    setDraggingLocationX(x);
    const qsizetype index = container_->imageViews.indexOf(view);
    if (index < 0)
        return;
    // The full list is kept because the row now loses the dragged picture. endDragging builds the
    // new order from it, and rollbackDragging puts it back.
    rollbackImages = container_->images;
    QList<Image> without = container_->images;
    without.removeAt(index);
    setImages(without);
    view->hide();
}

void ImagesViewBase::endDragging()
{
    if (!dragged_)
        return;
    const Image image = dragged_->image();
    dragged_ = nullptr;
    // The drop index counts places in the row without the dragged picture, and has to be read
    // before the layouts below clear it. With A, B, C and A dragged, the row is B, C, and index 1
    // gives B, A, C. Without a gap the picture goes last.
    const int target = container_->dropIndex.value_or(int(container_->imageViews.size()));
    const QList<Image> restored = rollbackImages;
    QList<Image> order = restored;
    for (qsizetype i = 0; i < order.size(); ++i) {
        if (order[i].isIdentical(image)) {
            order.removeAt(i);
            break;
        }
    }
    order.insert(qBound(0, target, int(order.size())), image);
    container_->draggingLocationX.reset();
    // A picture dropped back in its old place gives the same order, so the delegate hears nothing
    // and no undo step appears.
    const bool changed = !std::equal(order.begin(), order.end(), restored.begin(), restored.end(),
                                     [](const Image& a, const Image& b) { return a.isIdentical(b); });
    setImages(order);
    if (changed) {
        tellDelegate();
        registerUndo(restored, localized::text(QStringLiteral("image.MoveImage")));
    }
}

// Restores the list from before the drag. beginDragging did not tell the delegate of the shortened
// row, so there is nothing to take back there.
void ImagesViewBase::rollbackDragging()
{
    dragged_ = nullptr;
    container_->draggingLocationX.reset();
    setImages(rollbackImages);
}

std::optional<double> ImagesViewBase::draggingLocationX() const
{
    return container_->draggingLocationX;
}

void ImagesViewBase::setDraggingLocationX(std::optional<double> x)
{
    container_->draggingLocationX = x;
    container_->layoutImageViews();
}

void ImagesViewBase::snapToIndex(int index)
{
    const QList<QWidget*> pages = snappingViews();
    if (index >= 0 && index < pages.size())
        snapTo(pages[index]);
}

// There are no pages while editing, so snapToIndex does nothing then and currentImageView finds no
// page.
QList<QWidget*> ImagesViewBase::snappingViews() const
{
    QList<QWidget*> pages;
    if (container_->isEditing)
        return pages;
    for (ImageView* view : container_->imageViews)
        pages.append(view);
    return pages;
}

void ImagesViewBase::snapTo(QWidget* view)
{
    snappedView_ = view;
    // The strip's height, and with it the width of each picture, depends on the current page. The
    // row is laid out for the new page first, or the offset would be reckoned from the old widths.
    container_->layoutImageViews();
    if (view)
        setContentOffset(snapOffset(leadingX(view), document_->width(), viewport()->width()));
    container_->layoutImageViews();
}

// Stretching changes how the pictures are painted, not their geometry, so following the column's
// scrolling needs no layout.
void ImagesViewBase::updateStretch(double offset)
{
    stretchOffset_ = offset;
    const ImagesLayout::Stretch stretch = ImagesLayout::stretch(offset, height(), isEditing());
    for (ImageView* view : container_->imageViews) {
        view->translateY = stretch.translateY;
        view->scale = stretch.scale;
        view->update();
    }
}

void ImagesViewBase::updatePageControl()
{
    PageControl* dots = pageControl();
    dots->setNumberOfPages(int(container_->images.size()));
    const QList<QWidget*> pages = snappingViews();
    // indexOf gives -1 when there is no current page or the strip is being edited; the dots then
    // stand at the first page.
    dots->setCurrentPage(qMax(0, int(pages.indexOf(currentPage()))));
    const int y = document_->height() - dots->height() - 8;
    const int x = width() / 2 - dots->width() / 2;
    dots->move(x, y);
    dots->setVisible(!isEditing() && container_->images.size() >= 2);
    dots->raise();
}

QMenu* ImagesViewBase::addImagesMenu()
{
    return new QMenu(this);
}

void ImagesViewBase::layout()
{
    container_->layoutImageViews();
}

// Outside a column the width is 0, which makes the viewing height 0 too. The strip stays flat
// until it is placed in a column and laid out again.
int ImagesViewBase::shownWidth() const
{
    // The section around the strip may keep it in from the column's edges: a picture as wide
    // as the column would lose its sides.
    return enclosingColumnStackView(this) ? viewport()->width() : 0;
}

void ImagesViewBase::resizeEvent(QResizeEvent* event)
{
    HorizontalScrollView::resizeEvent(event);
    container_->layoutImageViews();
}

void ImagesViewBase::boundsDidChange()
{
    snapTo(currentPage());
    updatePageControl();
}

void ImagesViewBase::showEvent(QShowEvent* event)
{
    HorizontalScrollView::showEvent(event);
    container_->layoutImageViews();
}

void ImagesViewBase::changeEvent(QEvent* event)
{
    HorizontalScrollView::changeEvent(event);
    // A new parent can put the strip into a column or take it out of one, which changes
    // shownWidth.
    if (event->type() == QEvent::ParentChange)
        container_->layoutImageViews();
}

void ImagesViewBase::tellDelegate()
{
    // The delegate takes an ImagesView, so a strip of the base class alone reports nothing.
    if (imagesDelegate) {
        if (auto* strip = qobject_cast<ImagesView*>(this))
            imagesDelegate->imagesDidChange(strip);
    }
}

// Without an undo stack the change stands but cannot be undone, and the focus stays where it is.
void ImagesViewBase::registerUndo(const QList<Image>& before, const QString& actionName)
{
    if (!undoStack_)
        return;
    QPointer<ImagesViewBase> guard(this);
    undoStack_->push(
        new RestoreImages(this, before, container_->images, actionName, [guard](const QList<Image>& images) {
            if (guard)
                guard->restore(images);
        }));
    // The keys that take the step back reach the strip's screen, not a text typed into before.
    setFocus(Qt::OtherFocusReason);
}

// Undo and redo come through here. It registers no step of its own, since the stack already holds
// the one being undone or redone.
void ImagesViewBase::restore(const QList<Image>& images)
{
    setImages(images);
    tellDelegate();
}

// Document scanning hook.

namespace {
std::shared_ptr<DocumentScanning>& scanningProvider()
{
    static std::shared_ptr<DocumentScanning> provider;
    return provider;
}
} // namespace

DocumentScanning* DocumentScanning::provider()
{
    // The pointer is borrowed: setProvider drops the hold on the earlier provider, so it should be
    // fetched for each use and not stored.
    return scanningProvider().get();
}

void DocumentScanning::setProvider(std::shared_ptr<DocumentScanning> provider)
{
    scanningProvider() = std::move(provider);
}

// The strip with its sources.

ImagesView::ImagesView(QWidget* parent) : ImagesViewBase(parent)
{
    // Whole-number division gives 16 milliseconds. The timer repeats the last drag position, so
    // the strip goes on scrolling while the pointer rests near an edge.
    timer_.setInterval(1000 / 60);
    connect(&timer_, &QTimer::timeout, this, [this] { autoscroll(lastDragX_); });
    updateUserInteraction();
}

void ImagesView::setEditing(bool editing)
{
    // The edit that ends, saved or not, takes its scan with it.
    if (editing != isEditing() && scan())
        scan_->end();
    ImagesViewBase::setEditing(editing);
    updateUserInteraction();
}

void ImagesView::updateUserInteraction()
{
    // A single picture leaves nothing to swipe to, so outside editing the strip lets the mouse
    // through to whatever lies beneath it.
    const bool interactive = isEditing() || images().size() > 1;
    setAttribute(Qt::WA_TransparentForMouseEvents, !interactive);
    setFocusPolicy(interactive ? Qt::StrongFocus : Qt::NoFocus);
}

void ImagesView::snapTo(QWidget* view)
{
    const QList<QWidget*> pages = snappingViews();
    if (!view || pages.isEmpty()) {
        ImagesViewBase::snapTo(view);
        return;
    }
    // Read before the base class changes it. The column scrolls to its top just when the page
    // changed, so snapping again to the same page after a resize does not move what the user is
    // reading.
    QWidget* before = currentPage();
    ImagesViewBase::snapTo(view);
    if (view == before)
        return;
    if (ColumnStackView* column = enclosingColumnStackView(this))
        Scrolling::scrollToTop(column, false);
}

void ImagesView::enableImageDropping()
{
    setAcceptDrops(true);
    viewport()->setAcceptDrops(true);
}

void ImagesView::disableImageDropping()
{
    setAcceptDrops(false);
    viewport()->setAcceptDrops(false);
    // The end of editing can come during a drag, and no leave or drop may follow to stop the
    // timer.
    stopTimer();
}

namespace {
// What cannot be decoded is left out, so the result may be shorter than the input and positions in
// the two need not match.
QList<Image> decodeAll(const QList<QByteArray>& encoded)
{
    QList<Image> decoded;
    for (const QByteArray& bytes : encoded) {
        auto image = Image::with(bytes);
        if (image && !image->isNull())
            decoded.append(*image);
    }
    return decoded;
}
} // namespace

QList<Image> ImagesView::imagesIn(const QMimeData* data)
{
    return decodeAll(platform::ImageSources::encodedImages(data));
}

bool ImagesView::hasImages(const QMimeData* data)
{
    return platform::ImageSources::carriesImages(data);
}

void ImagesView::addImagesFromCamera()
{
    QPointer<ImagesView> guard(this);
    platform::ImageSources::capturePhoto(window(), [guard](std::optional<QByteArray> bytes) {
        if (guard && bytes)
            guard->addEncoded({*bytes});
    });
}

void ImagesView::addImagesFromScanner()
{
    DocumentScanning* scanner = DocumentScanning::provider();
    // A scan belongs to the edit that starts it; one at a time.
    if (!scanner || !isEditing() || scan())
        return;
    scan_ = new ImageScan(this, *scanner);
}

ImageScan* ImagesView::scan() const
{
    // An ended scan exists until its deferred deletion, so a pointer that is still set does not
    // prove that a scan is running.
    return scan_ && !scan_->hasEnded() ? scan_.data() : nullptr;
}

void ImagesView::addImages()
{
    // The pictures folder stands in for the photo library: each picture is its own step,
    // added as its decoding finishes.
    QPointer<ImagesView> guard(this);
    platform::ImageSources::choosePictures(
        window(), platform::ImageSources::picturesFolder(), [guard](const QStringList& files) {
            for (const QString& file : files) {
                // Each file is a job of its own, so pictures join in the order their decoding
                // finishes, which may differ from the order in which they were chosen.
                platform::readingPool().start([guard, file] {
                    const auto bytes = platform::ImageSources::readFile(file);
                    std::optional<Image> image = bytes ? Image::with(*bytes) : std::nullopt;
                    if (image && image->isNull())
                        image.reset();
                    platform::Queue::main().async([guard, image] {
                        if (guard && image)
                            guard->append({*image}, true);
                    });
                });
            }
        });
}

void ImagesView::addImagesFromFiles()
{
    QPointer<ImagesView> guard(this);
    platform::ImageSources::choosePictures(window(), QString(), [guard](const QStringList& files) {
        // The files are gathered into one list, so those decoded at once join the strip in one
        // undo step.
        QList<QByteArray> encoded;
        for (const QString& file : files)
            if (auto bytes = platform::ImageSources::readFile(file))
                encoded.append(*bytes);
        if (guard)
            guard->addEncoded(encoded);
    });
}

void ImagesView::addImagesFromPasteboard()
{
    addEncoded(platform::ImageSources::encodedImages(QApplication::clipboard()->mimeData()));
}

// Splits the bytes by what can be decoded on this thread. From two JPEG pictures and a PDF, the
// JPEG ones join now in one step, and the page of the PDF follows in a second step when it has
// been read.
void ImagesView::addEncoded(const QList<QByteArray>& encoded)
{
    QList<QByteArray> here, elsewhere;
    for (const QByteArray& bytes : encoded)
        (Image::readsHere(bytes) ? here : elsewhere).append(bytes);
    // Called even with nothing to add, because append also closes the gap a drop has left open.
    append(Image::withData(decodeAll(here)), true);
    if (elsewhere.isEmpty())
        return;
    readElsewhere([elsewhere] {
        Read read;
        for (const QByteArray& bytes : elsewhere) {
            // Decoded one at a time, so an empty result can be tied to its bytes. An unread PDF is
            // reported to the user; other unreadable bytes are left out silently.
            const QList<Image> picture = Image::withData(decodeAll({bytes}));
            read.images.append(picture);
            read.documentUnread = read.documentUnread || (picture.isEmpty() && Data::isPDF(bytes));
        }
        return read;
    });
}

bool ImagesView::isReadingDocuments() const
{
    return documentsBeingRead_ > 0;
}

void ImagesView::readElsewhere(std::function<Read()> read)
{
    // Only the decoder program reads a document, and it may take up to its time limit: the
    // strip spins meanwhile and the pictures join at its end when they come. The watcher
    // goes with the strip, so a closed screen takes no late result.
    auto* watcher = new QFutureWatcher<Read>(this);
    // A count and not a flag, since reads can overlap: the indicator stops when the last one is
    // done.
    ++documentsBeingRead_;
    updateReadingIndicator();
    connect(watcher, &QFutureWatcherBase::finished, this, [this, watcher] {
        const Read done = watcher->result();
        watcher->deleteLater();
        --documentsBeingRead_;
        updateReadingIndicator();
        // Inserting at the count puts the pictures last, whereas append would put them into a gap
        // that a drag has open at that moment.
        if (!done.images.isEmpty())
            insert(done.images, int(images().size()));
        if (done.documentUnread)
            Alert::inform(this, localized::text(QStringLiteral("image.NotRead")), QString(), localized::OK());
    });
    // The future is set after the connection, so a read that ends at once is still reported.
    watcher->setFuture(QtConcurrent::run(&platform::readingPool(), std::move(read)));
}

void ImagesView::updateReadingIndicator()
{
    if (!isReadingDocuments()) {
        if (readingIndicator_)
            readingIndicator_->stopAnimating();
        return;
    }
    if (!readingIndicator_)
        readingIndicator_ = new ActivityIndicator(ActivityIndicator::Style::large, this);
    // Centred anew each time a read starts or ends, since the strip may have changed its size in
    // between.
    readingIndicator_->move((width() - readingIndicator_->width()) / 2, (height() - readingIndicator_->height()) / 2);
    readingIndicator_->raise();
    readingIndicator_->startAnimating();
}

QMenu* ImagesView::addImagesMenu()
{
    // Built afresh for each call, so the camera, the scanner and the clipboard are checked as they
    // are at that time.
    auto* menu = new QMenu(this);
    menu->setTitle(localized::text(QStringLiteral(".AddFrom")) + localized::text(QStringLiteral("...")));
    menu->addSection(menu->title());
    QPointer<ImagesView> guard(this);
    const QColor tint = Color::text().resolved(this);
    // A source this machine lacks is left out rather than offered disabled.
    auto add = [&](const QString& key, const QString& symbol, void (ImagesView::*action)(), bool available) {
        if (!available)
            return;
        QAction* entry =
            menu->addAction(platform::Symbols::pixmap(symbol, 18, tint, devicePixelRatioF()), localized::text(key));
        connect(entry, &QAction::triggered, this, [guard, action] {
            if (guard)
                (guard->*action)();
        });
    };
    add(QStringLiteral(".Camera"), QStringLiteral("camera"), &ImagesView::addImagesFromCamera,
        platform::ImageSources::cameraAvailable());
    add(QStringLiteral(".Scan"), QStringLiteral("camera.viewfinder"), &ImagesView::addImagesFromScanner,
        DocumentScanning::provider() != nullptr);
    add(QStringLiteral(".PhotoLibrary"), QStringLiteral("photo.on.rectangle.angled"), &ImagesView::addImages, true);
    add(QStringLiteral(".Files"), QStringLiteral("folder"), &ImagesView::addImagesFromFiles, true);
    if (hasImages(QApplication::clipboard()->mimeData())) {
        menu->addSeparator();
        add(QStringLiteral(".Paste"), QStringLiteral("doc.on.clipboard"), &ImagesView::addImagesFromPasteboard, true);
    }
    return menu;
}

void ImagesView::autoscroll(double x)
{
    const int right = geometry().right();
    int offset = contentOffset();
    // The closer to the edge, the faster: at x = 5 each tick goes back 20 pixels. With the right
    // edge at 400, x = 390 goes forward 390 - 375 = 15.
    if (x <= 25)
        offset -= qRound(25 - x);
    else if (x >= right - 25)
        offset += qRound(x - (right - 25));
    // The offset is held between 0 and the hidden width of the document, which counts as 0 when
    // the whole row fits.
    if (autoscrolls_)
        setContentOffset(qBound(0, offset, qMax(0, document()->width() - viewport()->width())));
}

void ImagesView::stopTimer()
{
    timer_.stop();
}

void ImagesView::dragEnterEvent(QDragEnterEvent* event)
{
    if (!isEditing() || !(event->mimeData()->hasFormat(stripDragType) || hasImages(event->mimeData()))) {
        event->ignore();
        return;
    }
    // The timer starts at once, but autoscroll moves nothing until this flag is set half a second
    // later, so a drag that has just come in over an edge does not shift the row.
    autoscrolls_ = false;
    QPointer<ImagesView> guard(this);
    platform::Queue::main().after(0.5, [guard] {
        if (guard)
            guard->autoscrolls_ = true;
    });
    timer_.start();
    event->setDropAction(draggedImageView() ? Qt::MoveAction : Qt::CopyAction);
    event->accept();
}

void ImagesView::dragMoveEvent(QDragMoveEvent* event)
{
    // Drag positions arrive in the viewport's coordinates.
    const QPoint at = event->position().toPoint();
    // Two systems are needed: autoscroll compares with geometry(), which is in the parent's
    // coordinates, while the drop gap is reckoned within the container.
    lastDragX_ = mapToParent(viewport()->mapTo(this, at)).x();
    setDraggingLocationX(container()->mapFrom(viewport(), at).x());
    event->setDropAction(draggedImageView() ? Qt::MoveAction : Qt::CopyAction);
    event->accept();
}

void ImagesView::dragLeaveEvent(QDragLeaveEvent* event)
{
    stopTimer();
    // The gap closes, but a dragged strip picture stays noted, so the drag can come back in. If it
    // ends elsewhere, mouseMoveEvent rolls it back.
    setDraggingLocationX(std::nullopt);
    event->accept();
}

void ImagesView::dropEvent(QDropEvent* event)
{
    stopTimer();
    // A picture of this strip is moved, not added: its bytes travel with the drag too, but
    // newImages would compare them with a row from which the picture has been taken out.
    if (draggedImageView()) {
        endDragging();
        event->setDropAction(Qt::MoveAction);
        event->accept();
        updateUserInteraction();
        return;
    }
    addEncoded(platform::ImageSources::encodedImages(event->mimeData()));
    event->setDropAction(Qt::CopyAction);
    event->accept();
    updateUserInteraction();
}

} // namespace pantry
