#include "platform/calendar/CalDavStore.h"
#include "platform/keyring/PasswordSource.h"
#include "tests/support/CalendarFixtures.h"
#include "tests/support/LocalCalDavServer.h"
#include "tests/support/LocalHttpServer.h"
#include "tests/support/ScopedTimeZone.h"
#include "tests/support/TempFolder.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTimeZone>
#include <gtest/gtest.h>

using namespace platform;
using nimo::test::addCalendar;
using nimo::test::addEvent;
using nimo::test::eventTitled;
using nimo::test::LocalCalDavServer;
using nimo::test::LocalHttpServer;
using nimo::test::ScopedTimeZone;
using nimo::test::TempFolder;

namespace {

// Another CalDAV client: lists, adds and changes the events of the calendar named "Plan".
const char* otherClient = R"(
import caldav, datetime, json, sys
from zoneinfo import ZoneInfo
url, user, password, command = sys.argv[1:5]
principal = caldav.DAVClient(url=url, username=user, password=password).principal()
plan = [c for c in principal.calendars() if c.name == "Plan"][0]
def events():
    for resource in plan.events():
        for item in resource.icalendar_instance.walk("VEVENT"):
            yield resource, item
if command == "list":
    out = []
    for _, e in events():
        start = e.decoded("DTSTART")
        out.append({"title": str(e.get("SUMMARY")), "notes": str(e.get("DESCRIPTION", "")),
                    "location": str(e.get("LOCATION", "")), "start": start.isoformat(),
                    "zone": str(getattr(start, "tzinfo", None) or ""),
                    "end": e.decoded("DTEND").isoformat()})
    print(json.dumps(out))
elif command == "add":
    now = datetime.datetime.now(datetime.timezone.utc).strftime("%Y%m%dT%H%M%SZ")
    plan.save_event("BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//Other//EN\r\nBEGIN:VEVENT\r\nUID:other-1\r\n"
                    "DTSTAMP:" + now + "\r\nDTSTART;TZID=Europe/Berlin:20260312T120000\r\n"
                    "DTEND;TZID=Europe/Berlin:20260312T130000\r\nSUMMARY:Curry\r\nEND:VEVENT\r\nEND:VCALENDAR\r\n")
elif command == "change":
    title, new_title, location = sys.argv[5:8]
    for resource, e in events():
        if str(e.get("SUMMARY")) == title:
            e["SUMMARY"] = new_title
            e["LOCATION"] = location
            e.pop("LAST-MODIFIED", None)
            e.add("LAST-MODIFIED", datetime.datetime.now(datetime.timezone.utc) + datetime.timedelta(seconds=5))
            resource.data = resource.icalendar_instance.to_ical().decode()
            resource.save()
elif command == "delete":
    for resource, e in list(events()):
        if str(e.get("SUMMARY")) == sys.argv[5]:
            resource.delete()
)";

QJsonArray runOtherClient(const LocalCalDavServer& server, const QStringList& arguments)
{
    QProcess python;
    python.start(
        QStringLiteral("/usr/bin/python3"),
        QStringList{"-c", QString::fromUtf8(otherClient), server.url().toString(), server.user(), server.password()} +
            arguments);
    EXPECT_TRUE(python.waitForFinished(60000));
    EXPECT_EQ(python.exitCode(), 0) << python.readAllStandardError().toStdString();
    return QJsonDocument::fromJson(python.readAllStandardOutput()).array();
}

QJsonObject titled(const QJsonArray& events, const QString& title)
{
    for (const auto& event : events)
        if (event.toObject().value("title").toString() == title)
            return event.toObject();
    return {};
}

struct Account {
    std::shared_ptr<MemoryPasswords> passwords = std::make_shared<MemoryPasswords>();
    CalDavAccount account;

    Account(const LocalCalDavServer& server, const QString& password)
    {
        account = {server.url(), server.user()};
        EXPECT_TRUE(passwords->setPassword(CalDavAccount::keyringService, account.keyringKey(), password));
    }
    std::shared_ptr<CalDavStore> store(const QString& folder) const
    {
        return CalDavStore::make(folder, account, passwords);
    }
};

