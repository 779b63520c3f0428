// Feeds as they come from real sites: each file in fixtures/wild holds one mistake or one
// encoding, and its ".expected" file what a reader must get from it: "refused", a "title: "
// line, a "home: " line, then the entry addresses in order.
#include "framework/feeds/FeedParsers.h"

#include <QDir>
#include <QFile>
#include <gtest/gtest.h>

using namespace pantry;

namespace {

const QString wildFolder = QStringLiteral(NIMO_TEST_DATA "/fixtures/wild/");

// An absent title or home means that the fixture makes no claim about it, so the test skips that
// comparison. The address list is compared even when it is empty.
struct Expected {
    bool refused = false;
    std::optional<QString> title;
    std::optional<QString> home;
    QStringList urls;
};

// The prefixes are cut by length, 7 characters for "title: " and 6 for "home: ". Any line that
// matches none of the forms is taken as an entry address, so a mistyped prefix ends up in urls.
Expected expectedFor(const QString& name)
{
    QFile file(wildFolder + name + QStringLiteral(".expected"));
    EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << name.toStdString();
    Expected expected;
    for (const QString& line : QString::fromUtf8(file.readAll()).split(u'\n', Qt::SkipEmptyParts)) {
        if (line == u"refused")
            expected.refused = true;
        else if (line.startsWith(u"title: "))
            expected.title = line.mid(7);
        else if (line.startsWith(u"home: "))
            expected.home = line.mid(6);
        else
            expected.urls.append(line);
    }
    return expected;
}

// Hands the bytes straight to the parser, without network. The response names no charset, so the
// encoding has to be found from the body.
std::shared_ptr<CoreFeedParser> readFeed(const QByteArray& body)
{
    auto parser = std::make_shared<CoreFeedParser>();
    URLResponse response;
    response.statusCode = 200;
    parser->didLoad(body, response, std::nullopt);
    return parser;
}

// chopped(4) removes ".xml", leaving the base name shared with the ".expected" file. Sorting by
// name keeps the order of the cases stable.
std::vector<std::string> fixtureNames()
{
    std::vector<std::string> names;
    for (const QString& file : QDir(wildFolder).entryList({QStringLiteral("*.xml")}, QDir::Files, QDir::Name))
        names.push_back(file.chopped(4).toStdString());
    return names;
}

class WildFeeds : public ::testing::TestWithParam<std::string> { };

} // namespace

TEST_P(WildFeeds, ReadAsExpected)
{
    const QString name = QString::fromStdString(GetParam());
    QFile file(wildFolder + name + QStringLiteral(".xml"));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const Expected expected = expectedFor(name);
    const auto parser = readFeed(file.readAll());
    ASSERT_EQ(parser->success(), !expected.refused);
    if (expected.refused)
        return;
    const CoreParser::Feed& feed = parser->feed();
    if (expected.title) {
        EXPECT_EQ(feed.title, expected.title);
    }
    if (expected.home) {
        EXPECT_EQ(feed.r_link(), expected.home);
    }
    // An entry without an address becomes "-", so it keeps its place in the list and the expected
    // file can ask for it with a line holding just that sign.
    QStringList urls;
    for (const auto& entry : feed.items.value_or(QList<CoreParser::Feed::Entry>{}))
        urls.append(entry.r_url().value_or(QStringLiteral("-")));
    EXPECT_EQ(urls, expected.urls);
}

// GoogleTest accepts letters, digits and underscores in these names, so "a-b.c" becomes "a_b_c".
// Names must also be unique: two fixtures that differ just in punctuation would collide.
INSTANTIATE_TEST_SUITE_P(Fixtures, WildFeeds, ::testing::ValuesIn(fixtureNames()), [](const auto& info) {
    std::string name = info.param;
    for (char& c : name)
        if (!std::isalnum(static_cast<unsigned char>(c)))
            c = '_';
    return name;
});
