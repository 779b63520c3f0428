#pragma once

#include "framework/extraction/Pantry.h"

#include <QCache>
#include <QString>
#include <QVariant>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace platform {
class HiddenPage;
class Queue;
} // namespace platform

namespace pantry {

// Turns pages, their HTML and their addresses into extraction records: it has pages
// downloaded, runs the page script over their HTML in the hidden page, retries once where a
// first run found nothing, lets the classifiers fill in what a record lacks, remembers results
// per address and loads main images. The record's entry points call the shared runner.
class ExtractionRunner : public std::enable_shared_from_this<ExtractionRunner> {
public:
    using Handler = Pantry::Handler;

    struct Options {
        // Main images are never loaded.
        bool devMode = false;
        // The classifiers may complete records that lack ingredients or instructions.
        bool mlEnabled = true;
        // Every decision chooses the classifiers, and they replace what the script found.
        bool mlForce = false;
        // Set by the share extension; nothing here depends on it.
        bool extensionMode = false;
    };

    // Runners live in shared pointers: a run keeps its runner until its handler has run.
    static std::shared_ptr<ExtractionRunner> make(Options options);
    static std::shared_ptr<ExtractionRunner> make();
    ~ExtractionRunner();
    ExtractionRunner(const ExtractionRunner&) = delete;
    ExtractionRunner& operator=(const ExtractionRunner&) = delete;

    // The runner the record's entry points use; made on first use. Tests put in runners
    // with options of their own.
    static ExtractionRunner& shared();
    static void setShared(std::shared_ptr<ExtractionRunner> runner);

    const Options& options() const { return options_; }

    void withResult(const QVariant& result, const std::optional<QString>& url, const std::optional<QString>& token,
                    Handler handler);
    void withPage(const QVariant& page, const std::optional<QString>& url, const std::optional<QString>& token,
                  Handler handler);
    void withUrl(const QString& url, std::optional<Pantry> fallback, bool retrying, const std::optional<QString>& token,
                 Handler handler);
    void withHtml(const QString& html, const QString& url, bool isLiveData, bool retrying,
                  const std::optional<QString>& token, Handler handler);
    void load(const Pantry& record, std::function<void()> completion) const;

    bool mlEnabledFor(const std::optional<QString>& url) const;
    void mlPerform(std::function<void()> work);

    // Results of withUrl by the address string as given: a record, or none when the page
    // gave no record. Bounded; the least recently used entries go first.
    static constexpr int resultCacheCapacity = 256;
    std::optional<std::optional<Pantry>> cachedResult(const QString& url) const;
    void clearResultCache();

    platform::HiddenPage& webView();
    std::optional<QString> pageScriptProgram(const QString& html, const QString& url) const;
    bool runPageScript(const QString& html, const QString& url, Pantry::ScriptCompletion completion);

private:
    explicit ExtractionRunner(Options options);

    // A result and whether it is lasting: false when a download failed or the script threw or
    // ran out of time, so that nothing is remembered for the page.
    using Outcome = std::function<void(std::optional<Pantry> result, bool settled)>;

    void fetchPage(const QString& url, std::optional<Pantry> fallback, bool retrying,
                   const std::optional<QString>& token, Outcome outcome);
    void evaluateHtml(const QString& html, const QString& url, bool isLiveData, bool retrying,
                      const std::optional<QString>& token, Outcome outcome);
    void didFetchPage(const std::optional<QString>& html, const std::optional<QUrl>& responseUrl, const QString& url,
                      bool retrying, const std::optional<QString>& token, Outcome outcome,
                      std::optional<Pantry> fallback);
    void didEvaluate(const QVariant& result, const QString& url, const QString& html, bool isLiveData, bool retrying,
                     const std::optional<QString>& token, Outcome outcome);
    void classifierHop(const Pantry& record, Handler handler);
    bool classifierDecision(const std::optional<QString>& url, const Pantry& tested) const;
    void remember(const QString& url, const std::optional<Pantry>& result);

    const Options options_;
    // Touched on the main queue only.
    QCache<QString, std::optional<Pantry>> resultCache_{resultCacheCapacity};
    std::shared_ptr<platform::Queue> mlQueue_;
    // The first page is the shared hidden web view; more join while every page is busy, so
    // that pages extracted at once are parsed and read by web processes of their own.
    std::vector<std::unique_ptr<platform::HiddenPage>> pages_;
    platform::HiddenPage& leastBusyPage();
    // Pages handed to a page other than the shared one, so that a release knows whether
    // several pages were under way at once since it was planned.
    quint64 pagesBeyondShared_ = 0;
    // Keeps only the shared page once no page has anything under way.
    void releaseIdlePages();
};

} // namespace pantry
