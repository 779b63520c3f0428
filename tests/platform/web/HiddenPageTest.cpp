#include "platform/web/HiddenPage.h"

#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>
#include <gtest/gtest.h>
#include <optional>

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
    QElapsedTimer clock;
    clock.start();
    auto stuck = evaluate(page, QStringLiteral("for (;;) {}"), 500);
    EXPECT_FALSE(stuck.value.isValid());
    EXPECT_EQ(stuck.error, "timed out");
    EXPECT_LT(clock.elapsed(), 5000);
    auto next = evaluate(page, QStringLiteral("'alive'"));
    EXPECT_EQ(next.value.toString(), "alive");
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

// What one page leaves in a web process stays with the pages after it: a process that holds
// much of its own is replaced by a fresh one before the next page, which has read the library
// by the time it takes over; one that holds little keeps serving.
TEST(HiddenPage, AProcessHoldingMuchMemoryIsReplacedBeforeTheNextPage)
{
    platform::HiddenPage page;
    const QString counting = QStringLiteral("var runs = (typeof runs === 'number' ? runs : 0) + 1;"
                                            "function answer() { return runs; }");
    const auto held = evaluate(
        page, QStringLiteral("var held = new Uint8Array(64 * 1024 * 1024).fill(1); held.length"), 10000, counting);
    EXPECT_EQ(held.value.toLongLong(), 64 * 1024 * 1024);
    EXPECT_EQ(evaluate(page, QStringLiteral("typeof held"), 10000, counting).value.toString(), "undefined");
    EXPECT_EQ(evaluate(page, QStringLiteral("answer()"), 10000, counting).value.toInt(), 1);

    EXPECT_EQ(evaluate(page, QStringLiteral("var kept = new Uint8Array(8 * 1024 * 1024).fill(1); kept.length"))
                  .value.toLongLong(),
              8 * 1024 * 1024);
    for (int evaluation = 0; evaluation < 10; ++evaluation)
        EXPECT_EQ(evaluate(page, QStringLiteral("typeof kept")).value.toString(), "object");
}

} // namespace
