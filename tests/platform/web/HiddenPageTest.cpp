#include "platform/web/HiddenPage.h"
#include "tests/support/ChildProcesses.h"
#include "tests/support/Wait.h"

#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QTimer>
#include <gtest/gtest.h>
#include <optional>
#include <signal.h>

namespace {

struct Answer {
    QVariant value;
    QString error;
};

Answer evaluate(platform::HiddenPage& page, const QString& program, int timeout = 10000, const QString& library = {})
{
    std::optional<Answer> answer;
    QEventLoop loop;
    page.evaluate(
        program,
        [&](const QVariant& value, const QString& error) {
            answer = Answer{value, error};
            loop.quit();
        },
        timeout, library);
    if (!answer)
        loop.exec();
    return *answer;
}

platform::HiddenPage& sharedPage()
{
    static auto* page = new platform::HiddenPage();
    return *page;
}

TEST(HiddenPage, HandsBackPlainValues)
{
    auto answer = evaluate(sharedPage(), QStringLiteral("({a: [{b: 'c'}], n: 2, s: 'é\"\\\\'})"));
    EXPECT_TRUE(answer.error.isEmpty());
    auto map = answer.value.toMap();
    EXPECT_EQ(map.value("a").toList().value(0).toMap().value("b").toString(), "c");
    EXPECT_EQ(map.value("n").toInt(), 2);
    EXPECT_EQ(map.value("s").toString(), QString::fromUtf8("é\"\\"));
}

// A page taken for a background tab runs slower: the app's pages do foreground work.
TEST(HiddenPage, RunsAsAVisiblePage)
{
    platform::HiddenPage page;
    EXPECT_EQ(evaluate(page, QStringLiteral("document.visibilityState")).value.toString(), "visible");
}

TEST(HiddenPage, AThrowingProgramGivesAnErrorOnce)
{
    int calls = 0;
    QEventLoop loop;
    sharedPage().evaluate(QStringLiteral("(function(){ throw new Error('x'); })()"),
                          [&](const QVariant& value, const QString& error) {
                              ++calls;
                              EXPECT_FALSE(value.isValid());
                              EXPECT_FALSE(error.isEmpty());
                              QTimer::singleShot(200, &loop, &QEventLoop::quit);
                          });
    loop.exec();
    EXPECT_EQ(calls, 1);
}

TEST(HiddenPage, SeveralEvaluationsMayBeOutstanding)
{
    QList<int> order;
    QEventLoop loop;
    for (int i = 0; i < 5; ++i) {
        sharedPage().evaluate(QStringLiteral("%1 * 10").arg(i), [&, i](const QVariant& value, const QString&) {
            EXPECT_EQ(value.toInt(), i * 10);
            order.append(i);
            if (order.size() == 5)
                loop.quit();
        });
    }
    EXPECT_EQ(sharedPage().outstanding(), 5);
    loop.exec();
    EXPECT_EQ(order.size(), 5);
    EXPECT_EQ(sharedPage().outstanding(), 0);
}

TEST(HiddenPage, ProgramsOfOneEvaluationRunInTurnWithNothingBetween)
{
    // Each evaluation leaves its own value under one name and reads it back at its end:
    // started back to back, none may see another's.
    QStringList answers(4);
    int done = 0;
    QEventLoop loop;
    for (int i = 0; i < 4; ++i) {
        const QStringList programs = {QStringLiteral("var shared = ['%1'];").arg(i),
                                      QStringLiteral("shared.push('%1');").arg(i * 10),
                                      QStringLiteral("shared.join()")};
        sharedPage().evaluate(programs, [&, i](const QVariant& value, const QString&) {
            answers[i] = value.toString();
            if (++done == 4)
                loop.quit();
        });
    }
    loop.exec();
    EXPECT_EQ(answers, (QStringList{"0,0", "1,10", "2,20", "3,30"}));

    // No programs at all is an evaluation that fails.
    std::optional<Answer> none;
    sharedPage().evaluate(QStringList(), [&](const QVariant& value, const QString& error) {
        none = Answer{value, error};
        loop.quit();
    });
    if (!none)
        loop.exec();
    EXPECT_FALSE(none->value.isValid());
    EXPECT_FALSE(none->error.isEmpty());
}

TEST(HiddenPage, ARunawayProgramTimesOutAndThePageRecovers)
{
    platform::HiddenPage page;
    ASSERT_EQ(evaluate(page, QStringLiteral("1")).value.toInt(), 1);
    QElapsedTimer clock;
    clock.start();
    auto stuck = evaluate(page, QStringLiteral("for (;;) {}"), 500);
    EXPECT_FALSE(stuck.value.isValid());
    EXPECT_EQ(stuck.error, "timed out");
    EXPECT_LT(clock.elapsed(), 5000);
    auto next = evaluate(page, QStringLiteral("'alive'"));
    EXPECT_EQ(next.value.toString(), "alive");
}

// The engine held up as a loaded machine holds it, for as long as this lives: the launcher that
// starts the web processes of new pages is stopped, so that a page made meanwhile waits for its
// process. Pages already running serve on.
class HeldEngine {
public:
    HeldEngine()
    {
        for (const QString& pid : nimo::test::childProcesses()) {
            QFile command(QStringLiteral("/proc/%1/cmdline").arg(pid));
            if (command.open(QIODevice::ReadOnly) && command.readAll().contains("--type=zygote") &&
                ::kill(pid.toInt(), SIGSTOP) == 0)
                stopped_.append(pid.toInt());
        }
    }
    ~HeldEngine() { release(); }
    HeldEngine(const HeldEngine&) = delete;
    HeldEngine& operator=(const HeldEngine&) = delete;

