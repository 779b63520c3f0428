#pragma once

#include "framework/feeds/FeedDownload.h"
#include "framework/text/HTMLContent.h"

#include <QDateTime>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <optional>

namespace pantry {

// A parsed feed in the shape of a JSON Feed document, whatever its source format. Field
// names are the document's keys; fields the system derives start with "r_".
struct CoreParser::Feed {
    // A feed keeps at most this many entries, whatever its format; the rest are passed over.
    static constexpr qsizetype maximumEntries = 10000;

    struct Link {
        QString href;
        std::optional<QString> type;
        std::optional<QString> rel;
    };

    struct Author {
        std::optional<QString> name;
        std::optional<QString> url;
        std::optional<QString> avatar;
    };

    struct Entry {
        std::optional<bool> hashesExtId = false;
        std::optional<QString> skimlet_feed_url;
        std::optional<QString> id;
        std::optional<QString> url;
        std::optional<QString> external_url;
        std::optional<QString> title;
        std::optional<QString> content_html;
        std::optional<QString> content_text;
        std::optional<QString> summary;
        std::optional<QString> image;
        std::optional<QString> banner_image;
        std::optional<QString> date_published;
        std::optional<QString> date_modified;
        std::optional<Author> author;
        std::optional<QList<Link>> links;
        std::optional<QString> title_html;
        std::optional<QString> summary_html;
        std::optional<QString> author_html;
        // Carried through coding; never filled by the parsers.
        std::optional<HTMLContent> html_title;
        std::optional<HTMLContent> html_content;

        std::optional<QString> r_url() const;
        // The publication date, else the modification date, else the time of the call.
        QDateTime r_pusblished() const;
        // Fills `url`, `image` and `author` from the entry's other fields.
        void cleanUp();
    };

    std::optional<QString> r_type;
    std::optional<bool> hashesExtId = false;
    std::optional<QString> skimlet_url;
    std::optional<QString> title;
    std::optional<QString> description;
    std::optional<QString> home_page_url;
    std::optional<QString> feed_url;
    std::optional<QString> next_url;
    std::optional<QString> icon;
    std::optional<QString> favicon;
    std::optional<Author> author;
    std::optional<QList<Entry>> items;
    std::optional<QList<Link>> links;
    std::optional<QString> title_html;

    QString r_title() const;
    std::optional<QString> r_link() const;
    std::optional<QString> r_url() const;

    // Appends a copy of the entry that names the feed's address, when it has an id or a url.
    void add(Entry entry);
    // Fills `title` and `home_page_url` and completes entry addresses that start with "/".
    void cleanUp();

    // Decodes a JSON Feed document; any key may be missing or null, but a value of the wrong
    // type, or a link without "href", fails the whole document.
    static std::optional<Feed> decode(const QByteArray& json, QString* error = nullptr);
    // Every present field under its key; absent fields are left out.
    QJsonObject encode() const;

    // Feeds are the same feed when their addresses (`r_url`) agree.
    friend bool operator==(const Feed& a, const Feed& b) { return a.r_url() == b.r_url(); }
};

size_t qHash(const CoreParser::Feed& feed, size_t seed = 0);

} // namespace pantry