// A store of a fresh account with a calendar "Plan" holding one event, "Soup", that the
// server has too.
struct SoupOnServer {
    LocalCalDavServer server;
    Account account{server, server.password()};
    TempFolder folder;
    std::shared_ptr<CalDavStore> store = account.store(folder.path());
    std::shared_ptr<const Calendar> calendar;
    std::shared_ptr<Event> soup;
    bool synchronized = false;

    SoupOnServer()
    {
        if (!store->synchronize())
            return;
        calendar = addCalendar(*store, EntityType::event, QStringLiteral("Plan"));
        soup = addEvent(*store, calendar, QStringLiteral("Soup"), QDateTime(QDate(2026, 3, 10), QTime(18, 0), Qt::UTC));
        synchronized = bool(store->synchronize());
    }
};

} // namespace

TEST(CalDavStore, APlanIsSharedWithAnotherClientBothWays)
{
    ScopedTimeZone berlin("Europe/Berlin");
    LocalCalDavServer server;
    Account account(server, server.password());
    TempFolder folder;
    auto store = account.store(folder.path());
    EXPECT_EQ(store->authorizationStatus(EntityType::event), EventStore::AuthorizationStatus::notDetermined);
    ASSERT_TRUE(store->synchronize()) << store->lastError().toStdString();
    EXPECT_EQ(store->authorizationStatus(EntityType::event), EventStore::AuthorizationStatus::fullAccess);

    auto plan = addCalendar(*store, EntityType::event, QStringLiteral("Plan"));
    ASSERT_TRUE(plan);
    auto list = addCalendar(*store, EntityType::reminder, QStringLiteral("Groceries"));
    ASSERT_TRUE(list);
    auto soup = addEvent(*store, plan, QStringLiteral("Soup"), QDateTime(QDate(2026, 3, 10), QTime(18, 0)));
    soup->notes = QStringLiteral("with bread, \"fresh\"");
    ASSERT_TRUE(store->save(*soup, true));
    addEvent(*store, plan, QStringLiteral("Bagels"),
             QDateTime(QDate(2026, 3, 11), QTime(8, 0), QTimeZone("America/New_York")));
    auto milk = store->newReminder();
    milk->calendar = list;
    milk->title = QStringLiteral("milk");
    milk->notes = QStringLiteral("1 l");
    ASSERT_TRUE(store->save(*milk, true));
    ASSERT_TRUE(store->synchronize()) << store->lastError().toStdString();
    EXPECT_EQ(store->pendingChanges(), 0);

    const QJsonArray seen = runOtherClient(server, {"list"});
    ASSERT_EQ(seen.size(), 2);
    EXPECT_EQ(titled(seen, "Soup").value("start").toString(), "2026-03-10T18:00:00+01:00");
    EXPECT_EQ(titled(seen, "Soup").value("zone").toString(), "Europe/Berlin");
    EXPECT_EQ(titled(seen, "Soup").value("end").toString(), "2026-03-10T19:00:00+01:00");
    EXPECT_EQ(titled(seen, "Soup").value("notes").toString(), "with bread, \"fresh\"");
    EXPECT_EQ(titled(seen, "Bagels").value("start").toString(), "2026-03-11T08:00:00-04:00");
    EXPECT_EQ(titled(seen, "Bagels").value("zone").toString(), "America/New_York");

    // They add one; both sides change the soup before the next synchronisation.
    runOtherClient(server, {"add"});
    runOtherClient(server, {"change", "Soup", "Soup (theirs)", "Kitchen"});
    soup->title = QStringLiteral("Soup (ours)");
    soup->notes = QStringLiteral("ours only");
    ASSERT_TRUE(store->save(*soup, true));
    ASSERT_TRUE(store->synchronize()) << store->lastError().toStdString();
    ASSERT_TRUE(store->synchronize());

    const auto curry = eventTitled(*store, QStringLiteral("Curry"));
    ASSERT_TRUE(curry);
    EXPECT_EQ(curry->startDate, QDateTime(QDate(2026, 3, 12), QTime(12, 0), QTimeZone("Europe/Berlin")));
    const auto merged = eventTitled(*store, QStringLiteral("Soup (theirs)"));
    ASSERT_TRUE(merged) << "where both changed the title, the later change wins";
    EXPECT_EQ(merged->notes, "ours only");
    EXPECT_EQ(merged->location, "Kitchen");
    const QJsonObject onServer = titled(runOtherClient(server, {"list"}), "Soup (theirs)");
    EXPECT_EQ(onServer.value("notes").toString(), "ours only") << "the merged item went back to the server";
    EXPECT_EQ(onServer.value("location").toString(), "Kitchen");

    // A second copy of the account starts from the server alone.
    TempFolder other;
    auto second = account.store(other.path());
    ASSERT_TRUE(second->synchronize());
    EXPECT_EQ(
        second->events(QDateTime(QDate(2026, 3, 1), QTime(0, 0)), QDateTime(QDate(2026, 4, 1), QTime(0, 0)), {}).size(),
        3);
    EXPECT_EQ(second->calendars(EntityType::reminder).size(), 1);
}