    bool holding() const { return !stopped_.isEmpty(); }
    void release()
    {
        for (int pid : std::as_const(stopped_))
            ::kill(pid, SIGCONT);
        stopped_.clear();
    }

private:
    QList<int> stopped_;
};

// A program's time counts its own run: not the wait for its page's web process to start, nor
// the programs asked before it. The wait for a web process has a bound of its own.
TEST(HiddenPage, ProgramsAskedAtOnceEachGetTheirOwnTime)
{
    constexpr int timeout = 3000;
    const auto askAtOnce = [](platform::HiddenPage& page, const QStringList& programs, int timeout) {
        auto answers = std::make_shared<QStringList>();
        for (const QString& program : programs)
            page.evaluate(
                program,
                [answers](const QVariant& value, const QString& error) {
                    answers->append(value.isValid() ? value.toString() : error);
                },
                timeout);
        return answers;
    };

    // The engine's launcher runs once a first page has answered.
    platform::HiddenPage first;
    ASSERT_EQ(evaluate(first, QStringLiteral("1")).value.toInt(), 1);
    {
        HeldEngine held;
        ASSERT_TRUE(held.holding());
        platform::HiddenPage starting;
        const auto answers =
            askAtOnce(starting, {QStringLiteral("'a'"), QStringLiteral("'b'"), QStringLiteral("'c'")}, timeout);
        // Held past the programs' time.
        QElapsedTimer clock;
        clock.start();
        nimo::test::waitFor([&] { return !answers->isEmpty() || clock.hasExpired(timeout * 3 / 2); });
        held.release();
        ASSERT_TRUE(nimo::test::waitFor([&] { return answers->size() == 3; }));
        EXPECT_EQ(answers->join(u',').toStdString(), "a,b,c");
    }
    {
        HeldEngine held;
        ASSERT_TRUE(held.holding());
        platform::HiddenPage neverStarts(timeout);
        const auto answers = askAtOnce(neverStarts, {QStringLiteral("'a'"), QStringLiteral("'b'")}, timeout);
        ASSERT_TRUE(nimo::test::waitFor([&] { return answers->size() == 2; }));
        EXPECT_EQ(answers->join(u',').toStdString(), "the page did not start,the page did not start");
    }

    // Each program runs for half its time; together they run for twice as long.
    const QString busy = QStringLiteral("(function() { const end = Date.now() + %1; while (Date.now() < end) {} "
                                        "return 'done'; })()")
                             .arg(timeout / 2);
    const auto answers = askAtOnce(first, QStringList(4, busy), timeout);
    ASSERT_TRUE(nimo::test::waitFor([&] { return answers->size() == 4; }));
    EXPECT_EQ(answers->join(u',').toStdString(), "done,done,done,done");
}

TEST(HiddenPage, ALibraryGoesOverOncePerPageAndAfterAnother)
{
    platform::HiddenPage page;
    // Each run of the library counts itself in the page.
    const QString counting = QStringLiteral("var runs = (typeof runs === 'number' ? runs : 0) + 1;"
                                            "function answer() { return runs; }");
    const QString other = QStringLiteral("function answer() { return 'other'; }");
    EXPECT_EQ(evaluate(page, "answer()", 10000, counting).value.toInt(), 1);
    EXPECT_EQ(evaluate(page, "answer()", 10000, counting).value.toInt(), 1);
    EXPECT_EQ(evaluate(page, "answer()", 10000, other).value.toString(), "other");
    EXPECT_EQ(evaluate(page, "answer()", 10000, counting).value.toInt(), 2);

    EXPECT_EQ(evaluate(page, "for (;;) {}", 500, counting).error, "timed out");
    // The replaced page starts without it.
    EXPECT_EQ(evaluate(page, "answer()", 10000, counting).value.toInt(), 1);
}

// Filling and freeing much memory takes seconds on a loaded machine, and a program that runs out
// of time costs the page its process.
constexpr int memoryTimeout = 60000;

// What one page leaves in a web process stays with the pages after it. A process holding much
// garbage collects it and serves on, the page shown all along: the state of the page is kept, so
// no other process took over.
TEST(HiddenPage, AProcessHoldingMuchGarbageCollectsItAndServesOn)
{
    platform::HiddenPage page;
    const QString marked = QStringLiteral("var marker = 'kept'; marker");
    ASSERT_EQ(evaluate(page, marked, memoryTimeout).value.toString(), "kept");
    // The mark on the document keeps its script object as long as the document lives.
    const QString garbage = QStringLiteral(
        "var parsed = new DOMParser().parseFromString('<p class=\"a\">text</p>'.repeat(250000), 'text/html');"
        "parsed.mark = 1; var weak = new WeakRef(parsed);"
        "var count = parsed.getElementsByTagName('p').length; parsed = null; count");
    ASSERT_EQ(evaluate(page, garbage, memoryTimeout).value.toInt(), 250000);
    // Each probe parses a small page, as pages do.
    const QString probe = QStringLiteral(
        "new DOMParser().parseFromString('<p>text</p>'.repeat(5000), 'text/html').body.childElementCount,"
        "(weak.deref() ? 'held ' : 'collected ') + document.visibilityState + ' ' + marker");
    QString seen;
    for (int evaluation = 0; evaluation < 12 && !seen.startsWith(u"collected"); ++evaluation) {
        seen = evaluate(page, probe, memoryTimeout).value.toString();
        EXPECT_TRUE(seen.endsWith(u"visible kept")) << qPrintable(seen);
    }
    EXPECT_EQ(seen.toStdString(), "collected visible kept");
}

// What a process cannot collect is its own: one holding much more than its bound is replaced by a
// fresh one before the next page, which has read the library by the time it takes over; one a
// little over it after some pages; one that holds little keeps serving.
TEST(HiddenPage, AProcessHoldingMuchMemoryIsReplacedBeforeTheNextPage)
{
    platform::HiddenPage page;
    const QString counting = QStringLiteral("var runs = (typeof runs === 'number' ? runs : 0) + 1;"
                                            "function answer() { return runs; }");
    const auto held =
        evaluate(page, QStringLiteral("var held = new Uint8Array(160 * 1024 * 1024).fill(1); held.length"),
                 memoryTimeout, counting);
    EXPECT_EQ(held.value.toLongLong(), 160 * 1024 * 1024);
    EXPECT_EQ(evaluate(page, QStringLiteral("typeof held"), memoryTimeout, counting).value.toString(), "undefined");
    EXPECT_EQ(evaluate(page, QStringLiteral("answer()"), memoryTimeout, counting).value.toInt(), 1);

    EXPECT_EQ(evaluate(page, QStringLiteral("var over = new Uint8Array(88 * 1024 * 1024).fill(1); over.length"),
                       memoryTimeout)
                  .value.toLongLong(),
              88 * 1024 * 1024);
    // Its successor takes some time to start.
    QStringList seen;
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < 60000 && !seen.contains(u"undefined"))
        seen.append(evaluate(page, QStringLiteral("typeof over"), memoryTimeout).value.toString());
    EXPECT_EQ(seen.first(), "object");
    EXPECT_GT(seen.size(), 16);
    EXPECT_EQ(seen.last(), "undefined");

    EXPECT_EQ(
        evaluate(page, QStringLiteral("var kept = new Uint8Array(8 * 1024 * 1024).fill(1); kept.length"), memoryTimeout)
            .value.toLongLong(),
        8 * 1024 * 1024);
    for (int evaluation = 0; evaluation < 10; ++evaluation)
        EXPECT_EQ(evaluate(page, QStringLiteral("typeof kept"), memoryTimeout).value.toString(), "object");
}

} // namespace
