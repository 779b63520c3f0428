#pragma once

#include "framework/extraction/Pantry.h"

#include <QElapsedTimer>
#include <QHash>
#include <QList>
#include <QObject>
#include <QSet>
#include <QString>
#include <functional>
#include <memory>
#include <optional>

namespace pantry {
class CoreFeedParser;
}

namespace nimo {

class FeedObject;

// Brings new recipes in from the subscribed feeds: one parser per feed address, then the
// feed's entries one at a time from the last to the first. An entry already handled or
// deleted by the user is skipped; every other entry's page is downloaded and its recipe stored
// as a feed recipe with a log row. A page that gives no recipe is logged and never fetched
// again; a page that could not be fetched (offline, time-out, server error) is left for the
// next refresh. At most a few pages are extracted at once, whatever the number of feeds.
class FeedRefresher : public QObject {
    Q_OBJECT
public:
    static inline const QString didChangeNotification = QStringLiteral("FeedRefresher.didChange");
    static FeedRefresher& shared();
    // Drops the shared refresher (tests).
    static void reset();

    FeedRefresher();
    ~FeedRefresher() override;

    enum class EntryOutcome { found, noRecipe, failed };
    using EntryHandler = std::function<void(EntryOutcome outcome, std::optional<pantry::Pantry> recipe)>;
    // Downloads an entry's page and extracts its recipe, its main image loaded; replaceable.
    std::function<void(const QString& url, EntryHandler handler)> fetchEntry;
    static void fetchEntryPage(const QString& url, EntryHandler handler);
    static int maximumPagesAtOnce;

    // Run after every change of the refreshing state, on the main queue.
    std::function<void()> refreshingStateChangedHandler;
    // For the feeds section's selection: any feed when all feeds are shown, else the one shown.
    bool isRefreshing() const;
    bool isRefreshing(const FeedObject& feed) const;
    bool isRefreshingAnything() const { return !refreshingFeeds_.isEmpty(); }

    void refreshAll();
    // One feed; single runs once, otherwise page 2 and later read the address with "?paged=".
    void refresh(const std::shared_ptr<FeedObject>& feed, int page, bool single);

    // Entry pages being downloaded or extracted now, and the most seen at once.
    int pagesInFlight() const { return pagesInFlight_; }
    int mostPagesInFlight() const { return mostPagesInFlight_; }

private:
    struct Relay;
    struct Run;
    void handleCompletion(const void* parser);
    void processNext(const std::shared_ptr<Run>& run);
    void continueLater(const std::shared_ptr<Run>& run);
    void processEntry(const std::shared_ptr<Run>& run, const QString& link, const QDateTime& published);
    void finish(const std::shared_ptr<Run>& run);
    void logEntry(const QString& externalId);
    void acquirePage(std::function<void()> start);
    void releasePage();
    void setNeedsSave();
    void saveIfNeeded();
    void notifyChange();
    bool start(const std::shared_ptr<FeedObject>& feed, const QString& address, std::optional<int> page);

    QHash<QString, std::shared_ptr<pantry::CoreFeedParser>> parsers_;
    QHash<QString, std::shared_ptr<FeedObject>> refreshingFeeds_;
    std::shared_ptr<Relay> relay_;
    // Entries logged, stored or being fetched in this process: never fetched twice.
    QSet<QString> handled_;
    int pagesInFlight_ = 0;
    int mostPagesInFlight_ = 0;
    QList<std::function<void()>> waitingPages_;
    QElapsedTimer sinceLastSave_;
    bool needsSave_ = false;
    bool saveScheduled_ = false;
};

} // namespace nimo
