#include "platform/web/HiddenPage.h"

#include <QCoreApplication>
#include <QFile>
#include <QPointer>
#include <QSet>
#include <QTimer>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineSettings>
#include <deque>
#include <malloc.h>
#include <mutex>
#include <vector>

namespace platform {

namespace {

struct Evaluation {
    QStringList programs;
    QString library;
    HiddenPage::Completion completion;
    int timeoutMilliseconds = 0;
    bool done = false;
    std::unique_ptr<QTimer> timer;

    void finish(const QVariant& value, const QString& error)
    {
        if (done)
            return;
        done = true;
        timer.reset();
        auto handler = std::move(completion);
        handler(value, error);
    }
};

// Owns the pages and their profile. Pages go before the profile they belong to, and every
// host goes before the web engine shuts down with the application object (its clean-up
// routine, registered after the engine's own, runs first).
class PageHost final : public QObject {
public:
    PageHost()
    {
        // Off the record: nothing a page does is kept on disk.
        profile = new QWebEngineProfile();
        profile->setHttpCacheType(QWebEngineProfile::MemoryHttpCache);
        profile->setPersistentCookiesPolicy(QWebEngineProfile::NoPersistentCookies);
        static const bool registered = [] {
            qAddPostRoutine(&PageHost::closeAll);
            return true;
        }();
        Q_UNUSED(registered);
        live().insert(this);
    }

    ~PageHost() override
    {
        live().remove(this);
        qDeleteAll(findChildren<QWebEnginePage*>(Qt::FindDirectChildrenOnly));
        delete profile;
    }

    QWebEngineProfile* profile = nullptr;

private:
    static QSet<PageHost*>& live()
    {
        static QSet<PageHost*> hosts;
        return hosts;
    }

    static void closeAll()
    {
        const auto hosts = live();
        qDeleteAll(hosts);
    }
};

// Every evaluation hands the web engine the text of a whole page, copied a few
// times on the way. The allocator would give each of those blocks back to the system when it
// is freed and take fresh zeroed pages for the next one, and faulting those in costs more
// than the copies themselves; kept in the heap, the blocks of one page serve the next.
void keepPageSizedBlocks()
{
#ifdef __GLIBC__
    static std::once_flag once;
    std::call_once(once, [] {
        mallopt(M_MMAP_THRESHOLD, 16 * 1024 * 1024);
        mallopt(M_TRIM_THRESHOLD, 64 * 1024 * 1024);
    });
#endif
}

// A web process's own memory, apart from the libraries it shares with the app and the other
// web processes: some 16 MiB fresh, some 60 once it has run a few dozen pages. Each page leaves
// the documents it parsed and their text behind, which the engine's garbage collection,
// scheduled by its script heap alone, lets pile up to twice that before it frees any of it.
// Past the first bound the page asks its engine for an ordinary collection, again every few
// pages while the process stays over it, and the process serves on with its code warm. Hidden,
// the page would have its engine collect for the least memory, handing back to the system what
// the next pages take afresh, and a new process costs more still: on some machines memory taken
// afresh costs a good part of the time of a page. What a process cannot free is its own: when
// it is still over the bound after some pages, or past the second bound, a successor starts and
// reads the library while the process serves on; past the third, pages wait for it. Checked
// after every page, so that no run of large pages piles up between two checks.
constexpr int mostEvaluationsPerProcess = 1000;
constexpr int mostEvaluationsOverBound = 16;
constexpr int evaluationsPerCollection = 4;
constexpr qint64 collectingPrivateKilobytes = 88 * 1024;
constexpr qint64 successorPrivateKilobytes = 120 * 1024;
constexpr qint64 mostPrivateKilobytes = 144 * 1024;

// The memory a process holds of its own (not mapped from files), 0 when it cannot be read.
qint64 privateKilobytes(qint64 pid)
{
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (pid <= 0 || !status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith("RssAnon:"))
            return line.mid(8).trimmed().split(' ').value(0).toLongLong();
    }
    return 0;
}

// A page cannot call for a collection, but the engine counts a new buffer at its full size
// against what it lets programs hold outside its heap, and past that allowance it starts an
// ordinary collection. Never written, the buffer takes no memory; a collection frees it.
const QString askForCollection = QStringLiteral("try { void new ArrayBuffer(128 * 1024 * 1024); } catch (e) {}");

// Console lines of evaluated programs are of no use to anyone reading the log.
class QuietPage final : public QWebEnginePage {
public:
    using QWebEnginePage::QWebEnginePage;

protected:
    void javaScriptConsoleMessage(JavaScriptConsoleMessageLevel, const QString&, int, const QString&) override { }
};

} // namespace

