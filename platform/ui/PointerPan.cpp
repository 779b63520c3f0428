/*
 * Watches the application's mouse events and turns a left-button drag that starts inside one
 * widget into a pan, reported through callbacks. The filter passes presses, motions and releases
 * to separate handlers, which move a phase from idle to pressed and on to panning or refused; a
 * release or a lost button brings it back to idle. What a handler returns decides whether the
 * event stops here or goes on to the widget. Recent positions are kept beside the phase, so that
 * the end of a pan can report a speed.
 */
#include "platform/ui/PointerPan.h"

#include <QAbstractItemView>
#include <QAbstractSlider>
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QTextEdit>

namespace platform {

namespace {

// The pointer's speed at release is taken over this much of its last motion: long enough to
// smooth a mouse's uneven reports, short enough that a drag that came to rest has none.
constexpr quint64 velocityWindowMs = 100;

bool selectsText(Qt::TextInteractionFlags flags)
{
    return flags.testFlag(Qt::TextSelectableByMouse);
}

} // namespace

PointerPan::PointerPan(QWidget* area) : QObject(area), area_(area)
{
    // The press lands on the deepest widget under the pointer, which only the application's
    // filter sees before that widget does.
    qApp->installEventFilter(this);
}

PointerPan::~PointerPan()
{
    qApp->removeEventFilter(this);
}

bool PointerPan::usesDrags(const QWidget* widget, const QWidget* area)
{
    // The walk stops short of the area itself. An editor or item view settles the answer even when
    // it says no, while a label without selectable text lets the walk go on to its parents.
    for (const QWidget* each = widget; each && each != area; each = each->parentWidget()) {
        if (qobject_cast<const QLineEdit*>(each) || qobject_cast<const QAbstractSlider*>(each))
            return true;
        if (auto* text = qobject_cast<const QTextEdit*>(each))
            return selectsText(text->textInteractionFlags());
        if (auto* text = qobject_cast<const QPlainTextEdit*>(each))
            return selectsText(text->textInteractionFlags());
        if (auto* label = qobject_cast<const QLabel*>(each); label && selectsText(label->textInteractionFlags()))
            return true;
        if (auto* rows = qobject_cast<const QAbstractItemView*>(each))
            return rows->dragEnabled() || rows->selectionMode() == QAbstractItemView::ExtendedSelection ||
                   rows->selectionMode() == QAbstractItemView::MultiSelection;
    }
    return false;
}

bool PointerPan::eventFilter(QObject* watched, QEvent* event)
{
    const QEvent::Type type = event->type();
    // The release that takePress() sends comes through this same filter; unless it were let by, it
    // would reach released() and end the pan that has just begun.
    if (takingPress_ || !watched->isWidgetType() ||
        (type != QEvent::MouseButtonPress && type != QEvent::MouseMove && type != QEvent::MouseButtonRelease))
        return false;
    auto* mouse = static_cast<QMouseEvent*>(event);
    // A motion has no button of its own, so it is exempt from this test. Other buttons are
    // swallowed during a pan and left alone otherwise.
    if (mouse->button() != Qt::LeftButton && type != QEvent::MouseMove)
        return phase_ == Phase::panning;
    bool taken = false;
    if (type == QEvent::MouseButtonPress)
        taken = pressed(static_cast<QWidget*>(watched), mouse->globalPosition(), mouse->timestamp());
    else if (type == QEvent::MouseButtonRelease)
        taken = released(mouse->globalPosition(), mouse->timestamp());
    else if (mouse->buttons().testFlag(Qt::LeftButton))
        taken = moved(mouse->globalPosition(), mouse->timestamp());
    else
        taken = lost();
    if (taken)
        event->accept();
    return taken;
}

bool PointerPan::pressed(QWidget* target, const QPointF& global, quint64 time)
{
    if (phase_ == Phase::panning)
        return true;
    // The same press reaches each parent in turn that the one below leaves it to.
    const bool again = phase_ != Phase::idle && pressTime_ == time && start_ == global;
    if (again || !area_->isVisible() || !area_->isAncestorOf(target)) {
        // A repeat keeps the target recorded first, the deepest widget. A press outside the area,
        // or in another window opened from it, drops the drag followed so far.
        if (!again)
            phase_ = Phase::idle;
        return false;
    }
    phase_ = Phase::pressed;
    target_ = target;
    start_ = global;
    pressTime_ = time;
    samples_.clear();
    record(global, time);
    return false;
}

bool PointerPan::moved(const QPointF& global, quint64 time)
{
    if (phase_ == Phase::pressed) {
        const QPointF translation = global - start_;
        record(global, time);
        // The distance is the sum of both axes: with a drag distance of 10, a motion of 6 across
        // and 5 down counts 11 and is enough.
        if (translation.manhattanLength() < QApplication::startDragDistance())
            return false;
        BackGesture gesture;
        gesture.at = area_->mapFromGlobal(start_).toPoint();
        gesture.translation = translation;
        gesture.overDragTarget = usesDrags(target_, area_);
        if (!begin || !begin(gesture)) {
            // Later motions then fall through to the last branch, so begin is not asked again
            // before another press.
            phase_ = Phase::refused;
            return false;
        }
        phase_ = Phase::panning;
        takePress();
    } else if (phase_ == Phase::panning) {
        record(global, time);
    } else {
        return false;
    }
    // The first report already holds the whole way from the press, not just the part past the
    // threshold.
    if (changed)
        changed(global - start_);
    return true;
}

bool PointerPan::released(const QPointF& global, quint64 time)
{
    const bool panning = phase_ == Phase::panning;
    // Reset before the callback runs, so isPanning() is false by the time ended is called.
    phase_ = Phase::idle;
    if (!panning)
        return false;
    record(global, time);
    if (ended)
        ended(global - start_, velocity());
    return true;
}

bool PointerPan::lost()
{
    const bool panning = phase_ == Phase::panning;
    phase_ = Phase::idle;
    if (panning && cancelled)
        cancelled();
    return panning;
}

void PointerPan::takePress()
{
    // The widget may have been destroyed since the press; the guarded pointer is null then.
    if (!target_)
        return;
    const QPointF outside(-QWIDGETSIZE_MAX, -QWIDGETSIZE_MAX);
    QMouseEvent release(QEvent::MouseButtonRelease, outside, outside, Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
    takingPress_ = true;
    QApplication::sendEvent(target_, &release);
    takingPress_ = false;
}

void PointerPan::record(const QPointF& global, quint64 time)
{
    samples_.push_back({time, global});
    // With samples at 0, 60 and 130 ms the first goes, as 130 is over the window, and the second
    // stays at 70. The newest is never dropped.
    while (samples_.size() > 1 && samples_.back().time - samples_.front().time > velocityWindowMs)
        samples_.pop_front();
}

QPointF PointerPan::velocity() const
{
    // Needs at least one sample, which released() ensures by recording first. A lone sample gives
    // zero rather than a division by zero; 30 pixels in 60 ms give 500 a second.
    const Sample& first = samples_.front();
    const Sample& last = samples_.back();
    if (last.time <= first.time)
        return {};
    return (last.position - first.position) * 1000.0 / double(last.time - first.time);
}

} // namespace platform