TEST(CalDavStore, ChangesWaitForTheServerAndAWrongPasswordIsRefused)
{
    SoupOnServer plan;
    ASSERT_TRUE(plan.synchronized);
    auto& [server, account, folder, store, calendar, soup, synchronized] = plan;

    server.stop();
    addEvent(*store, calendar, QStringLiteral("Stew"), QDateTime(QDate(2026, 3, 11), QTime(18, 0), Qt::UTC));
    EXPECT_TRUE(eventTitled(*store, "Stew")) << "saved here while the server is away";
    const auto offline = store->synchronize();
    ASSERT_FALSE(offline);
    EXPECT_EQ(offline.error().code, CalDavClient::unreachable);
    EXPECT_EQ(store->state(), CalDavStore::State::offline);
    EXPECT_EQ(store->pendingChanges(), 1);
    EXPECT_EQ(store->authorizationStatus(EntityType::event), EventStore::AuthorizationStatus::fullAccess);

    // A new process finds the queue where the last one left it (the server still away, so that
    // its own first synchronisation cannot empty it first).
    store.reset();
    store = account.store(folder.path());
    EXPECT_EQ(store->pendingChanges(), 1);
    ASSERT_TRUE(server.start());
    ASSERT_TRUE(store->synchronize()) << store->lastError().toStdString();
    EXPECT_EQ(store->pendingChanges(), 0);
    TempFolder other;
    auto second = account.store(other.path());
    ASSERT_TRUE(second->synchronize());
    EXPECT_TRUE(eventTitled(*second, "Stew"));

    Account wrong(server, QStringLiteral("not the password"));
    TempFolder third;
    auto refused = wrong.store(third.path());
    const auto result = refused->synchronize();
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().code, CalDavClient::unauthorized);
    EXPECT_EQ(refused->state(), CalDavStore::State::unauthorized);
    EXPECT_FALSE(refused->lastError().isEmpty());
    EXPECT_EQ(refused->authorizationStatus(EntityType::event), EventStore::AuthorizationStatus::denied);
}

