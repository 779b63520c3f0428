/*
 * Helpers that run a feed parser to completion inside a test. runParser() starts a parser,
 * attaches a counting delegate and waits for its first completion call, then returns both so that
 * the test can inspect the feed and the count.
 */
#pragma once

#include "framework/feeds/FeedParsers.h"
#include "tests/support/LocalHttpServer.h"
#include "tests/support/Wait.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QThread>
#include <atomic>

namespace nimo::test {

inline QByteArray fixture(const QString& name)
{
    QFile file(QStringLiteral(NIMO_TEST_DATA "/fixtures/") + name);
    file.open(QIODevice::ReadOnly);
    return file.readAll();
}

class RecordingDelegate final : public pantry::CoreParserDelegate {
public:
    std::atomic<int> calls = 0;
    void parserDidComplete(pantry::CoreParser&) override { ++calls; }
};

// A parser of one address of the server, run to its end.
struct FinishedParser {
    std::shared_ptr<pantry::CoreFeedParser> parser;
    std::shared_ptr<RecordingDelegate> delegate = std::make_shared<RecordingDelegate>();

    const pantry::CoreParser::Feed& feed() const { return parser->feed(); }
};

// When make() yields no parser, the result comes back at once with a null parser, so check that
// pointer before calling feed(), which dereferences it.
inline FinishedParser runParser(const QByteArray& url, const QString& guess = QStringLiteral("xml"),
                                const std::optional<pantry::HeaderFields>& headers = std::nullopt)
{
    FinishedParser run;
    run.parser = pantry::CoreFeedParser::make(QStringLiteral("test"), QString::fromLatin1(url), headers, guess);
    if (!run.parser)
        return run;
    run.parser->setDelegate(run.delegate);
    waitFor([&] { return run.delegate->calls > 0; });
    return run;
}

} // namespace nimo::test
