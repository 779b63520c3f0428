/*
 * Runs whole feeds through the parser, from a reply of the local server to the finished values,
 * for RSS, Atom and JSON Feed. serve publishes a body and waits for its run; the guess says which
 * form is tried first, and a failed parse leads to one attempt in the other form. The tests then
 * look at the feed, or at the error and the form tried last. The later tests use documents built
 * to exhaust a parser and check that each run still ends with one report.
 */
#include "tests/framework/feeds/FeedTestSupport.h"

#include <gtest/gtest.h>

using namespace pantry;
using namespace nimo::test;
using ParsedFeed = CoreParser::Feed;

namespace {

class FeedParserTest : public ::testing::Test {
protected:
    LocalHttpServer server;

    // A new path for each body keeps runs apart. The type is only the reply's header; which parser
    // starts is chosen by guess.
    FinishedParser serve(const QByteArray& body, const QString& guess = QStringLiteral("xml"),
                         const QByteArray& type = "application/xml")
    {
        const QByteArray path = "/feed" + QByteArray::number(++served_);
        server.route(path, 200, type, body);
        return runParser(server.url(path), guess);
    }

    // A dash marks an entry without an address, so it still shows in the comparison. Absent items
    // and an empty list both give an empty result.
    QStringList entryUrls(const ParsedFeed& feed)
    {
        QStringList urls;
        for (const auto& entry : feed.items.value_or(QList<ParsedFeed::Entry>{}))
            urls.append(entry.url.value_or(QStringLiteral("-")));
        return urls;
    }

private:
    int served_ = 0;
};

} // namespace

TEST_F(FeedParserTest, ReadsRss2)
{
    const auto run = serve(fixture("rss2.xml"));
    ASSERT_TRUE(run.parser->success());
    const ParsedFeed& feed = run.feed();
    EXPECT_EQ(feed.r_type, "xml");
    EXPECT_EQ(feed.title_html, "Kitchen & Co");
    EXPECT_EQ(feed.title, "Kitchen & Co");
    ASSERT_EQ(feed.links->size(), 1);
    EXPECT_EQ(feed.links->at(0).rel, "self");
    EXPECT_EQ(feed.home_page_url, "https://kitchen.test/blog/") << "a self link does not replace the site";
    ASSERT_EQ(feed.items->size(), 3) << "the item without an address is dropped";
    const ParsedFeed::Entry& soup = feed.items->at(0);
    // The stored address keeps the blanks of the document; r_url is the form to use.
    EXPECT_EQ(soup.url, "\n        https://kitchen.test/lentil-soup/\n      ");
    EXPECT_EQ(soup.r_url(), "https://kitchen.test/lentil-soup/");
    EXPECT_EQ(soup.date_published, "Tue, 05 Mar 2024 10:30:00 +0100");
    EXPECT_FALSE(soup.title);
    EXPECT_FALSE(soup.id);
    // Each entry can be traced back to its feed through the address the feed was fetched from, not
    // one the document states.
    EXPECT_EQ(soup.skimlet_feed_url, feed.skimlet_url);
    EXPECT_EQ(feed.items->at(1).url, "https://kitchen.test/flatbread/");
    EXPECT_EQ(feed.items->at(1).date_published, "2024-03-04T08:00:00Z") << "dc:date";
    // A relative address without a leading slash is left as it is; the reader completes only those
    // that begin with a slash.
    EXPECT_EQ(feed.items->at(2).url, "pancakes/");
    EXPECT_FALSE(feed.items->at(2).date_published) << "dcterms:date is not read";
}

TEST_F(FeedParserTest, ReadsAtom)
{
    const auto run = serve(fixture("atom.xml"), QStringLiteral("xml"), "application/atom+xml");
    ASSERT_TRUE(run.parser->success());
    const ParsedFeed& feed = run.feed();
    // title_html keeps the markup of the document, and title is the plain text made from it.
    EXPECT_EQ(feed.title_html, "<div>Green <b>Bowls</b></div>");
    EXPECT_EQ(feed.title, "Green Bowls");
    EXPECT_EQ(feed.home_page_url, "https://bowls.test/");
    EXPECT_EQ(feed.links->size(), 2);
    ASSERT_EQ(feed.items->size(), 2);
    const ParsedFeed::Entry& miso = feed.items->at(0);
    EXPECT_EQ(miso.url, "https://bowls.test/miso-bowl");
    EXPECT_EQ(miso.date_published, "2024-03-05T18:30:02+01:00");
    EXPECT_EQ(miso.date_modified, "2024-03-06T09:00:00Z");
    // The entry took its address from a link, and its id stays unset.
    EXPECT_FALSE(miso.id);
    EXPECT_EQ(miso.links->size(), 2);
    const ParsedFeed::Entry& picture = feed.items->at(1);
    // Address and image are the same because the entry's link leads to a picture; cleanUp fills
    // both from it.
    EXPECT_EQ(picture.url, "https://bowls.test/picture.jpg");
    EXPECT_EQ(picture.image, "https://bowls.test/picture.jpg");
}

