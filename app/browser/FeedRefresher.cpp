/*
 * Downloads the entries of subscribed feeds and stores the recipes found on their pages. A refresh
 * starts one parser per feed address; its report is carried to the main queue and becomes a run,
 * which works through the entries one at a time until none remain or the feed is gone. Runs of
 * different feeds overlap, sharing a limit on page downloads and a set of ids already dealt with.
 * Ids that need no further look are also logged in the local store, with the saves spaced out. A
 * run's address stays among the refreshing feeds until the run finishes, not just until its parser
 * reports.
 */
#include "app/browser/FeedRefresher.h"

#include "app/shell/Content.h"
#include "app/store/FeedDeletions.h"
#include "app/store/FeedObjects.h"
#include "app/store/LocalStore.h"
#include "app/store/RecipePersistence.h"
#include "app/store/Store.h"
#include "framework/feeds/FeedParsers.h"
#include "framework/feeds/PageDownload.h"
#include "framework/model/Recipe.h"
#include "framework/text/StringHelpers.h"
#include "framework/text/UrlStrings.h"
#include "platform/dispatch/Queue.h"
#include "platform/dispatch/WhileAlive.h"
#include "platform/log/Categories.h"
#include "platform/notifications/NotificationCenter.h"
#include "platform/objects/Context.h"

