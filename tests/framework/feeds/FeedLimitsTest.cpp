// Hostile and oversized feeds: the XML reader keeps to its bounds on entries and memory. The
// inputs are made here, not kept in the repository.
#include "framework/feeds/FeedXMLReader.h"
#include "tests/support/PeakMemory.h"

#include <QStringEncoder>
#include <gtest/gtest.h>

using namespace pantry;

namespace {

// Joins head, count parts and tail. Each part gets its index, so entries can differ from one
// another.
QByteArray repeated(const QByteArray& head, qsizetype count, const std::function<QByteArray(qsizetype)>& part,
                    const QByteArray& tail)
{
    QByteArray xml = head;
    for (qsizetype i = 0; i < count; ++i)
        xml += part(i);
    return xml + tail;
}

// Numbered links, /0, /1 and so on, give each item an address of its own, since an item without
// one is dropped.
QByteArray tinyItems(qsizetype count)
{
    return repeated(
        "<rss><channel>", count, [](qsizetype i) { return "<item><link>/" + QByteArray::number(i) + "</link></item>"; },
        "</channel></rss>");
}

} // namespace

TEST(FeedLimits, HostileFeedsStayWithinTheirBounds)
{
    constexpr qsizetype eightMegabytes = 8 * 1024 * 1024;
    // Floods are cut, not refused: the reader keeps what fits and still succeeds. Only the nesting
    // case fails, with about 2.8 million open elements of three bytes each. The items with an
    // unclosed <b> are all lost, yet the read itself succeeds with none.
    const struct {
        const char* name;
        QByteArray body;
        bool success;
        qsizetype entries;
    } cases[] = {
        {"a million tiny items", tinyItems(1000000), true, FeedXMLReader::maximumEntries},
        {"a title of bare ampersands",
         "<rss><channel><title>" + QByteArray(eightMegabytes, '&') + "</title></channel></rss>", true, 0},
        {"one long title", "<rss><channel><title>" + QByteArray(eightMegabytes, 's') + "</title></channel></rss>", true,
         0},
        {"an entry with a flood of links",
         repeated(
             "<feed><entry>", eightMegabytes / 20, [](qsizetype) { return QByteArray("<link href=\"/a\"/>"); },
             "</entry></feed>"),
         true, 1},
        {"a flood of entries that cannot be mended",
         repeated(
             "<rss><channel>", eightMegabytes / 48,
             [](qsizetype i) { return "<item><link>/" + QByteArray::number(i) + "</link><b></item>"; },
             "</channel></rss>"),
         true, 0},
        {"UTF-16",
         QStringEncoder(QStringEncoder::Utf16LE,
                        QStringEncoder::Flag::WriteBom)(QString::fromLatin1(tinyItems(200000))),
         true, FeedXMLReader::maximumEntries},
        {"elements nested too deep", "<rss>" + QByteArray(eightMegabytes / 3, 'x').replace("x", "<a>") + "</rss>",
         false, 0},
    };
    for (const auto& c : cases) {
        CoreParser::Feed feed;
        platform::Result<void> result;
        // The body is built before measuring starts, so the growth is that of reading alone.
        const qint64 growth = nimo::test::peakResidentGrowth([&] { result = FeedXMLReader::read(c.body, feed); });
        EXPECT_EQ(result.ok(), c.success) << c.name;
        EXPECT_EQ(feed.items.value_or(QList<CoreParser::Feed::Entry>{}).size(), c.entries) << c.name;
        // An eight-megabyte title is shortened to the limit and does not make the feed fail.
        EXPECT_LE(feed.title_html.value_or(QString()).size(), FeedXMLReader::maximumText) << c.name;
        // The entry with about 419,000 links still counts as one entry; its list of links is what
        // gets cut.
        if (feed.items && !feed.items->isEmpty()) {
            EXPECT_LE(feed.items->first().links.value_or(QList<CoreParser::Feed::Link>{}).size(),
                      FeedXMLReader::maximumLinks)
                << c.name;
        }
        // With the input itself, at most four times its size.
        EXPECT_LT(growth, 3 * c.body.size()) << c.name;
    }
}

TEST(FeedLimits, AJsonFeedKeepsAsManyEntriesAsAnXmlFeed)
{
    // The comma goes before each item but the first, which keeps the array valid JSON.
    const QByteArray json = repeated(
        R"({"items":[)", 20000,
        [](qsizetype i) { return (i ? "," : "") + QByteArray(R"({"id":")") + QByteArray::number(i) + R"("})"; }, "]}");
    const auto feed = CoreParser::Feed::decode(json);
    ASSERT_TRUE(feed);
    // 20,000 items go in with ids from 0 to 19999. The last one kept has id 9999, so the limit is
    // 10,000 and the rest are dropped without an error.
    ASSERT_EQ(feed->items.value_or(QList<CoreParser::Feed::Entry>{}).size(), CoreParser::Feed::maximumEntries);
    EXPECT_EQ(feed->items->last().id, QStringLiteral("9999")) << "the first entries are kept";
}