TEST_F(FeedParserTest, XmlRulesAtTheEdges)
{
    const struct {
        const char* name;
        QByteArray body;
        bool success;
        // For the windows-1252 title, byte 0x93 becomes an opening curly quote. Read as Latin-1 it
        // would be a control character, so the quotes show that the right table was used. For the
        // bad character data section, "Soup " and "Diary" remain and only the part between them is
        // lost.
        std::optional<QString> titleHtml;
        // A link counts for the feed only directly in the channel and before the first entry; the
        // late.test link comes after one, so the address stays absent. With a link inside a link,
        // the text is collected up to the first closing tag, which gives "<link>x".
        std::optional<QString> homePage;
        QStringList urls;
    } cases[] = {
        {"root named myfeed is taken",
         "<myfeed><title>T</title><item><link>https://a.test/1</link></item></myfeed>",
         true,
         "T",
         {},
         {"https://a.test/1"}},
        {"an image block's title and link are not the channel's",
         "<rss><channel><title>Site</title><link>https://a.test/</link><image><title>Logo</title>"
         "<link>https://a.test/home</link></image></channel></rss>",
         true,
         "Site",
         "https://a.test/",
         {}},
        {"feed-level elements after the first entry are not stored",
         "<rss><channel><title>Site</title><item><link>https://a.test/1</link></item><title>Late</title>"
         "<link>https://late.test/</link></channel></rss>",
         true,
         "Site",
         {},
         {"https://a.test/1"}},
        {"leading slash is completed from the site root",
         "<rss><channel><link>https://a.test/blog/x</link><item><link>/soup</link></item>"
         "<item><link>\n/stew</link></item></channel></rss>",
         true,
         {},
         "https://a.test/blog/x",
         {"https://a.test/soup", "\n/stew"}},
        {"a single-byte encoding that the parser does not know itself",
         "<?xml version=\"1.0\" encoding=\"windows-1252\"?><rss><channel><title>Caf\xe9 \x93q\x94</title>"
         "<description>long enough to be read as a feed</description></channel></rss>",
         true,
         QString::fromUtf8("Café “q”"),
         {},
         {}},
        {"an empty channel is a success without items",
         "<rss><channel><title>Empty</title></channel></rss>",
         true,
         "Empty",
         {},
         {}},
        {"a character data section that is not UTF-8 adds nothing, and only it is lost",
         "<rss><channel><title>Soup <![CDATA[Caf\xe9]]>Diary</title><item><link>https://a.test/1</link></item>"
         "</channel></rss>",
         true,
         "Soup Diary",
         {},
         {"https://a.test/1"}},
        {"a captured link holding a link of its own closes one element too many",
         "<rss><channel><link><link>x</link></link></channel></rss>",
         true,
         {},
         "<link>x",
         {}},
    };
    for (const auto& c : cases) {
        const auto run = serve(c.body);
        // One report for each run, whether or not the feed could be read.
        EXPECT_EQ(run.delegate->calls, 1) << c.name;
        EXPECT_EQ(run.parser->success(), c.success) << c.name;
        if (!c.success)
            continue;
        EXPECT_EQ(run.feed().title_html, c.titleHtml) << c.name;
        EXPECT_EQ(run.feed().home_page_url, c.homePage) << c.name;
        EXPECT_EQ(entryUrls(run.feed()), c.urls) << c.name;
    }
}

