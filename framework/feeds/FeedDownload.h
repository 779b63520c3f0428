#pragma once

#include "framework/feeds/URLLoading.h"

#include <QMutex>
#include <memory>
#include <optional>

class QThreadPool;

namespace pantry {

class CoreParser;

// Told once when a parser's run has ended, on the parser's worker thread.
class CoreParserDelegate {
public:
    virtual ~CoreParserDelegate() = default;
    virtual void parserDidComplete(CoreParser& parser) = 0;
};

// The base of the feed parsers: creating one (through a subclass's `make`) queues the
// download of one address; the body is screened and handed to `parse()`, and every run ends
// with one call of `finish`, which tells the delegate. Parsers are shared objects: the
// queued download holds its parser weakly, so a parser released early is told nothing.
class CoreParser : public std::enable_shared_from_this<CoreParser> {
public:
    struct Feed;

    virtual ~CoreParser();
    CoreParser(const CoreParser&) = delete;
    CoreParser& operator=(const CoreParser&) = delete;

    // Held weakly. A run that ended before a delegate was first set is reported to it when
    // it is set (on the setting thread), so no completion is lost.
    std::shared_ptr<CoreParserDelegate> delegate() const;
    void setDelegate(const std::shared_ptr<CoreParserDelegate>& delegate);

    const QString& url() const { return url_; }
    const std::optional<HeaderFields>& headers() const { return headers_; }
    bool success() const;
    std::optional<URLError> error() const;
    const std::optional<QByteArray>& data() const { return data_; }
    const std::optional<URLResponse>& response() const { return response_; }

    virtual void didLoad(std::optional<QByteArray> data, std::optional<URLResponse> response,
                         std::optional<URLError> error);
    virtual void parse();
    virtual void finish(bool success, std::optional<URLError> error);

    // The shared queue of every parser: at most min(processor count, 3) runs at once.
    static QThreadPool& queue();

protected:
    CoreParser() = default;
    // Makes the URL and queues the download; false for address text that makes no URL, and
    // nothing is downloaded then.
    bool start(const QString& url, const std::optional<HeaderFields>& headers);

private:
    void tellDelegate();

    mutable QMutex mutex_;
    std::weak_ptr<CoreParserDelegate> delegate_;
    bool delegateSet_ = false;
    bool reportPending_ = false;
    QString url_;
    std::optional<HeaderFields> headers_;
    bool success_ = true;
    std::optional<URLError> error_;
    std::optional<QByteArray> data_;
    std::optional<URLResponse> response_;
};

} // namespace pantry
