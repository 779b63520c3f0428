#pragma once

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>

namespace nimo::test {

// Runs the main queue's events until done() holds or the time is up; done()'s last answer.
template<typename Predicate> bool waitFor(Predicate done, int ms = 10000)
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