// An RDF root and an HTML root are both refused as XML, although the documents can be read as
// such.
TEST_F(FeedParserTest, RefusesDocumentsThatAreNotFeeds)
{
    for (const QByteArray& body :
         {fixture("rss1.rdf"), QByteArray("<html><body>" + QByteArray(200, 'x') + "</body></html>")}) {
        const auto run = serve(body);
        EXPECT_FALSE(run.parser->success());
        ASSERT_TRUE(run.parser->error());
        // The first error is not kept: after both forms fail, the caller sees the JSON parser's
        // complaint about an XML document.
        EXPECT_EQ(run.parser->error()->domain, URLError::jsonDomain) << "the second attempt's error";
        EXPECT_EQ(run.parser->parsedType(), "json");
        // Nothing is left to fall back to after the second form, which is what stops a third
        // attempt.
        EXPECT_FALSE(run.parser->fallback());
    }
}

TEST_F(FeedParserTest, ReadsJsonFeedOneAndOnePointOne)
{
    const auto one = serve(fixture("feed1.json"), QStringLiteral("json"), "application/feed+json");
    ASSERT_TRUE(one.parser->success());
    const ParsedFeed& feed = one.feed();
    EXPECT_EQ(feed.r_type, "json");
    EXPECT_EQ(feed.title, "Soup Diary");
    EXPECT_EQ(feed.feed_url, "https://soup.test/feed.json");
    // feed_url is what the document says about itself, while skimlet_url is where it was fetched,
    // here the local server. The two must not be mixed up.
    EXPECT_NE(feed.skimlet_url, feed.feed_url);
    EXPECT_TRUE(feed.skimlet_url->startsWith("http://127.0.0.1:"));
    EXPECT_EQ(feed.author->name, "Ana");
    ASSERT_EQ(feed.items->size(), 3) << "JSON entries are never dropped";
    EXPECT_EQ(feed.items->at(0).title_html, "Tomato soup");
    EXPECT_EQ(feed.items->at(1).url, "https://soup.test/leek");
    // An entry without an address stays in a JSON feed, while the XML reader drops such an item.
    EXPECT_FALSE(feed.items->at(2).url);
    for (const auto& entry : *feed.items)
        EXPECT_EQ(entry.skimlet_feed_url, feed.skimlet_url);

    const auto eleven = serve(fixture("feed11.json"), QStringLiteral("json"), "application/feed+json");
    ASSERT_TRUE(eleven.parser->success());
    EXPECT_EQ(eleven.feed().title, "pies.test") << "named after the site";
    EXPECT_EQ(eleven.feed().items->at(0).url, "https://www.pies.test/apple-pie");
    // The entries' authors end up in the same field as in version 1, so callers need not know
    // which version was read.
    EXPECT_EQ(eleven.feed().items->at(0).author->name, "Ben");
    EXPECT_EQ(eleven.feed().items->at(1).author->name, "Cara & Dan");
}

TEST_F(FeedParserTest, TriesTheOtherFormOnceWhenTheGuessFails)
{
    // Only a guess of "json" in lower case starts the JSON parser. "JSON" goes to the XML reader,
    // which succeeds with the RSS body at once, so parsedType keeps the guess as written while
    // r_type says "xml". The runs of z fail in both forms and end with the one not guessed.
    const struct {
        QByteArray body;
        QString guess;
        bool success;
        QString parsedType;
        QString rType;
    } cases[] = {
        {fixture("feed1.json"), "xml", true, "json", "json"}, {fixture("rss2.xml"), "json", true, "xml", "xml"},
        {fixture("rss2.xml"), "JSON", true, "JSON", "xml"},   {QByteArray(300, 'z'), "xml", false, "json", {}},
        {QByteArray(300, 'z'), "json", false, "xml", {}},
    };
    for (const auto& c : cases) {
        const auto run = serve(c.body, c.guess);
        EXPECT_EQ(run.parser->success(), c.success) << c.guess.toStdString();
        EXPECT_EQ(run.parser->parsedType(), c.parsedType) << c.guess.toStdString();
        if (c.success) {
            EXPECT_EQ(run.feed().r_type, c.rType);
        } else {
            // The error comes from the last attempt, so its domain follows parsedType and not the
            // guess.
            EXPECT_EQ(run.parser->error()->domain,
                      c.parsedType == u"json" ? URLError::jsonDomain : URLError::xmlDomain);
        }
        EXPECT_EQ(run.delegate->calls, 1);
    }
}