struct HiddenPage::State : std::enable_shared_from_this<HiddenPage::State> {
    QPointer<PageHost> host = new PageHost();
    QPointer<QWebEnginePage> page;
    bool ready = false;
    // Evaluations not yet handed to a page, in the order they were asked.
    std::deque<std::shared_ptr<Evaluation>> waiting;
    // The one evaluation the page runs: the next goes over once it is done, so that each
    // program's clock counts its own run and not the runs queued before it in the page.
    std::shared_ptr<Evaluation> running;
    // Runs while evaluations wait for a web process to start.
    QTimer startWait;
    // The library the page's document last defined.
    QString installedLibrary;
    int outstanding = 0;
    // Evaluations since the page's web process started.
    int evaluationsOnPage = 0;
    // The page that takes over from one past its bound: it starts its web process and reads
    // the library while the old one serves on, and takes over once nothing runs in the old.
    QPointer<QWebEnginePage> successor;
    bool successorReady = false;
    QString successorLibrary;
    // The page is past its bound: evaluations wait for the successor.
    bool retiring = false;
    // Evaluations in a row that left the process over its first bound.
    int evaluationsOverBound = 0;

    explicit State(int startTimeoutMilliseconds)
    {
        startWait.setSingleShot(true);
        startWait.setInterval(startTimeoutMilliseconds);
        QObject::connect(&startWait, &QTimer::timeout, [this] { startTimedOut(); });
    }

    // Evaluations wait on a web process that has not started yet, not on another evaluation.
    bool awaitingStart() const { return !waiting.empty() && (!ready || (retiring && !successorReady)); }

    void watchStart()
    {
        if (!awaitingStart())
            startWait.stop();
        else if (!startWait.isActive())
            startWait.start();
    }

    // A web process that does not start in all that time is not coming: the evaluations that
    // waited for it fail, and the next ones wait for a fresh page.
    void startTimedOut()
    {
        if (!awaitingStart())
            return;
        auto failed = std::move(waiting);
        waiting.clear();
        makePage();
        for (auto& evaluation : failed)
            evaluation->finish(QVariant(), QStringLiteral("the page did not start"));
    }

    // A web process keeps some of every document it parsed: past a bound of memory or of
    // evaluations it is replaced by a fresh one.
    void evaluationDone(const Evaluation* done)
    {
        --outstanding;
        if (running.get() == done)
            running.reset();
        ++evaluationsOnPage;
        if (!page)
            return;
        const qint64 held = privateKilobytes(page->renderProcessPid());
        const bool worn = evaluationsOnPage >= mostEvaluationsPerProcess;
        collect(held > collectingPrivateKilobytes);
        const bool stuck = evaluationsOverBound > mostEvaluationsOverBound;
        if (!successor && (worn || stuck || held > successorPrivateKilobytes))
            successor = newPage();
        retiring = retiring || worn || held > mostPrivateKilobytes;
        takeOverWhenIdle();
        runNext();
    }

    void collect(bool needed)
    {
        evaluationsOverBound = needed ? evaluationsOverBound + 1 : 0;
        // A collection finishes within a page or two; until then the process still shows over.
        if (evaluationsOverBound % evaluationsPerCollection == 1)
            page->runJavaScript(askForCollection);
    }

    void takeOverWhenIdle()
    {
        if (!successorReady || running)
            return;
        if (page)
            page->deleteLater();
        page = successor;
        successor = nullptr;
        successorReady = false;
        installedLibrary = std::move(successorLibrary);
        successorLibrary.clear();
        forgetProcess();
        runNext();
    }

    // Replaces the page at once, for one whose web process is stuck or gone. What ran in it
    // is lost with it.
    void makePage()
    {
        ready = false;
        installedLibrary.clear();
        forgetProcess();
        if (page)
            page->deleteLater();
        dropSuccessor();
        page = newPage();
        watchStart();
        if (auto lost = std::move(running))
            lost->finish(QVariant(), QStringLiteral("the web process ended"));
    }

    // What was learnt of a page's web process, once another serves.
    void forgetProcess()
    {
        evaluationsOnPage = 0;
        retiring = false;
        evaluationsOverBound = 0;
    }

    void dropSuccessor()
    {
        if (successor)
            successor->deleteLater();
        successor = nullptr;
        successorReady = false;
        successorLibrary.clear();
    }

    QWebEnginePage* newPage()
    {
        if (!host)
            return nullptr;
        auto* made = new QuietPage(host->profile, host);
        auto* settings = made->settings();
        settings->setAttribute(QWebEngineSettings::AutoLoadImages, false);
        settings->setAttribute(QWebEngineSettings::PluginsEnabled, false);
        settings->setAttribute(QWebEngineSettings::LocalContentCanAccessRemoteUrls, false);
        std::weak_ptr<State> weak = weak_from_this();
        QObject::connect(made, &QWebEnginePage::loadFinished, made, [weak, made](bool) {
            if (auto state = weak.lock())
                state->loaded(made);
        });
        QObject::connect(made, &QWebEnginePage::renderProcessTerminated, made,
                         [weak, made](QWebEnginePage::RenderProcessTerminationStatus, int) {
                             auto state = weak.lock();
                             if (state && state->page == made)
                                 state->makePage();
                             else if (state && state->successor == made && state->retiring)
                                 state->makePage();
                             else if (state && state->successor == made)
                                 state->dropSuccessor();
                         });
        made->setHtml(QString(), QUrl(QStringLiteral("about:blank")));
        return made;
    }

