/*
 * Checks the feed and entry values on their own, without a server or a parser run: equality and
 * hashing, the fields worked out from others, reading and writing JSON, and the clean-up of an
 * entry. The fields are mostly optional, so many cases turn on the difference between an absent
 * value and an empty or unusable one.
 */
#include "framework/feeds/ParsedFeed.h"

#include <QJsonDocument>
#include <QSet>
#include <gtest/gtest.h>

using namespace pantry;
using ParsedFeed = CoreParser::Feed;

namespace {

// Builds a feed from the two addresses that decide equality; the title is there to show that it
// plays no part.
ParsedFeed feedWith(std::optional<QString> feedUrl, std::optional<QString> skimletUrl, QString title = {})
{
    ParsedFeed feed;
    feed.feed_url = std::move(feedUrl);
    feed.skimlet_url = std::move(skimletUrl);
    feed.title = title;
    return feed;
}

} // namespace

TEST(FeedModel, FeedsAreTheSameFeedWhenTheirAddressesAgree)
{
    // feed_url decides when present, with the blanks around it cut. skimlet_url stands in only
    // when feed_url is absent, and is compared exactly, so one trailing blank makes two feeds. In
    // the last case feed_url ends in /x and hides the matching skimlet_url. Two feeds without
    // addresses are equal.
    const struct {
        ParsedFeed a, b;
        bool equal;
    } cases[] = {
        {feedWith(" https://a.test/feed\n", {}), feedWith("https://a.test/feed", {}), true},
        {feedWith("https://a.test/feed", {}, "One"), feedWith("https://a.test/feed", {}, "Two"), true},
        {feedWith({}, "https://a.test/feed"), feedWith({}, "https://a.test/feed"), true},
        {feedWith({}, "https://a.test/feed "), feedWith({}, "https://a.test/feed"), false},
        {feedWith({}, {}), feedWith({}, {}), true},
        {feedWith({}, {}), feedWith({}, "https://a.test/feed"), false},
        {feedWith("https://a.test/x", "https://a.test/feed"), feedWith({}, "https://a.test/feed"), false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.a == c.b, c.equal) << c.a.r_url().value_or("-").toStdString() << " / "
                                       << c.b.r_url().value_or("-").toStdString();
        // Equal feeds must share a hash, or a QSet would keep both. Unequal ones may collide, so
        // nothing is asked of them.
        if (c.equal) {
            EXPECT_EQ(qHash(c.a), qHash(c.b));
        }
    }
    QSet<ParsedFeed> set{feedWith(" https://a.test/feed", {}), feedWith("https://a.test/feed", {})};
    EXPECT_EQ(set.size(), 1);
}

TEST(FeedModel, DerivedFields)
{
    ParsedFeed feed;
    // A missing title reads as an empty string, so callers need not test for it.
    EXPECT_EQ(feed.r_title(), "");
    feed.home_page_url = QStringLiteral("  https://a.test/\n");
    // The derived addresses are trimmed while the stored fields keep their blanks.
    EXPECT_EQ(feed.r_link(), "https://a.test/");

    ParsedFeed::Entry entry;
    entry.url = QStringLiteral("\n https://a.test/soup ");
    EXPECT_EQ(entry.r_url(), "https://a.test/soup");
}

// date_published is tried first and date_modified second, each in the mail form and the ISO form.
// An unreadable first date counts like a missing one.
TEST(FeedModel, EntryDatesComeFromTheFormsFeedsUse)
{
    const struct {
        const char* published;
        const char* modified;
        const char* expected; // UTC, ISO
    } cases[] = {
        {"Tue, 05 Mar 2024 10:30:00 +0100", nullptr, "2024-03-05T09:30:00Z"},
        {"Tue, 05 Mar 2024 10:30:00 GMT", nullptr, "2024-03-05T10:30:00Z"},
        {"2024-03-05T18:30:02Z", nullptr, "2024-03-05T18:30:02Z"},
        {"2024-03-05T18:30:02+01:00", nullptr, "2024-03-05T17:30:02Z"},
        {"2024-03-05T18:30:02.250-05:00", nullptr, "2024-03-05T23:30:02Z"},
        {"not a date", "2024-03-06T09:00:00Z", "2024-03-06T09:00:00Z"},
        {nullptr, "Wed, 06 Mar 2024 09:00:00 +0000", "2024-03-06T09:00:00Z"},
    };
    for (const auto& c : cases) {
        ParsedFeed::Entry entry;
        if (c.published)
            entry.date_published = QString::fromLatin1(c.published);
        if (c.modified)
            entry.date_modified = QString::fromLatin1(c.modified);
        // Compared in UTC, so the offset has to be applied: 10:30 at +0100 is 09:30, and 18:30 at
        // -05:00 is 23:30. The ISO text shows whole seconds, so the .250 does not appear.
        EXPECT_EQ(entry.r_pusblished().toUTC().toString(Qt::ISODate), c.expected)
            << (c.published ? c.published : c.modified);
    }
    ParsedFeed::Entry undated;
    undated.date_published = QStringLiteral("someday");
    // Taken before the call, because an entry with no readable date gets the current time.
    const QDateTime before = QDateTime::currentDateTime();
    EXPECT_GE(undated.r_pusblished(), before);
}

