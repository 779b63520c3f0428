#include "framework/services/AppLinks.h"
#include "platform/calendar/EventStore.h"
#include "tests/support/TempFolder.h"

#include <QClipboard>
#include <QGuiApplication>
#include <gtest/gtest.h>

using namespace pantry;

namespace {

QString link(const char* text)
{
    return QString::fromUtf8(text);
}

QString textOf(const std::optional<QUrl>& url)
{
    return url->toString(QUrl::FullyEncoded);
}

} // namespace

TEST(AppLinks, RecipeIdsRoundTripThroughTheirLinks)
{
    const struct {
        QString id;
        bool encoded;
    } cases[] = {
        {"3F2504E0-4F89-11D3-9A0C-0305E82C3301", false},
        {"example.test/recipes/soup", false},
        {"my recipe with spaces", true},
        {QString::fromUtf8("crème brûlée"), true},
        {QString::fromUtf8("\x3f\x3f\x3f>>>\xc3\xbf\xc3\xbf"), true}, // base64 holding "/" and "+"
        {"100%", true},
    };
    for (const auto& c : cases) {
        const auto recipe = URL::url(c.id);
        ASSERT_TRUE(recipe) << c.id.toStdString();
        EXPECT_EQ(recipe->toString().startsWith("nimo://recipe/~"), c.encoded) << c.id.toStdString();
        EXPECT_TRUE(URL::isRecipeURL(textOf(recipe)));
        EXPECT_EQ(URL::recipeId(textOf(recipe)), c.id);
    }
    const QString slashes = QString::fromLatin1(QByteArray("\x3f\x3f\x3f>>>\xc3\xbf\xc3\xbf").toBase64());
    EXPECT_TRUE(slashes.contains(u'/') && slashes.contains(u'+'));
}

TEST(AppLinks, CalendarLinksNeedASavedEvent)
{
    nimo::test::TempFolder folder;
    auto store = platform::EventStore::make(folder.path());
    auto calendar = store->newCalendar(platform::EntityType::event);
    calendar->title = QStringLiteral("Plan");
    calendar->sourceIdentifier = QStringLiteral("local");
    ASSERT_TRUE(store->saveCalendar(*calendar, true));
    auto event = store->newEvent();
    event->calendar = store->calendar(calendar->calendarIdentifier);
    event->startDate = QDateTime::currentDateTimeUtc();
    event->endDate = event->startDate.addSecs(3600);
    EXPECT_FALSE(URL::url(QStringLiteral("r1"), *event));
    ASSERT_TRUE(store->save(*event, true));
    for (const QString& id :
         {QStringLiteral("example.test/a/b"), QStringLiteral("has space"), QStringLiteral("note")}) {
        const auto planned = URL::url(id, *event);
        ASSERT_TRUE(planned);
        EXPECT_TRUE(URL::isCalendarURL(textOf(planned)));
        EXPECT_EQ(URL::eventId(textOf(planned)), event->eventIdentifier());
        EXPECT_EQ(URL::recipeId(textOf(planned)), id);
    }
}

TEST(AppLinks, ReadsLinksExactlyAsWritten)
{
    const struct {
        const char* link;
        bool recipe;
        bool calendar;
        std::optional<QString> recipeId;
        std::optional<QString> eventId;
    } cases[] = {
        {"nimo://calendar/", false, true, {}, ""},
        {"nimo://calendar/E1", false, true, {}, "E1"},
        {"nimo://calendar/E1/", false, true, "", "E1"},
        {"nimo://calendar/E1/a/b/c", false, true, "a/b/c", "E1"},
        {"nimo://recipe/", true, false, "", {}},
        {"nimo://recipe/~not*base64", true, false, "~not*base64", {}},
        {"nimo://recipe/a%20b", true, false, "a%20b", {}},
        {"nimo://calendar", false, false, {}, {}},
        {"recipe:U291cA==", true, false, {}, {}},
        {"recipe:!!!", true, false, {}, {}},
        {"https://example.test/recipe/1", false, false, {}, {}},
        {"NIMO://recipe/r1", false, false, {}, {}},
        {"NIMO://calendar/E1/r1", false, false, {}, {}},
        {"Nimo://recipe/r1", false, false, {}, {}},
        {"RECIPE:U291cA==", false, false, {}, {}},
    };
    for (const auto& c : cases) {
        const QString url = link(c.link);
        EXPECT_EQ(URL::isRecipeURL(url), c.recipe) << c.link;
        EXPECT_EQ(URL::isCalendarURL(url), c.calendar) << c.link;
        EXPECT_EQ(URL::recipeId(url), c.recipeId) << c.link;
        EXPECT_EQ(URL::eventId(url), c.eventId) << c.link;
    }
}

TEST(AppLinks, TitleLinksAskTheStoresHook)
{
    const auto saved = Storables::recipeIdFromTitle();
    Storables::recipeIdFromTitle() = [](const QString& title) {
        return title == QString::fromUtf8("Soup") ? std::optional<QString>("id-7") : std::nullopt;
    };
    EXPECT_EQ(URL::recipeId(link("recipe:U291cA==")), "id-7");
    EXPECT_EQ(URL::recipeId(link("recipe:U3Rldw==")), std::nullopt);
    Storables::recipeIdFromTitle() = saved;

    URL::writeToPastebaord(QUrl(link("nimo://recipe/r1")));
    EXPECT_EQ(QGuiApplication::clipboard()->text(), "nimo://recipe/r1");
}