TEST(CalDavStore, AnItemDeletedElsewhereStaysDeletedUnlessEditedAfterwards)
{
    SoupOnServer plan;
    ASSERT_TRUE(plan.synchronized);
    auto& [server, account, folder, store, calendar, soup, synchronized] = plan;

    // Another client deletes the soup while this store is closed; reopened while the server is
    // away, so that no synchronisation of its own can see the deletion, the soup is edited here.
    store.reset();
    runOtherClient(server, {"delete", "Soup"});
    server.stop();
    store = account.store(folder.path());
    soup = eventTitled(*store, "Soup");
    ASSERT_TRUE(soup);
    soup->notes = QStringLiteral("edited before the deletion was seen");
    ASSERT_TRUE(store->save(*soup, true));
    ASSERT_TRUE(server.start());
    ASSERT_TRUE(store->synchronize()) << store->lastError().toStdString();
    EXPECT_FALSE(eventTitled(*store, "Soup"));
    EXPECT_TRUE(titled(runOtherClient(server, {"list"}), "Soup").isEmpty());
    EXPECT_EQ(store->pendingChanges(), 0);

    // Edited again once it was seen deleted, it comes back.
    soup->notes = QStringLiteral("wanted after all");
    ASSERT_TRUE(store->save(*soup, true));
    ASSERT_TRUE(store->synchronize()) << store->lastError().toStdString();
    EXPECT_TRUE(eventTitled(*store, "Soup"));
    EXPECT_EQ(titled(runOtherClient(server, {"list"}), "Soup").value("notes").toString(), "wanted after all");
}

namespace {

// A multistatus answer naming one property of the requested resource by its href.
QByteArray naming(const QByteArray& property, const QByteArray& href)
{
    return "<?xml version=\"1.0\"?><D:multistatus xmlns:D=\"DAV:\" xmlns:C=\"urn:ietf:params:xml:ns:caldav\">"
           "<D:response><D:href>/</D:href><D:propstat><D:prop><" +
           property + "><D:href>" + href + "</D:href></" + property +
           "></D:prop><D:status>HTTP/1.1 200 OK</D:status></D:propstat></D:response></D:multistatus>";
}

} // namespace

TEST(CalDavClient, ThePasswordGoesOnlyToTheAccountsOwnServer)
{
    struct Case {
        const char* what;
        std::function<void(LocalHttpServer& server, const LocalHttpServer& elsewhere)> setUp;
    };
    const auto multistatus = [](const QByteArray& body) {
        return LocalHttpServer::Reply{207, {{"Content-Type", "application/xml"}}, body};
    };
    const std::vector<Case> cases = {
        {"a principal on another host",
         [&](LocalHttpServer& server, const LocalHttpServer& elsewhere) {
             server.route("/", multistatus(naming("D:current-user-principal", elsewhere.url("/principal/"))));
         }},
        {"calendars on another host",
         [&](LocalHttpServer& server, const LocalHttpServer& elsewhere) {
             server.route("/", multistatus(naming("D:current-user-principal", "/principal/")));
             server.route("/principal/", multistatus(naming("C:calendar-home-set", elsewhere.url("/calendars/"))));
         }},
        {"a redirect to another host",
         [&](LocalHttpServer& server, const LocalHttpServer& elsewhere) {
             server.route("/", LocalHttpServer::Reply{307, {{"Location", elsewhere.url("/")}}, {}});
         }},
    };
    for (const auto& c : cases) {
        LocalHttpServer server;
        LocalHttpServer elsewhere;
        c.setUp(server, elsewhere);
        elsewhere.route("/", multistatus(naming("D:current-user-principal", "/principal/")));
        CalDavClient client(QUrl(QString::fromLatin1(server.url("/"))), QStringLiteral("cook"), QStringLiteral("secret"));
        const auto home = client.calendarHome();
        const auto calendars = home ? client.collections(*home) : home.error();
        ASSERT_FALSE(calendars.ok()) << c.what;
        EXPECT_EQ(calendars.error().code, CalDavClient::otherOrigin) << c.what;
        EXPECT_TRUE(elsewhere.requests().isEmpty()) << c.what;
        EXPECT_FALSE(server.requests().isEmpty()) << c.what;
    }

    // Plain http carries the password only to this machine.
    CalDavClient away(QUrl(QStringLiteral("http://calendar.invalid/")), QStringLiteral("cook"),
                      QStringLiteral("secret"));
    const auto refused = away.calendarHome();
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.error().code, CalDavClient::otherOrigin);
}
