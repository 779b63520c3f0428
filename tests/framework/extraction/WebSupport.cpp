/*
 * Lets a test use the shared hidden page as if it answered at once. evaluate and runPageScript
 * both hand the page a callback that fills a local optional, then stay in waitUntil, which keeps
 * the event loop running until the answer has come.
 */
#include "tests/framework/extraction/WebSupport.h"

#include "framework/extraction/PageScript.h"
#include "platform/web/HiddenPage.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <optional>

namespace nimo::test {

namespace {

platform::HiddenPage& page()
{
    // Never deleted, so the page is not torn down with the other statics after the application
    // object has gone.
    static auto* shared = new platform::HiddenPage();
    return *shared;
}

} // namespace

bool waitUntil(const std::function<bool()>& condition, int milliseconds)
{
    QElapsedTimer clock;
    clock.start();
    // The condition is tested before the clock, so one that already holds returns true even with
    // no time allowed.
    while (!condition()) {
        if (clock.elapsed() > milliseconds)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    return true;
}

QVariant evaluate(const QString& program)
{
    std::optional<QVariant> answer;
    page().evaluate(program, [&](const QVariant& value, const QString&) { answer = value; });
    waitUntil([&] { return answer.has_value(); });
    return answer.value_or(QVariant());
}

QVariant runPageScript(const QString& html, const QString& url, bool skipBlocksWhenComplete, QString* error)
{
    // In pieces, as the runner hands pages over.
    auto programs = pantry::PageScript::pieces(html, url, skipBlocksWhenComplete);
    if (!programs) {
        if (error)
            *error = QStringLiteral("too large");
        return {};
    }
    // The callback writes to this frame's locals, so the wait below has to last until it has run.
    std::optional<QVariant> answer;
    const int timeout = pantry::PageScript::timeoutMilliseconds(html.size());
    page().evaluate(
        *programs,
        [&](const QVariant& value, const QString& reason) {
            answer = value;
            if (error)
                *error = reason;
        },
        timeout, pantry::PageScript::library(pantry::PageScript::text()));
    // The page's own time limit ends every evaluation; this wait only outlasts it.
    waitUntil([&] { return answer.has_value(); }, timeout + 10000);
    return answer.value_or(QVariant());
}

} // namespace nimo::test
