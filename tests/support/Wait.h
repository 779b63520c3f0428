#pragma once

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>

namespace nimo::test {

// How long a step may take before a test gives up on it: far more than any step takes, so that
// a machine busy with other builds (a load of 25 on 8 cores) still gets there.
constexpr int stepLimitMs = 60000;

// Runs the main queue's events until done() holds or the time is up; done()'s last answer.
template<typename Predicate> bool waitFor(Predicate done, int ms = stepLimitMs)
{
    QElapsedTimer clock;
    clock.start();
    while (!done() && clock.elapsed() < ms) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        QThread::msleep(1);
    }
    return done();
}

} // namespace nimo::test
