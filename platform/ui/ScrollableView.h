#pragma once

#include <QPointer>
#include <QWidget>

class QGraphicsOpacityEffect;

namespace platform {

// A view that shows part of a larger content view, the part whose top-left corner is its bounds
// origin. Moving that origin, or scrolling to a point or a rectangle, shows the new part at
// once, with no animation in between; so does a change of its opacity.
class ScrollableView : public QWidget {
    Q_OBJECT
public:
    explicit ScrollableView(QWidget* parent = nullptr);

    // The view takes the content and any content it had goes.
    void setContentView(QWidget* content);
    QWidget* contentView() const { return content_; }

    QPoint boundsOrigin() const { return origin_; }
    void setBoundsOrigin(const QPoint& origin);
    // The point of the content at the top-left corner.
    void scrollTo(const QPoint& point);
    // The least move that shows the rectangle of the content, its top-left corner first when it
    // is larger than the view.
    void scrollTo(const QRect& rect);

    double opacity() const;
    void setOpacity(double opacity);

private:
    QPointer<QWidget> content_;
    QPoint origin_;
    QGraphicsOpacityEffect* opacity_;
};

} // namespace platform