TEST_F(FeedParserTest, HostileDocumentsEndWithAnErrorOrWhatWasRead)
{
    // Nested entities: each of the nine levels from b to j names the one before it ten times, so
    // the single &j; in the title stands for a thousand million copies of a.
    QByteArray bomb =
        "<?xml version=\"1.0\"?><!DOCTYPE rss [<!ENTITY a \"aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa\">";
    for (int level = 1; level < 10; ++level) {
        bomb += "<!ENTITY " + QByteArray(1, char('a' + level)) + " \"";
        for (int i = 0; i < 10; ++i)
            bomb += '&' + QByteArray(1, char('a' + level - 1)) + ';';
        bomb += "\">";
    }
    bomb += "]><rss><channel><title>&j;</title></channel></rss>";

    // No nesting here, just repetition: 100,000 uses of a 4,000-letter entity make 400 million
    // characters from a body of about 300 kilobytes. A limit on depth alone would let this
    // through.
    QByteArray wide =
        "<?xml version=\"1.0\"?><!DOCTYPE rss [<!ENTITY w \"" + QByteArray(4000, 'w') + "\">]><rss><channel><title>";
    for (int i = 0; i < 100000; ++i)
        wide += "&w;";
    wide += "</title></channel></rss>";

    // An entity that names a local file. The item after it is ordinary, so the run may well
    // succeed, and then the title must not hold the file's text.
    QByteArray external = "<?xml version=\"1.0\"?><!DOCTYPE rss [<!ENTITY x SYSTEM \"file:///etc/passwd\">]>"
                          "<rss><channel><title>&x;</title><item><link>https://a.test/1</link></item></channel></rss>";

    // 100,000 elements that are opened and never closed.
    QByteArray deep = "<rss><channel>";
    for (int i = 0; i < 100000; ++i)
        deep += "<div>";
    deep += "</channel></rss>";

    // Loses its last third, as when a download breaks off.
    QByteArray truncated = fixture("rss2.xml");
    truncated.chop(truncated.size() / 3);

    // The header promises UTF-8, but the byte 0xe8 followed by "m" is not valid in it.
    QByteArray latin = "<?xml version=\"1.0\" encoding=\"UTF-8\"?><rss><channel><title>Cr\xe8me</title>"
                       "<item><link>https://a.test/1</link></item></channel></rss>";

    // Failing and keeping what was read are both accepted here; what counts is that the run ends,
    // reports once and loads nothing from outside.
    for (const QByteArray* body : {&bomb, &wide, &external, &deep, &truncated, &latin}) {
        const auto run = serve(*body);
        EXPECT_EQ(run.delegate->calls, 1);
        if (run.parser->success()) {
            EXPECT_FALSE(run.feed().title.value_or(QString()).contains(u"root:")) << "no external entity is loaded";
        }
    }
    // The two expanding documents have to fail, since a success would mean that the text had been
    // expanded or quietly cut.
    EXPECT_FALSE(serve(bomb).parser->success());
    EXPECT_FALSE(serve(wide).parser->success());

    // Both documents are well formed, with brackets that match; the depth is what sets them apart
    // from ordinary JSON. In the second, each brace becomes {"a": so that 50,000 objects lie
    // inside one another within items.
    const QByteArray deepJson = QByteArray(100000, '[') + QByteArray(100000, ']');
    const QByteArray deepObject =
        "{\"items\": [" + QByteArray(50000, '{').replace("{", "{\"a\":") + "1" + QByteArray(50000, '}') + "]}";
    for (const QByteArray* body : {&deepJson, &deepObject}) {
        const auto run = serve(*body, QStringLiteral("json"));
        EXPECT_EQ(run.delegate->calls, 1);
        // The XML attempt that follows the JSON one must fail as well, without a second report.
        EXPECT_FALSE(run.parser->success());
    }

    // A valid feed that grows by about two kilobytes a turn until it passes 20 megabytes, so its
    // size is the only reason to refuse it.
    QByteArray huge = "<rss><channel>";
    while (huge.size() < 20 * 1024 * 1024)
        huge += "<item><link>https://a.test/x</link><description>" + QByteArray(2000, 'x') + "</description></item>";
    huge += "</channel></rss>";
    const auto tooBig = serve(huge);
    EXPECT_FALSE(tooBig.parser->success());
    ASSERT_TRUE(tooBig.parser->error());
    // The code names the size limit, which tells this refusal from a parsing error.
    EXPECT_EQ(tooBig.parser->error()->code, URLError::dataLengthExceedsMaximum);
}
