#pragma once

#include <QDateTime>
#include <QList>
#include <QObject>
#include <QString>
#include <functional>
#include <memory>
#include <optional>

#include "platform/notifications/NotificationCenter.h"

class QWidget;

namespace platform {
class FetchedResultsController;
}

namespace nimo {

class EditBookmarkController;

// The browser's memory of pages: bookmarks in the synchronised store, history on this device.
// Both keep the page's full address, scheme included.
class Sites {
public:
    Sites() = delete;

    static const QString& bookmarksSection();
    static const QString& historySection();

    // One suggestion. Equal when section, address and date are; the title takes no part.
    struct Site {
        QString section;
        QString label;
        QString url;
        std::optional<QDateTime> date;

        bool isBookmark() const { return section == bookmarksSection(); }
        friend bool operator==(const Site& a, const Site& b)
        {
            return a.section == b.section && a.url == b.url && a.date == b.date;
        }
    };

    // The live source of both suggestion lists, newest first, bookmarks without repeated
    // addresses. The first delivery comes on the next turn of the main queue; later ones after
    // each change of either list and after each reload of the synchronised store.
    class Entries {
    public:
        using ChangeHandler = std::function<void(const QList<Site>& bookmarks, const QList<Site>& history)>;
        explicit Entries(ChangeHandler handler);
        ~Entries();

        bool isReady() const { return ready_; }
        const QList<Site>& bookmarksResults() const { return bookmarksResults_; }
        const QList<Site>& historyResults() const { return historyResults_; }
        // The listed Site equal to the given one (with its current title), or the given one.
        Site current(const Site& site) const;

    private:
        void resetBookmarks();
        void reloadBookmarks();
        void reloadHistory();
        void contentDidChange(bool bookmarks);

        ChangeHandler handler_;
        bool ready_ = false;
        QList<Site> bookmarksResults_;
        QList<Site> historyResults_;
        std::unique_ptr<platform::FetchedResultsController> bookmarks_;
        std::unique_ptr<platform::FetchedResultsController> history_;
        platform::NotificationCenter::Token reloadObserver_;
        std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
    };

    // Records a visit; app links and blank addresses are not recorded.
    static void addToHistory(const QString& url, const QString& title);
    // Shows the Add Bookmark sheet for the page; nothing for app links and blank addresses.
    static EditBookmarkController* addBookmark(const QString& url, const QString& title, QWidget* presenter = nullptr);
    // Shows the Edit Bookmark sheet for a bookmark suggestion.
    static EditBookmarkController* editBookmark(const Site& site, QWidget* presenter = nullptr);
    // Creates or updates the bookmark of the address and saves.
    static void saveBookmark(const QString& url, const QString& title, bool keepsDate);
    // Deletes one stored object behind the suggestion and saves.
    static void delete_(const Site& site);

    // The address as the browser shows it: without scheme and a leading "www.".
    static QString displayAddress(const QString& url);
    // Sites without an address seen earlier in the list.
    static QList<Site> unique(const QList<Site>& sites);
    static bool accepts(const QString& url);
    static constexpr qint16 maximumVisits = 32767;
};

} // namespace nimo
