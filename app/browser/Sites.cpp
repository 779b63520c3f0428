/*
 * Reads and writes the browser's bookmarks and history through two object contexts, Store's for
 * bookmarks and LocalStore's for history. The static functions find a stored object by its exact
 * address, and the saving ones insert a new object when none is found. Entries watches both kinds
 * through a fetched results controller each. A change goes through contentDidChange, which
 * rebuilds the list concerned and hands both lists to the handler, but only once the block queued
 * by the constructor has made the first delivery.
 */
#include "app/browser/Sites.h"

#include "app/browser/EditBookmarkController.h"
#include "app/shell/Localized.h"
#include "app/shell/RootViewController.h"
#include "app/shell/SaveReporting.h"
#include "app/store/BrowserObjects.h"
#include "app/store/LocalStore.h"
#include "app/store/Store.h"
#include "framework/text/UrlStrings.h"
#include "platform/dispatch/Queue.h"
#include "platform/objects/Context.h"
#include "platform/objects/FetchedResultsController.h"
#include "platform/ui/Popover.h"

#include <QSet>

namespace nimo {

namespace {

platform::FetchRequest sitesRequest(const QString& entity)
{
    platform::FetchRequest request(entity);
    request.sortDescriptors = {{QStringLiteral("date"), false}};
    return request;
}

// A failed fetch and an empty one both give null.
platform::ManagedObject::Ptr firstWithUrl(platform::Context& context, const QString& entity, const QString& url)
{
    platform::FetchRequest request(entity);
    request.predicate = platform::Predicate::equal(QStringLiteral("url"), url);
    request.fetchLimit = 1;
    auto result = context.fetch(request);
    return result.error || result.objects.empty() ? nullptr : result.objects.front();
}

// A title of spaces alone counts as missing; a title that is kept is not trimmed.
QString titleOrHost(const QString& title, const QString& url)
{
    return title.trimmed().isEmpty() ? pantry::String::host(url) : title;
}

// Objects without a title or an address are left out. When `dated` is false the date stays empty,
// so such Sites compare by section and address alone.
QList<Sites::Site> sitesOf(const platform::FetchedResultsController* controller, const QString& section, bool dated)
{
    QList<Sites::Site> sites;
    if (!controller)
        return sites;
    for (const auto& object : controller->fetchedObjects()) {
        const auto title = object->string(QStringLiteral("title"));
        const auto url = object->string(QStringLiteral("url"));
        if (!title || !url)
            continue;
        sites.append({section, *title, *url, dated ? object->date(QStringLiteral("date")) : std::nullopt});
    }
    return sites;
}

QWidget* presenterOr(QWidget* presenter)
{
    if (presenter)
        return presenter;
    auto* root = RootViewController::shared();
    return root ? root->window() : nullptr;
}

EditBookmarkController* showBookmarkSheet(const QString& url, const QString& title, bool existing, QWidget* presenter)
{
    QWidget* over = presenterOr(presenter);
    if (!over)
        return nullptr;
    auto* sheet = new EditBookmarkController(url, title, existing);
    platform::Sheet::present(sheet, over, sheet->preferredContentSize(over).value_or(QSize()));
    return sheet;
}

} // namespace

// The title is also the identity of the section, since isBookmark() compares against it. It is
// looked up once and then stays the same for the whole run.
const QString& Sites::bookmarksSection()
{
    static const QString title = localized::text(QStringLiteral("browser.Bookmarks"));
    return title;
}

const QString& Sites::historySection()
{
    static const QString title = localized::text(QStringLiteral("browser.History"));
    return title;
}

QString Sites::displayAddress(const QString& url)
{
    return pantry::String::removingUrlScheme(url);
}

// The first of each address wins, and the order is kept: addresses a, b, a give a, b. As the fetch
// is sorted newest first, that is the newest bookmark.
QList<Sites::Site> Sites::unique(const QList<Site>& sites)
{
    QSet<QString> seen;
    QList<Site> kept;
    for (const Site& site : sites)
        if (!seen.contains(site.url)) {
            seen.insert(site.url);
            kept.append(site);
        }
    return kept;
}

bool Sites::accepts(const QString& url)
{
    return !url.startsWith(u"nimo:") && !url.trimmed().isEmpty();
}

void Sites::addToHistory(const QString& url, const QString& title)
{
    if (!accepts(url))
        return;
    auto context = LocalStore::shared().viewContext();
    // A repeated visit reuses the item of its address, so it moves to the top by its new date
    // instead of adding a second row.
    auto item = firstWithUrl(*context, QStringLiteral("BrowserHistoryItem"), url);
    if (!item)
        item = context->insert(QStringLiteral("BrowserHistoryItem"));
    item->setString(QStringLiteral("title"), titleOrHost(title, url));
    item->setString(QStringLiteral("url"), url);
    item->setDate(QStringLiteral("date"), QDateTime::currentDateTimeUtc());
    // The count stops at its largest value instead of wrapping round.
    const qint16 visits = item->int16(QStringLiteral("visited"));
    // The sum is an int and fits the cast back, because visits is below 32767 on that branch:
    // 32766 becomes 32767, and 32767 stays.
    item->setInt16(QStringLiteral("visited"), visits < maximumVisits ? qint16(visits + 1) : maximumVisits);
    // The history follows browsing without being asked for: a failure is logged and this
    // visit left out, so that it does not hold up the next save.
    if (!LocalStore::shared().saveViewContext())
        context->rollback();
}

EditBookmarkController* Sites::addBookmark(const QString& url, const QString& title, QWidget* presenter)
{
    if (!accepts(url))
        return nullptr;
    return showBookmarkSheet(url, title, false, presenter);
}

EditBookmarkController* Sites::editBookmark(const Site& site, QWidget* presenter)
{
    return showBookmarkSheet(site.url, site.label, true, presenter);
}

void Sites::saveBookmark(const QString& url, const QString& title, bool keepsDate)
{
    auto context = Store::shared().viewContext();
    auto bookmark = firstWithUrl(*context, QStringLiteral("BrowserBookmark"), url);
    if (!bookmark)
        bookmark = context->insert(QStringLiteral("BrowserBookmark"));
    bookmark->setString(QStringLiteral("title"), titleOrHost(title, url));
    bookmark->setString(QStringLiteral("url"), url);
    // Keeping the date keeps the bookmark's place in the newest-first list. A bookmark without a
    // date gets one either way, as the sorting needs it.
    if (!keepsDate || !bookmark->date(QStringLiteral("date")))
        bookmark->setDate(QStringLiteral("date"), QDateTime::currentDateTimeUtc());
    saveViewContextReporting(RootViewController::shared());
}

void Sites::delete_(const Site& site)
{
    // The section decides the context, the entity and the save call together; all three must
    // belong to the same store.
    const bool bookmark = site.isBookmark();
    auto context = bookmark ? Store::shared().viewContext() : LocalStore::shared().viewContext();
    auto object = firstWithUrl(
        *context, bookmark ? QStringLiteral("BrowserBookmark") : QStringLiteral("BrowserHistoryItem"), site.url);
    if (!object)
        return;
    context->delete_(object);
    if (bookmark)
        saveViewContextReporting(RootViewController::shared());
    else
        saveLocalViewContextReporting(RootViewController::shared());
}

Sites::Entries::Entries(ChangeHandler handler) : handler_(std::move(handler))
{
    resetBookmarks();
    history_ = std::make_unique<platform::FetchedResultsController>(sitesRequest(QStringLiteral("BrowserHistoryItem")),
                                                                    LocalStore::shared().viewContext());
    history_->setDelegate({nullptr, nullptr, [this] { contentDidChange(false); }});
    history_->performFetch();
    reloadObserver_ = platform::NotificationCenter::default_().addObserver(
        Store::didReloadNotification, &Store::shared(), [this](const platform::Notification&) {
            // The bookmarks controller is built anew over the context Store returns after the
            // reload. History lives in LocalStore and keeps its controller.
            resetBookmarks();
            contentDidChange(true);
        });
    // The queued block can outlive this object. alive_ is destroyed with the object, so the
    // expired weak pointer stops the block before it touches `this`.
    std::weak_ptr<bool> alive = alive_;
    platform::Queue::main().async([this, alive] {
        if (alive.expired())
            return;
        reloadBookmarks();
        reloadHistory();
        // Set before the handler is called, so that isReady() is already true inside it.
        ready_ = true;
        if (handler_)
            handler_(bookmarksResults_, historyResults_);
    });
}

// Defined here because the header only declares FetchedResultsController, and unique_ptr needs the
// complete type to delete it.
Sites::Entries::~Entries() = default;

void Sites::Entries::resetBookmarks()
{
    bookmarks_ = std::make_unique<platform::FetchedResultsController>(sitesRequest(QStringLiteral("BrowserBookmark")),
                                                                      Store::shared().viewContext());
    bookmarks_->setDelegate({nullptr, nullptr, [this] { contentDidChange(true); }});
    bookmarks_->performFetch();
}

void Sites::Entries::reloadBookmarks()
{
    bookmarksResults_ = unique(sitesOf(bookmarks_.get(), bookmarksSection(), false));
}

void Sites::Entries::reloadHistory()
{
    // No unique() is needed here, since addToHistory reuses the item of an address.
    historyResults_ = sitesOf(history_.get(), historySection(), true);
}

void Sites::Entries::contentDidChange(bool bookmarks)
{
    // A change before the first delivery can be dropped: the queued block reads both controllers
    // afresh.
    if (!ready_)
        return;
    if (bookmarks)
        reloadBookmarks();
    else
        reloadHistory();
    if (handler_)
        handler_(bookmarksResults_, historyResults_);
}

// A renamed bookmark still equals its older copy, so the lookup finds the listed one with the new
// title. A history page visited again has a new date, matches nothing, and the given Site comes
// back.
Sites::Site Sites::Entries::current(const Site& site) const
{
    for (const QList<Site>* list : {&bookmarksResults_, &historyResults_})
        for (const Site& each : *list)
            if (each == site)
                return each;
    return site;
}

} // namespace nimo
