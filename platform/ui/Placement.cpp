#include "platform/ui/Placement.h"

#include "platform/ui/Traits.h"

#include <QEvent>
#include <QGuiApplication>
#include <QScreen>
#include <QTimer>
#include <QWidget>
#include <QWindow>

namespace platform::Placement {

namespace {

// Between a window and what it points at, and between a window and the edges of its screen.
constexpr int gap = 6;

// The frame a desktop draws around a main window, which is known only once it has shown: a
// title bar and thin borders, as large as the usual desktops draw them.
constexpr QMargins usualFrame(4, 40, 4, 4);

// Where the screen is unknown a window is placed as if it had a screen of its own.
const QRect unboundedArea(-32768, -32768, 65536, 65536);

// The room inside the area's margins.
struct Room {
    int left, top, right, bottom;

    explicit Room(QRect area)
        : left(area.x() + gap), top(area.y() + gap), right(area.x() + area.width() - gap),
          bottom(area.y() + area.height() - gap)
    {
    }
    QSize size() const { return {qMax(1, right - left), qMax(1, bottom - top)}; }
    int slidX(int x, int width) const { return qBound(left, x, qMax(left, right - width)); }
    int slidY(int y, int height) const { return qBound(top, y, qMax(top, bottom - height)); }
};

QRect globalRect(const QWidget* widget, QRect local)
{
    return {widget->mapToGlobal(local.topLeft()), local.size()};
}

// The anchor's screen without the room the desktop's decoration takes around a window: a
// decorated window's frame lies outside its geometry, and the frame of the window shown over
// tells how much that is.
QRect undecoratedArea(const QWidget* anchor)
{
    const QWidget* top = anchor->window();
    const QRect frame = top->frameGeometry(), inner = top->geometry();
    return availableArea(anchor).adjusted(inner.x() - frame.x(), inner.y() - frame.y(), inner.right() - frame.right(),
                                          inner.bottom() - frame.bottom());
}

} // namespace

QScreen* screenOf(const QWidget* anchor)
{
    QScreen* screen = nullptr;
    if (anchor) {
        screen = QGuiApplication::screenAt(anchor->mapToGlobal(anchor->rect().center()));
        if (!screen)
            screen = anchor->screen();
    }
    return screen ? screen : QGuiApplication::primaryScreen();
}

QRect availableArea(const QWidget* anchor)
{
    const QScreen* screen = screenOf(anchor);
    return screen ? screen->availableGeometry() : unboundedArea;
}

QRect mainWindowArea(const QWidget* window)
{
    const QScreen* screen = screenOf(window);
    if (!screen)
        return unboundedArea;
    QRect area = screen->availableGeometry();
    if (area == screen->geometry())
        area.setHeight(qMax(1, area.height() - unreportedPanelHeight));
    return area;
}

QRect nextTo(QRect source, QSize size, QRect area, Side* side, Side first)
{
    const Room room(area);
    const QSize fitted = size.boundedTo(room.size());
    const int w = fitted.width(), h = fitted.height();
    const int sourceRight = source.x() + source.width(), sourceBottom = source.y() + source.height();
    const int centredX = room.slidX(source.x() + source.width() / 2 - w / 2, w);
    const int centredY = room.slidY(source.y() + source.height() / 2 - h / 2, h);

    const bool fitsBelow = sourceBottom + gap + h <= room.bottom;
    const bool fitsAbove = source.y() - gap - h >= room.top;
    Side chosen = Side::over;
    QPoint at(centredX, centredY);
    if (fitsAbove && (first == Side::above || !fitsBelow)) {
        chosen = Side::above;
        at = {centredX, source.y() - gap - h};
    } else if (fitsBelow) {
        chosen = Side::below;
        at = {centredX, sourceBottom + gap};
    } else if (sourceRight + gap + w <= room.right) {
        chosen = Side::right;
        at = {sourceRight + gap, centredY};
    } else if (source.x() - gap - w >= room.left) {
        chosen = Side::left;
        at = {source.x() - gap - w, centredY};
    }
    if (side)
        *side = chosen;
    return {at, fitted};
}

QRect centredOver(QRect over, QSize size, QRect area)
{
    const Room room(area);
    const QSize fitted = size.boundedTo(room.size());
    return {QPoint(room.slidX(over.x() + (over.width() - fitted.width()) / 2, fitted.width()),
                   room.slidY(over.y() + (over.height() - fitted.height()) / 2, fitted.height())),
            fitted};
}

QRect onScreen(QSize size, QRect area, QMargins frame)
{
    const QRect room = area.marginsRemoved(frame);
    const QSize fitted = size.boundedTo(room.size()).expandedTo({1, 1});
    return {room.x() + (room.width() - fitted.width()) / 2, room.y() + (room.height() - fitted.height()) / 2,
            fitted.width(), fitted.height()};
}

QRect sheetOver(QRect window, QSize size, QRect area)
{
    const QRect visible = window.intersected(area);
    const QRect bounds = visible.isEmpty() ? window : visible;
    if (window.width() >= compactWidthLimit)
        return centredOver(bounds, size, bounds);
    const int height = qMin(size.height(), bounds.height());
    return {bounds.x(), bounds.y() + (bounds.height() - height) / 2, bounds.width(), height};
}

Side placeNextTo(QWidget* window, const QWidget* anchor, QRect sourceRect, QSize size, Side first)
{
    const QRect local = sourceRect.isEmpty() ? anchor->rect() : sourceRect;
    QRect area = availableArea(anchor);
    // Over a narrow window a popover keeps to the window's width, as a sheet does.
    if (const QWidget* top = anchor->window(); top->width() < compactWidthLimit) {
        const QRect span = globalRect(top, top->rect());
        area.setLeft(qMax(area.left(), span.left() - gap));
        area.setRight(qMin(area.right(), span.right() + gap));
    }
    Side side = Side::over;
    window->setGeometry(
        nextTo(globalRect(anchor, local), size.isValid() ? size : window->sizeHint(), area, &side, first));
    return side;
}

namespace {

// A window drawn through OpenGL on Wayland shows its first frame before the title bar and the
// borders are drawn around it: the compositor places the window by that frame, and the title bar
// added after pushes it past the screen's bottom by its own height. Once the frame is known the
// window gives that room back, so that with its frame it is no larger than what was placed.
class FirstFrameFit : public QObject {
public:
    explicit FirstFrameFit(QWidget* window) : QObject(window), window_(window) { window->installEventFilter(this); }

protected:
    bool eventFilter(QObject*, QEvent* event) override
    {
        // The frame is drawn once the window is shown, a turn later.
        if (event->type() == QEvent::Show)
            QTimer::singleShot(0, this, [this] { fit(); });
        return false;
    }

private:
    void fit()
    {
        if (const QWindow* shown = window_->windowHandle(); shown && shown->surfaceType() != QSurface::RasterSurface) {
            const QMargins frame = shown->frameMargins();
            window_->resize(window_->size() - QSize(frame.left() + frame.right(), frame.top() + frame.bottom()));
        }
        deleteLater();
    }