    void loaded(QWebEnginePage* made)
    {
        if (made != page && made != successor)
            return;
        // The engine takes a page no one shows for a background tab: it lowers its process's
        // priority and has it collect garbage for the least memory rather than for speed,
        // which makes every evaluation dearer. These pages do the app's foreground work.
        made->setVisible(true);
        if (made == successor) {
            successorReady = true;
            successorLibrary = installedLibrary;
            if (!successorLibrary.isEmpty())
                made->runJavaScript(successorLibrary);
            watchStart();
            takeOverWhenIdle();
            return;
        }
        ready = true;
        watchStart();
        runNext();
    }

    void start(const std::shared_ptr<Evaluation>& evaluation)
    {
        waiting.push_back(evaluation);
        watchStart();
        runNext();
    }

    // Hands the next waiting evaluation to the page, once the page has started and runs
    // nothing else.
    void runNext()
    {
        while (ready && !retiring && !running && !waiting.empty()) {
            auto next = std::move(waiting.front());
            waiting.pop_front();
            run(next);
        }
        watchStart();
    }

    void run(const std::shared_ptr<Evaluation>& evaluation)
    {
        if (evaluation->done)
            return;
        if (!page) {
            evaluation->finish(QVariant(), QStringLiteral("page closed"));
            return;
        }
        running = evaluation;
        clock(evaluation);
        if (!evaluation->library.isEmpty() && evaluation->library != installedLibrary) {
            installedLibrary = evaluation->library;
            page->runJavaScript(installedLibrary);
        }
        // The page runs what it is handed in order: the parts of one evaluation meet no other.
        QStringList programs = std::move(evaluation->programs);
        evaluation->programs.clear();
        if (programs.isEmpty()) {
            evaluation->finish(QVariant(), QStringLiteral("nothing to evaluate"));
            return;
        }
        const QString last = programs.takeLast();
        for (const QString& preparation : std::as_const(programs))
            page->runJavaScript(preparation);
        page->runJavaScript(last, [evaluation](const QVariant& value) {
            evaluation->finish(value, value.isValid() ? QString() : QStringLiteral("evaluation failed"));
        });
    }

    // Starts the evaluation's clock as it goes over to the page: a program that outruns it
    // is stuck, and takes the page's web process with it.
    void clock(const std::shared_ptr<Evaluation>& evaluation)
    {
        evaluation->timer = std::make_unique<QTimer>();
        evaluation->timer->setSingleShot(true);
        std::weak_ptr<State> weak = weak_from_this();
        std::weak_ptr<Evaluation> weakEvaluation = evaluation;
        QObject::connect(evaluation->timer.get(), &QTimer::timeout, [weak, weakEvaluation] {
            auto evaluation = weakEvaluation.lock();
            if (!evaluation)
                return;
            // The timer lives in the evaluation: hand the rest to the next turn of the loop.
            QTimer::singleShot(0, [weak, evaluation] {
                if (auto state = weak.lock(); state && state->running == evaluation) {
                    state->running.reset();
                    state->makePage();
                }
                evaluation->finish(QVariant(), QStringLiteral("timed out"));
            });
        });
        evaluation->timer->start(evaluation->timeoutMilliseconds);
    }
};

HiddenPage::HiddenPage(int startTimeoutMilliseconds) : state_(std::make_shared<State>(startTimeoutMilliseconds))
{
    keepPageSizedBlocks();
    state_->makePage();
}

HiddenPage::~HiddenPage()
{
    auto waiting = std::move(state_->waiting);
    if (state_->running)
        waiting.push_front(std::move(state_->running));
    state_->waiting.clear();
    state_->startWait.stop();
    for (auto& evaluation : waiting)
        evaluation->finish(QVariant(), QStringLiteral("page closed"));
    delete state_->host;
}

void HiddenPage::evaluate(const QString& program, Completion completion, int timeoutMilliseconds,
                          const QString& library)
{
    evaluate(QStringList{program}, std::move(completion), timeoutMilliseconds, library);
}

void HiddenPage::evaluate(const QStringList& programs, Completion completion, int timeoutMilliseconds,
                          const QString& library)
{
    auto evaluation = std::make_shared<Evaluation>();
    evaluation->programs = programs;
    evaluation->library = library;
    ++state_->outstanding;
    std::weak_ptr<State> weak = state_;
    evaluation->completion = [weak, completion = std::move(completion), done = evaluation.get()](const QVariant& value,
                                                                                                 const QString& error) {
        completion(value, error);
        if (auto state = weak.lock())
            state->evaluationDone(done);
    };
    evaluation->timeoutMilliseconds = timeoutMilliseconds;
    state_->start(evaluation);
}

int HiddenPage::outstanding() const
{
    return state_->outstanding;
}

} // namespace platform