TEST(FeedModel, DecodingIsStrictAboutTypesButNotAboutMissingKeys)
{
    // A null title counts as missing, and a missing hashesExtId becomes false.
    const auto feed = ParsedFeed::decode(R"({"title": null, "version": "1", "items": [{"url": "https://a.test/1"}]})");
    ASSERT_TRUE(feed);
    EXPECT_FALSE(feed->title);
    EXPECT_FALSE(feed->hashesExtId);
    ASSERT_EQ(feed->items->size(), 1);
    EXPECT_EQ(feed->items->at(0).url, "https://a.test/1");
    EXPECT_FALSE(feed->items->at(0).hashesExtId);
    EXPECT_FALSE(feed->items->at(0).id);

    // One wrong type anywhere fails the whole document, even deep in an item; it is not skipped.
    // The link without an address fails too, so that key may not be left out. The empty text is
    // not a document at all.
    for (const char* bad :
         {R"({"items": [{"id": 17}]})", R"({"links": [{"rel": "alternate"}]})", R"({"hashesExtId": "yes"})",
          R"({"items": {"id": "1"}})", R"({"items": [3]})", R"({"items": [{"html_title": {"html": 1}}]})", R"([1, 2])",
          R"({"title": "unterminated)", ""}) {
        QString error;
        EXPECT_FALSE(ParsedFeed::decode(bad, &error)) << bad;
        EXPECT_FALSE(error.isEmpty()) << bad;
    }
}

TEST(FeedModel, EncodingLeavesAbsentFieldsOut)
{
    // hashesExtId is a plain bool with no absent state, so it is the one key an empty feed writes.
    EXPECT_EQ(QJsonDocument(ParsedFeed().encode()).toJson(QJsonDocument::Compact), R"({"hashesExtId":false})");

    ParsedFeed feed;
    feed.title = QStringLiteral("T");
    ParsedFeed::Entry entry;
    entry.url = QStringLiteral("https://a.test/1");
    entry.links =
        QList<ParsedFeed::Link>{{QStringLiteral("https://a.test/1"), std::nullopt, QStringLiteral("alternate")}};
    feed.items = QList<ParsedFeed::Entry>{entry};
    // A round trip: what was set comes back, and the link's missing type stays missing and does
    // not turn into an empty string.
    const auto back = ParsedFeed::decode(QJsonDocument(feed.encode()).toJson());
    ASSERT_TRUE(back);
    EXPECT_EQ(back->title, "T");
    EXPECT_EQ(back->items->at(0).links->at(0).rel, "alternate");
    EXPECT_FALSE(back->items->at(0).links->at(0).type);
}

TEST(FeedModel, EntryCleanUpPrefersAlternateLinksThenIdentifiers)
{
    using Link = ParsedFeed::Link;
    const struct {
        std::optional<QList<Link>> links;
        std::optional<QString> url;
        std::optional<QString> id;
        std::optional<QString> expectedUrl;
        // Set when the chosen alternate link has an image type. A blank address is still copied to
        // url but gives no image.
        std::optional<QString> expectedImage;
    } cases[] = {
        {QList<Link>{{"https://a.test/self", {}, "self"}, {"https://a.test/alt", {}, "alternate"}},
         "https://a.test/u",
         {},
         "https://a.test/alt",
         {}},
        // A link of another relation names something other than the entry's page.
        {QList<Link>{{"https://a.test/first", {}, "related"}}, {}, {}, {}, {}},
        {QList<Link>{{"https://a.test/lic", {}, "license"}}, {}, "https://a.test/id", "https://a.test/id", {}},
        {QList<Link>{{"https://a.test/first", {}, "related"}}, "https://a.test/u", {}, "https://a.test/u", {}},
        {QList<Link>{}, {}, "https://a.test/id", "https://a.test/id", {}},
        {{}, {}, "http://a.test/id", "http://a.test/id", {}},
        {{}, {}, "HTTPS://a.test/id", {}, {}},
        {{}, {}, "tag:a.test,2024:1", {}, {}},
        {QList<Link>{{"https://a.test/p.jpg", "image/jpeg", "alternate"}},
         {},
         {},
         "https://a.test/p.jpg",
         "https://a.test/p.jpg"},
        {QList<Link>{{"  ", "image/png", "alternate"}}, {}, {}, "  ", {}},
    };
    for (const auto& c : cases) {
        ParsedFeed::Entry entry;
        entry.links = c.links;
        entry.url = c.url;
        entry.id = c.id;
        entry.cleanUp();
        EXPECT_EQ(entry.url, c.expectedUrl) << c.id.value_or(c.url.value_or("-")).toStdString();
        EXPECT_EQ(entry.image, c.expectedImage);
    }

    ParsedFeed::Entry named;
    // The name element is found whatever the case of its tags, even when the opening and closing
    // tags differ.
    named.author_html = QStringLiteral("<Author><NAME>Ben</name></author>");
    named.cleanUp();
    EXPECT_EQ(named.author->name, "Ben");
    ParsedFeed::Entry plain;
    // Without a name element the whole text is the name, with tags removed and entities decoded.
    plain.author_html = QStringLiteral("<em>Cara</em> &amp; Dan");
    plain.cleanUp();
    EXPECT_EQ(plain.author->name, "Cara & Dan");
}