    QWidget* window_;
};

} // namespace

void placeOnScreen(QWidget* window, QSize size)
{
    const QRect frame = window->frameGeometry(), inner = window->geometry();
    const QMargins drawn(inner.x() - frame.x(), inner.y() - frame.y(), frame.right() - inner.right(),
                         frame.bottom() - inner.bottom());
    window->setGeometry(onScreen(size, mainWindowArea(window), drawn.isNull() ? usualFrame : drawn));
    if (!window->isVisible() && QGuiApplication::platformName() == QLatin1String("wayland"))
        new FirstFrameFit(window);
}

void placeOver(QWidget* window, const QWidget* anchor, QSize size)
{
    window->setGeometry(centredOver(globalRect(anchor, anchor->rect()), size.isValid() ? size : window->sizeHint(),
                                    undecoratedArea(anchor)));
}

namespace {

void placeSheetOnce(QWidget* sheet, const QWidget* top, QSize size)
{
    const QRect placed = sheetOver(globalRect(top, top->rect()), size, undecoratedArea(top));
    // Qt holds a window to its layout's minimum; the content wraps or scrolls in less.
    const QSize needed = sheet->minimumSizeHint();
    if (needed.width() > placed.width() || needed.height() > placed.height())
        sheet->setMinimumSize(needed.boundedTo(placed.size()));
    sheet->setGeometry(placed);
}

// Places the sheet again whenever its window moves or is resized, for as long as the sheet lives.
class SheetFollower : public QObject {
public:
    SheetFollower(QWidget* sheet, QWidget* window, QSize size) : QObject(sheet), sheet_(sheet), size_(size)
    {
        window->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Resize || event->type() == QEvent::Move)
            placeSheetOnce(sheet_, static_cast<QWidget*>(watched), size_);
        return false;
    }

private:
    QWidget* sheet_;
    QSize size_;
};

} // namespace

int sheetWidth(const QWidget* over, int wanted)
{
    const QWidget* top = over->window();
    return sheetOver(globalRect(top, top->rect()), QSize(wanted, 1), undecoratedArea(top)).width();
}

void placeSheet(QWidget* sheet, const QWidget* over, QSize size)
{
    // A sheet placed again follows its window at its new size only.
    const QObjectList children = sheet->children();
    for (QObject* child : children)
        delete dynamic_cast<SheetFollower*>(child);
    QWidget* top = over->window();
    const QSize wanted = size.isValid() ? size : sheet->sizeHint();
    placeSheetOnce(sheet, top, wanted);
    new SheetFollower(sheet, top, wanted);
}

} // namespace platform::Placement
