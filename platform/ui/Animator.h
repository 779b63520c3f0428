#pragma once

#include <QObject>
#include <QPointer>
#include <QVariantAnimation>
#include <functional>

namespace platform {

// A spring animation over a progress value from 0 to 1: the desktop's stand-in for a
// critically damped spring animator. Each frame hands the eased progress to the steps.
// The animator deletes itself when it ends or its owner goes.
class Animator : public QObject {
    Q_OBJECT
public:
    using Step = std::function<void(double progress)>;
    using Completion = std::function<void(bool finished)>;

    // Not started; owner (may be null) ends the animation when it is destroyed.
    Animator(double seconds, double dampingRatio, QObject* owner = nullptr);

    void addAnimations(Step step);
    void addCompletion(Completion completion);
    void start();
    bool isRunning() const;
    // Jumps to the end, runs the last step and the completions.
    void finish();

    // The eased progress of a spring with the damping ratio at linear time t in [0, 1].
    static double springProgress(double t, double dampingRatio);

    // While set, animators finish at once when started: screenshots and tests see end states.
    static void setAnimationsEnabled(bool enabled);
    static bool animationsEnabled();

private:
    void step(double progress);
    void end(bool finished);

    QVariantAnimation animation_;
    double dampingRatio_;
    std::vector<Step> steps_;
    std::vector<Completion> completions_;
    bool ended_ = false;
};

} // namespace platform
