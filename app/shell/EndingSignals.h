#pragma once

#include <QByteArray>
#include <QObject>
#include <chrono>
#include <functional>
#include <thread>

class QSocketNotifier;

namespace nimo {

// The signals that end a program when its session ends without a session manager to ask it
// first: SIGTERM (a desktop's logout, the service manager's stop), SIGHUP (the terminal went)
// and SIGINT (Ctrl+C in it). The first is taken on the main thread, where `ending` gets it and
// is to end the program; later ones are the same end and change nothing. However busy the main
// thread is, the process ends once the bound has passed after the first signal, with a line on
// its error output. Only one object takes them at a time.
class EndingSignals : public QObject {
    Q_OBJECT
public:
    EndingSignals(std::chrono::milliseconds bound, std::function<void(int signal)> ending, QObject* parent = nullptr);
    ~EndingSignals() override;

    // The line the error output gets when the bound has passed; until told otherwise, that the
    // program did not end in time.
    static void tellWhenLate(const QByteArray& line);
    // The program ends by other means (the user quit it): from now on the same bound holds as
    // after a signal, and the line is what the error output gets when it has passed. Nothing
    // changes once an end has begun, or while no object takes the signals. The program lives
    // through a quit: the bound ends with this object.
    static void endingBegins(const QByteArray& lateLine);

private:
    void take();

    std::function<void(int)> ending_;
    QSocketNotifier* notifier_ = nullptr;
    std::thread watch_;
};

} // namespace nimo
