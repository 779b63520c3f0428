/*
 * Runs a linear 0-to-1 animation, bends each value through springProgress and hands the result to
 * the steps. Running out of time and finish() both lead to end(), which calls the completions and
 * schedules deletion, so an animator must live on the heap. Add steps and completions before
 * start(), which runs them at once while animations are switched off.
 */
#include "platform/ui/Animator.h"

#include <QtMath>
#include <atomic>

namespace platform {

namespace {
std::atomic<bool> enabled{true};
// How far the spring gets in its duration: at 9 time constants it is within 0.2 % of rest.
constexpr double timeConstants = 9.0;
} // namespace

Animator::Animator(double seconds, double dampingRatio, QObject* owner) : QObject(owner), dampingRatio_(dampingRatio)
{
    animation_.setDuration(qMax(1, qRound(seconds * 1000)));
    animation_.setStartValue(0.0);
    animation_.setEndValue(1.0);
    connect(&animation_, &QVariantAnimation::valueChanged, this,
            [this](const QVariant& value) { step(springProgress(value.toDouble(), dampingRatio_)); });
    connect(&animation_, &QVariantAnimation::finished, this, [this] { end(true); });
}

void Animator::addAnimations(Step step)
{
    if (step)
        steps_.push_back(std::move(step));
}

void Animator::addCompletion(Completion completion)
{
    if (completion)
        completions_.push_back(std::move(completion));
}

void Animator::start()
{
    if (!animationsEnabled()) {
        finish();
        return;
    }
    animation_.start();
}

bool Animator::isRunning() const
{
    return animation_.state() == QAbstractAnimation::Running;
}

void Animator::finish()
{
    if (ended_)
        return;
    // Stopping midway emits no finished signal, so the last step and end() are called directly.
    animation_.stop();
    step(1.0);
    end(true);
}

double Animator::springProgress(double t, double dampingRatio)
{
    t = qBound(0.0, t, 1.0);
    const double k = timeConstants * t;
    double value;
    if (dampingRatio >= 1.0) {
        value = 1.0 - (1.0 + k) * std::exp(-k);
    } else {
        // Below a ratio of 1 the value overshoots: 0.5 peaks near 1.16, so steps must cope with
        // progress above 1.
        const double zeta = qMax(0.05, dampingRatio);
        const double wd = std::sqrt(1.0 - zeta * zeta);
        value = 1.0 - std::exp(-zeta * k) * (std::cos(wd * k) + zeta / wd * std::sin(wd * k));
    }
    // The critically damped curve reaches only about 0.9988 at t = 1; dividing by that lets it
    // land on 1 without a jump.
    const double atEnd = 1.0 - (1.0 + timeConstants) * std::exp(-timeConstants);
    return t >= 1.0 ? 1.0 : (dampingRatio >= 1.0 ? value / atEnd : value);
}

void Animator::setAnimationsEnabled(bool value)
{
    enabled.store(value);
}

bool Animator::animationsEnabled()
{
    return enabled.load();
}

void Animator::step(double progress)
{
    for (const Step& each : steps_)
        each(progress);
}

void Animator::end(bool finished)
{
    if (ended_)
        return;
    // Set before the completions run, so one that calls finish() does not start them again.
    ended_ = true;
    for (const Completion& each : completions_)
        each(finished);
    deleteLater();
}

} // namespace platform
