#pragma once

#include <QElapsedTimer>
#include <QPointer>
#include <QScrollArea>
#include <QTimer>

class QScrollBar;

namespace platform {
class Animator;
}

namespace pantry {

class StackView;

// A wide document that scrolls sideways and, when a drag or swipe ends, settles on one of its
// pages (snapping views): the next one after a move towards later pages, the previous one
// otherwise. One gesture moves at most one page. Drags with the mouse, horizontal swipes on
// a touchpad and the arrow keys all page.
class HorizontalScrollViewBase : public QScrollArea {
    Q_OBJECT
public:
    explicit HorizontalScrollViewBase(QWidget* parent = nullptr);

    void installDocumentView(QWidget* documentView);
    QWidget* documentView() const { return document_; }
    virtual QList<QWidget*> snappingViews() const { return {}; }
    // Moves the page's left edge to the visible left edge, within the scrollable range.
    virtual void snapTo(QWidget* view);
    QWidget* currentPage() const;
    QWidget* previousSnappingView() const;
    QWidget* nextSnappingView() const;
    // The offset that shows the view at the left edge.
    static int snapOffset(int viewX, int documentWidth, int visibleWidth);

    // The last non-zero horizontal motion, positive towards later pages.
    double velocityX() const { return velocityX_; }
    // Records motion as a pan would, and ends the gesture.
    void trackMotion(double towardsLaterPages);
    void endDragging();

    // How far the view scrolled from its first page; later pages lie to the left in a
    // right-to-left layout, as the scroll area itself starts from the right there.
    int contentOffset() const;
    void setContentOffset(int x);

protected:
    // The view's distance from the document's leading edge.
    int leadingX(const QWidget* view) const;
    // A horizontal move on screen as a move towards later pages.
    int towardsLaterPages(int dx) const;
    QPointer<QWidget> snappedView_;
    void resizeEvent(QResizeEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    bool viewportEvent(QEvent* event) override;
    virtual void boundsDidChange();

private:
    void settle(QWidget* target);

    QPointer<QWidget> document_;
    double velocityX_ = 0;
    QTimer wheelEnd_;
    int pressX_ = -1;
    int pressOffset_ = 0;
    QPointer<platform::Animator> settling_;
    QSize lastSize_;
};

// The same, as tall as its document.
class HorizontalScrollView : public HorizontalScrollViewBase {
    Q_OBJECT
public:
    using HorizontalScrollViewBase::HorizontalScrollViewBase;
    QSize sizeHint() const override;
};

// A document that scrolls vertically, as wide as the view and at least as tall.
class ScrollView : public QScrollArea {
    Q_OBJECT
public:
    explicit ScrollView(QWidget* parent = nullptr);
    void setDocumentView(QWidget* view);
    QWidget* documentView() const { return widget(); }
};

// Scroll positions of any scroll area.
namespace Scrolling {
void scrollToTop(QAbstractScrollArea* area, bool animated);
bool isScrolledToTop(const QAbstractScrollArea* area);
bool isScrolledToBottom(const QAbstractScrollArea* area);
} // namespace Scrolling

// The recipe screen's column: a vertical stack in a scroll view. Scrolling tells the first
// image strip in its first section how far the column has moved.
//
// Its scroll indicator lies over the column's right edge and takes none of its width. A
// column's height follows its width (a picture is as tall as the column lets it be wide, text
// wraps): a scroll bar that narrowed the column whenever it showed could make the content fit,
// hide the bar, widen the column, overflow again and so on without end.
class ColumnStackView : public ScrollView {
    Q_OBJECT
public:
    explicit ColumnStackView(QWidget* parent = nullptr);
    StackView* stackView() const { return stack_; }
    // A faint tint over the whole column, which marks the picture column of wide layouts.
    bool darken() const { return darken_; }
    void setDarken(bool darken);
    // The indicator shows while the column scrolls, unless switched off.
    void setShowsScrollIndicator(bool shows);
    // Lays the sections out at once, as the window system would over the next turns of the
    // event loop, and gives the document its height and the column its scroll range for them.
    void layoutNow();

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void scrolled(int offset);
    void updateIndicator();
    StackView* stack_;
    QScrollBar* indicator_;
    bool showsIndicator_ = true;
    QWidget* darkenLayer_ = nullptr;
    bool darken_ = false;
};

// The nearest column above the widget.
ColumnStackView* enclosingColumnStackView(const QWidget* widget);

} // namespace pantry
