#pragma once

#include <QString>
#include <QStringList>
#include <QVariant>
#include <functional>
#include <memory>

namespace platform {

// A web page that is never shown and never given a site to load: it evaluates programs and
// hands back their values as plain values (map, list, string, number, Boolean). Lives on the
// main queue; create it only once the application object exists.
class HiddenPage {
public:
    // value is invalid and error names the reason when the program threw, returned nothing
    // the page can hand back, ran out of time, or its page's web process did not start.
    using Completion = std::function<void(const QVariant& value, const QString& error)>;

    static constexpr int defaultTimeoutMilliseconds = 10000;
    // How long evaluations wait for a web process to start before they fail. One starts in a
    // fraction of a second on an idle machine, and in some seconds on a heavily loaded one.
    static constexpr int defaultStartTimeoutMilliseconds = 120000;

    explicit HiddenPage(int startTimeoutMilliseconds = defaultStartTimeoutMilliseconds);
    ~HiddenPage();
    HiddenPage(const HiddenPage&) = delete;
    HiddenPage& operator=(const HiddenPage&) = delete;

    // Starts one evaluation; several may be outstanding, and go over to the page one at a
    // time, in turn. The completion runs once, later, on the main queue. The time allowed
    // counts from when the program goes over, not while it waits for the page's web process to
    // start or for the evaluations before it. A program that runs out of time costs the page
    // its web process, which is replaced for the evaluations that follow.
    // library is a program defining what program calls on: it goes over to the page before
    // the first evaluation that names it, and again only once the page is replaced or another
    // library was named in between, so a long library is not sent and compiled every time.
    void evaluate(const QString& program, Completion completion, int timeoutMilliseconds = defaultTimeoutMilliseconds,
                  const QString& library = {});
    // One evaluation of programs run in turn, with nothing else run in the page between them:
    // the value of the last is the value, the others only prepare it. The engine hands a
    // program of more than some tens of kilobytes to the page by a slow path, so a long text
    // goes over faster as several short programs that leave its parts in the page.
    void evaluate(const QStringList& programs, Completion completion,
                  int timeoutMilliseconds = defaultTimeoutMilliseconds, const QString& library = {});

    // Evaluations started and not yet completed.
    int outstanding() const;

private:
    struct State;
    std::shared_ptr<State> state_;
};

} // namespace platform