namespace nimo {

int FeedRefresher::maximumPagesAtOnce = 3;

namespace {

constexpr qint64 refresherSaveIntervalMs = 2000;

// Held through a pointer inside a function, so the instance can be destroyed by a reset and made
// afresh on the next use.
std::unique_ptr<FeedRefresher>& sharedRefresher()
{
    static std::unique_ptr<FeedRefresher> refresher;
    return refresher;
}

// A run keeps its feed object in memory even after the subscription is deleted, so a non-null
// pointer proves nothing; the context and the deleted flag are what tell.
bool isAlive(const FeedObject& feed)
{
    return feed.managedObjectContext() && !feed.isDeleted();
}

} // namespace

// Parsers report on their own queue and hold their delegate weakly; the relay takes the
// report to the main queue, where the refresher finds the run by the parser it started.
struct FeedRefresher::Relay : pantry::CoreParserDelegate {
    FeedRefresher* owner = nullptr;
    void parserDidComplete(pantry::CoreParser& parser) override
    {
        // Kept as a bare address because the parser may be gone when the main queue gets to it; it
        // is compared, never dereferenced.
        const void* finished = &parser;
        std::weak_ptr<Relay> weak = std::static_pointer_cast<Relay>(self.lock());
        platform::Queue::main().async([weak, finished] {
            if (auto relay = weak.lock(); relay && relay->owner)
                relay->owner->handleCompletion(finished);
        });
    }
    // Weak, since a shared pointer to itself would keep the relay alive forever.
    std::weak_ptr<Relay> self;
};

// What is left to do for one parsed address. The callbacks of each step hold it by shared pointer,
// so it lives as long as a step is pending. An empty page means no later page follows; hadEntries
// is noted at the start because remaining is emptied along the way.
struct FeedRefresher::Run {
    QString key;
    std::shared_ptr<FeedObject> feed;
    std::optional<int> page;
    QString streamId;
    QList<pantry::CoreParser::Feed::Entry> remaining;
    bool hadEntries = false;
};

FeedRefresher& FeedRefresher::shared()
{
    auto& refresher = sharedRefresher();
    if (!refresher)
        refresher = std::make_unique<FeedRefresher>();
    return *refresher;
}

void FeedRefresher::reset()
{
    sharedRefresher().reset();
}

FeedRefresher::FeedRefresher() : fetchEntry(&FeedRefresher::fetchEntryPage), relay_(std::make_shared<Relay>())
{
    relay_->owner = this;
    relay_->self = relay_;
}

FeedRefresher::~FeedRefresher()
{
    // Someone may still hold the relay for a moment, so a report arriving then must find no owner
    // to call.
    relay_->owner = nullptr;
}

// The default for fetchEntry. It reports failed when the download gives no text or an error, and
// noRecipe when the address is invalid or the page holds nothing usable. The difference matters to
// processEntry: the first is tried again, the second is logged for good.
void FeedRefresher::fetchEntryPage(const QString& url, EntryHandler handler)
{
    const auto address = pantry::String::url(url);
    if (!address) {
        handler(EntryOutcome::noRecipe, std::nullopt);
        return;
    }
    pantry::NSURLSession::PageDownload::html(*address, [url, handler](std::optional<QString> text,
                                                                      std::optional<pantry::URLResponse>,
                                                                      std::optional<pantry::URLError> error) {
        if (!text || error) {
            handler(EntryOutcome::failed, std::nullopt);
            return;
        }
        pantry::Pantry::withHtml(*text, url, false, false, std::nullopt,
                                 [handler](std::optional<pantry::Pantry> found) {
                                     if (!found || found->isEmpty()) {
                                         handler(EntryOutcome::noRecipe, std::nullopt);
                                         return;
                                     }
                                     const pantry::Pantry record = *found;
                                     // The record is handed on only once its load has called back,
                                     // so the receiver can store it straight away.
                                     record.load([record, handler] { handler(EntryOutcome::found, record); });
                                 });
    });
}

// Answers for what the Feeds section shows: with nothing or all feeds selected, any run counts;
// with one feed selected, only a run of that feed does.
bool FeedRefresher::isRefreshing() const
{
    const auto& selected = Content::feeds().selectedItem();
    if (!selected || selected->id == Content::EntryId::allFeeds)
        return !refreshingFeeds_.isEmpty();
    if (const auto feed = std::dynamic_pointer_cast<FeedObject>(selected->representedObject))
        return isRefreshing(*feed);
    return false;
}

bool FeedRefresher::isRefreshing(const FeedObject& feed) const
{
    for (const auto& running : refreshingFeeds_)
        if (running->objectID() == feed.objectID())
            return true;
    return false;
}

void FeedRefresher::refreshAll()
{
    auto request = FeedObject::fetchRequest();
    request.sortDescriptors = {
        {QStringLiteral("title"), true, platform::SortDescriptor::Comparison::LocalizedCaseInsensitive}};
    const auto feeds = Store::shared().viewContext()->fetch<FeedObject>(request);
    for (const auto& feed : feeds.objects) {
        const auto url = feed->string(QStringLiteral("url"));
        if (!feed->id() || !url || refreshingFeeds_.contains(*url))
            continue;
        // No page number is passed, so finish does not go on to older pages.
        start(feed, *url, std::nullopt);
    }
}

// With single set, reads the feed's own address and stops there. Otherwise the page number is kept
// and finish asks for the next one: page 1 reads the plain address, page 2 adds "?paged=2", and so
// on until a page has no entries.
void FeedRefresher::refresh(const std::shared_ptr<FeedObject>& feed, int page, bool single)
{
    const auto url = feed ? feed->string(QStringLiteral("url")) : std::nullopt;
    if (!feed || !feed->id() || !url || refreshingFeeds_.contains(*url))
        return;
    QString address = *url;
    if (!single && page >= 2)
        address += QStringLiteral("?paged=") + QString::number(page);
    start(feed, address, single ? std::nullopt : std::optional(page));
}

bool FeedRefresher::start(const std::shared_ptr<FeedObject>& feed, const QString& address, std::optional<int> page)
{
    const QString type = feed->string(QStringLiteral("type")).value_or(QStringLiteral("xml"));
    auto parser = pantry::CoreFeedParser::make(*feed->id(), address, std::nullopt, type);
    if (!parser) {
        // Nothing will ever finish this run: it is not recorded, so nothing keeps spinning.
        qCWarning(lcFeeds) << "A subscription's address is no feed address; it is not refreshed";
        parsers_.remove(address);
        return false;
    }
    parser->page = page;
    parsers_.insert(address, parser);
    refreshingFeeds_.insert(address, feed);
    // Set after both tables hold the address, so that a report can be matched to its run.
    parser->setDelegate(relay_);
    notifyChange();
    return true;
}

void FeedRefresher::handleCompletion(const void* finished)
{
    QString key;
    std::shared_ptr<pantry::CoreFeedParser> parser;
    for (auto each = parsers_.cbegin(); each != parsers_.cend(); ++each)
        if (static_cast<const pantry::CoreParser*>(each.value().get()) == finished) {
            // The relay took the address of the CoreParser part, so the stored pointer is
            // converted to that same base before comparing; the addresses could differ otherwise.
            key = each.key();
            parser = each.value();
            break;
        }
    if (!parser)
        return;
    const auto feed = refreshingFeeds_.value(key);
    if (!feed) {
        parsers_.remove(key);
        notifyChange();
        return;
    }
    auto run = std::make_shared<Run>();
    run->key = key;
    run->feed = feed;
    run->page = parser->page;
    run->streamId = parser->streamId();
    run->remaining = parser->feed().items.value_or(QList<pantry::CoreParser::Feed::Entry>());
    run->hadEntries = !run->remaining.isEmpty();
    // The parser is no longer needed, but the address stays in refreshingFeeds_ so the feed still
    // counts as refreshing while its entries are processed.
    parsers_.remove(key);
    processNext(run);
}

void FeedRefresher::processNext(const std::shared_ptr<Run>& run)
{
    if (run->remaining.isEmpty() || !isAlive(*run->feed)) {
        finish(run);
        return;
    }
    // Entries are taken from the end of the list, so the last one in the feed is handled first.
    const auto entry = run->remaining.takeLast();
    if (!entry.url) {
        processNext(run);
        return;
    }
    processEntry(run, *entry.url, entry.r_pusblished());
}

// Goes on from a fresh turn of the main queue. Calling processNext directly would deepen the stack
// with each skipped entry, and a long feed of known entries would hold up the interface.
void FeedRefresher::continueLater(const std::shared_ptr<Run>& run)
{
    platform::Queue::main().async(this, [this, run] { processNext(run); });
}

void FeedRefresher::processEntry(const std::shared_ptr<Run>& run, const QString& link, const QDateTime& published)
{
    const QString trimmed = link.trimmed();
    const auto externalId = pantry::String::identifiableUrlString(trimmed);
    if (!externalId) {
        processNext(run);
        return;
    }
    // The set covers ids still in progress or not yet saved; the log covers those of earlier
    // sessions.
    if (handled_.contains(*externalId) || findFeedRecipeLog(*externalId)) {
        continueLater(run);
        return;
    }
    // The user removed this recipe from the feed. Logging its id lets later refreshes skip it at
    // the check above.
    if (deletedIdSet(*run->feed).contains(*externalId)) {
        logEntry(*externalId);
        continueLater(run);
        return;
    }
    // Marked before the download starts, so another feed's run that meets the same link does not
    // fetch it too.
    handled_.insert(*externalId);
    const QString id = *externalId;
    QPointer<FeedRefresher> self(this);
    acquirePage([self, run, trimmed, id, published] {
        if (!self)
            return;
        self->fetchEntry(trimmed, [self, run, id, published](EntryOutcome outcome,
                                                             std::optional<pantry::Pantry> found) {
            // The fetch may answer on any queue, while the run, the page count and the set of ids
            // are used on the main one.
            platform::Queue::main().async([self, run, id, published, outcome, found] {
                if (!self)
                    return;
                // Given back before looking at the outcome, so every path below frees the slot for
                // a waiting page.
                self->releasePage();
                if (outcome == EntryOutcome::failed) {
                    // Tried again at the next refresh.
                    self->handled_.remove(id);
                    self->continueLater(run);
                    return;
                }
                if (outcome == EntryOutcome::noRecipe || !found || !isAlive(*run->feed)) {
                    self->logEntry(id);
                    self->continueLater(run);
                    return;
                }
                auto recipe = std::make_shared<pantry::Recipe>(std::make_shared<pantry::Pantry>(*found), true);
                // The run moves on from the completion, so its next entry waits until this recipe
                // is stored or has failed to be.
                RecipePersistence::saveFeed(
                    recipe, run->feed.get(), id, published, [self, run, found](const std::optional<QString>& error) {
                        if (error)
                            qCWarning(lcFeeds) << "A feed recipe could not be stored:" << *error;
                        found->invalidateImage();
                        if (!self)
                            return;
                        self->continueLater(run);
                    });
            });
        });
    });
}

void FeedRefresher::finish(const std::shared_ptr<Run>& run)
{
    parsers_.remove(run->key);
    refreshingFeeds_.remove(run->key);
    notifyChange();
    if (run->hadEntries && run->page) {
        const QString streamId = run->streamId;
        const int next = *run->page + 1;
        // The feed is looked up again by its id when the block runs, since the subscription may
        // have been deleted by then.
        platform::Queue::main().async(this, [this, streamId, next] {
            if (const auto feed = FeedObject::find(streamId))
                refresh(feed, next, false);
        });
    }
    if (isAlive(*run->feed))
        applyDeletedFeedRecipes(*run->feed);
}

// Records the id at once in memory and then in the background context. The save is requested after
// the insert has been performed, so it finds the new row.
void FeedRefresher::logEntry(const QString& externalId)
{
    handled_.insert(externalId);
    auto background = LocalStore::shared().backgroundContext();
    auto saveLater = platform::whileAlive(this, [this] { setNeedsSave(); });
    background->perform([background, externalId, saveLater] {
        auto request = FeedRecipeLog::fetchRequest();
        request.predicate = platform::Predicate::equal(QStringLiteral("id"), externalId);
        request.fetchLimit = 1;
        if (background->fetch(request).objects.empty())
            background->insert(QStringLiteral("FeedRecipeLog"))->setString(QStringLiteral("id"), externalId);
        platform::Queue::main().async(saveLater);
    });
}

// Starts the download now or queues it. With a limit of 3 and five feeds refreshing, three pages
// load and two wait; when one ends, releasePage lowers the count to 2 and the longest waiting page
// brings it back to 3.
void FeedRefresher::acquirePage(std::function<void()> start)
{
    if (pagesInFlight_ >= maximumPagesAtOnce) {
        waitingPages_.append(std::move(start));
        return;
    }
    ++pagesInFlight_;
    mostPagesInFlight_ = std::max(mostPagesInFlight_, pagesInFlight_);
    start();
}

void FeedRefresher::releasePage()
{
    --pagesInFlight_;
    if (!waitingPages_.isEmpty())
        acquirePage(waitingPages_.takeFirst());
}

// Spaces the saves out. The first request saves at once, as no earlier save counts as 2001 ms ago.
// One made 500 ms after a save sets a 2 second timer, and requests until it fires join that same
// save.
void FeedRefresher::setNeedsSave()
{
    needsSave_ = true;
    if (saveScheduled_)
        return;
    const qint64 since = sinceLastSave_.isValid() ? sinceLastSave_.elapsed() : refresherSaveIntervalMs + 1;
    if (since > refresherSaveIntervalMs) {
        saveIfNeeded();
        return;
    }
    saveScheduled_ = true;
    platform::Queue::main().after(refresherSaveIntervalMs / 1000.0, this, [this] {
        saveScheduled_ = false;
        saveIfNeeded();
    });
}

void FeedRefresher::saveIfNeeded()
{
    if (!needsSave_)
        return;
    // Cleared before the work is queued, so an id logged meanwhile asks for a save of its own.
    needsSave_ = false;
    sinceLastSave_.start();
    auto background = LocalStore::shared().backgroundContext();
    background->perform([background] {
        // Collected before saving, because a saved object no longer counts as inserted.
        const auto inserted = background->insertedObjects();
        // Refreshing is the program's own doing: a failure is logged, the context drops the
        // batch and the next refresh fetches it again.
        (void)LocalStore::shared().saveBackgroundContext();
        // The saved rows and their pictures leave memory.
        for (const auto& object : inserted)
            background->refresh(object, false);
    });
}

void FeedRefresher::notifyChange()
{
    if (refreshingStateChangedHandler) {
        platform::Queue::main().async(this, [this] {
            // Checked again, as the handler may have been cleared between posting and running.
            if (refreshingStateChangedHandler)
                refreshingStateChangedHandler();
        });
    }
    platform::NotificationCenter::default_().post(didChangeNotification, this);
}

} // namespace nimo
