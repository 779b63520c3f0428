#pragma once

#include "platform/ui/BackGesture.h"

#include <QObject>
#include <QPointF>
#include <QPointer>
#include <QWidget>
#include <deque>
#include <functional>

namespace platform {

// Turns a left-button drag that starts inside an area into a pan; a touchscreen's drags come
// the same way, as the mouse events the system makes of them. The widget under the pointer has
// the press and every motion until the drag has gone further than a click's jitter; only then is
// the owner asked, once, whether it is a pan. A pan takes the press back from that widget, so it
// neither clicks nor drags, and has every event until the button is released; a refused drag is
// the widget's own to the end.
class PointerPan : public QObject {
public:
    explicit PointerPan(QWidget* area);
    ~PointerPan() override;

    // Where the drag began (in the area), how far it has moved and what lies under it.
    std::function<bool(const BackGesture& gesture)> begin;
    std::function<void(QPointF translation)> changed;
    // The velocity is the pointer's, over its last moments, in pixels a second.
    std::function<void(QPointF translation, QPointF velocity)> ended;
    // The button came up where the pan could not see it (the pointer moves with none held).
    std::function<void()> cancelled;

    bool isPanning() const { return phase_ == Phase::panning; }

    // Whether something at the widget, up to the area, does its own work with a drag: text to
    // select, rows to drag or sweep, a slider.
    static bool usesDrags(const QWidget* widget, const QWidget* area);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    enum class Phase { idle, pressed, refused, panning };
    struct Sample {
        quint64 time;
        QPointF position;
    };

    bool pressed(QWidget* target, const QPointF& global, quint64 time);
    bool moved(const QPointF& global, quint64 time);
    bool released(const QPointF& global, quint64 time);
    bool lost();
    // Lets go of the widget's press: a release far outside it is no click.
    void takePress();
    void record(const QPointF& global, quint64 time);
    QPointF velocity() const;

    QWidget* area_;
    Phase phase_ = Phase::idle;
    QPointer<QWidget> target_;
    QPointF start_;
    quint64 pressTime_ = 0;
    std::deque<Sample> samples_;
    bool takingPress_ = false;
};

} // namespace platform
