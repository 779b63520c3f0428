#include "platform/calendar/EventStore.h"
#include "platform/notifications/NotificationCenter.h"
#include "tests/support/CalendarFixtures.h"
#include "tests/support/TempFolder.h"
#include "tests/support/Wait.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QThread>
#include <atomic>
#include <gtest/gtest.h>

using namespace platform;
using nimo::test::addCalendar;
using nimo::test::TempFolder;

using nimo::test::waitFor;

namespace {

QDateTime at(int day, int hour)
{
    return QDateTime(QDate(2026, 3, day), QTime(hour, 0), Qt::UTC);
}

QList<std::shared_ptr<Reminder>> remindersOf(EventStore& store, std::shared_ptr<const Calendar> list)
{
    QList<std::shared_ptr<Reminder>> result;
    std::atomic<bool> done = false;
    store.fetchReminders({list}, [&](auto reminders) {
        result = reminders;
        done = true;
    });
    EXPECT_TRUE(waitFor([&] { return done.load(); }));
    return result;
}

// A store whose disk refuses every write.
class FullDiskStore final : public EventStore {
public:
    explicit FullDiskStore(const QString& folder) : EventStore(folder, {}) { }
    bool failing = false;

protected:
    Result<void> writeFile(const QString& path, const QByteArray& contents) override
    {
        if (failing)
            return Error{QStringLiteral("disk full")};
        return EventStore::writeFile(path, contents);
    }
};

} // namespace

TEST(EventStore, EventsAndRemindersRoundTripThroughICalendarFiles)
{
    TempFolder folder;
    QString eventId;
    {
        auto store = EventStore::make(folder.path());
        auto plan = addCalendar(*store, EntityType::event, QStringLiteral("Nimo, meals"));
        auto list = addCalendar(*store, EntityType::reminder, QStringLiteral("Groceries"));
        auto event = store->newEvent();
        EXPECT_FALSE(event->eventIdentifier());
        event->calendar = plan;
        event->title = QStringLiteral("Soup; with \"rice\",\nand ☕");
        event->startDate = at(10, 8);
        event->endDate = at(10, 9);
        event->location = QStringLiteral("Kitchen");
        event->url = QStringLiteral("nimo://calendar/X/recipe-1");
        ASSERT_TRUE(store->save(*event, true));
        ASSERT_TRUE(event->eventIdentifier());
        eventId = *event->eventIdentifier();

        auto reminder = store->newReminder();
        reminder->calendar = list;
        reminder->title = QStringLiteral("flour");
        reminder->notes = QStringLiteral("2 cups");
        reminder->completed = true;
        ASSERT_TRUE(store->save(*reminder, true));
    }
    QDir dir(folder.path());
    ASSERT_EQ(dir.entryList({"*.ics"}).size(), 2);
    EXPECT_TRUE(dir.entryList({"*.tmp"}).isEmpty());

    auto store = EventStore::make(folder.path());
    const auto calendars = store->calendars(EntityType::event);
    ASSERT_EQ(calendars.size(), 1);
    EXPECT_EQ(calendars[0]->title, "Nimo, meals");
    EXPECT_EQ(calendars[0]->color, QColor(224, 96, 80));
    const auto events = store->events(at(1, 0), at(31, 0), calendars);
    ASSERT_EQ(events.size(), 1);
    EXPECT_EQ(events[0]->eventIdentifier(), eventId);
    EXPECT_EQ(events[0]->title, QStringLiteral("Soup; with \"rice\",\nand ☕"));
    EXPECT_EQ(events[0]->startDate, at(10, 8));
    EXPECT_EQ(events[0]->endDate, at(10, 9));
    EXPECT_EQ(events[0]->location, "Kitchen");
    EXPECT_EQ(events[0]->url, "nimo://calendar/X/recipe-1");
    EXPECT_TRUE(events[0]->creationDate());

    const auto reminders = remindersOf(*store, store->calendars(EntityType::reminder).value(0));
    ASSERT_EQ(reminders.size(), 1);
    EXPECT_EQ(reminders[0]->title, "flour");
    EXPECT_EQ(reminders[0]->notes, "2 cups");
    EXPECT_TRUE(reminders[0]->completed);
}

// A calendar file holds no property without a value, which readers refuse and note with an
// error line in its place: emptied texts and an untitled calendar are left out, and the error
// lines a reader left in a file are dropped at its next write rather than written on.
TEST(EventStore, EmptyTextsAreLeftOutAndReadersErrorLinesAreNotWrittenOn)
{
    TempFolder folder;
    auto store = EventStore::make(folder.path());
    auto plan = addCalendar(*store, EntityType::event, QString());
    auto event = store->newEvent();
    event->calendar = plan;
    event->title = QStringLiteral("Soup");
    event->notes = QStringLiteral("double it");
    event->location = QStringLiteral("Kitchen");
    event->url = QStringLiteral("nimo://calendar/X/soup");
    event->startDate = at(10, 8);
    event->endDate = at(10, 9);
    ASSERT_TRUE(store->save(*event, true));
    event->title = event->notes = event->location = event->url = QString();
    ASSERT_TRUE(store->save(*event, true));

    QDir dir(folder.path());
    ASSERT_EQ(dir.entryList({"*.ics"}).size(), 1);
    const QString path = dir.filePath(dir.entryList({"*.ics"}).first());
    const auto contents = [&path] {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    };
    QByteArray written = contents();
    for (const char* property : {"SUMMARY", "DESCRIPTION", "LOCATION", "URL", "NAME:", "X-WR-CALNAME", "X-LIC-ERROR"})
        EXPECT_FALSE(written.contains(property)) << property << " in\n" << written.toStdString();
    const auto read = store->events(at(1, 0), at(31, 0), {plan});
    ASSERT_EQ(read.size(), 1);
    EXPECT_FALSE(read[0]->title || read[0]->notes || read[0]->location || read[0]->url);

    // Error lines an earlier writer's empty texts left behind.
    written.replace("END:VEVENT", "X-LIC-ERROR;X-LIC-ERRORTYPE=VALUE-PARSE-ERROR:No value for DESCRIPTION \r\n"
                                  " property. Removing entire property:\r\nEND:VEVENT");
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly) && file.write(written) == written.size());
    file.close();
    store->reload();
    auto again = store->events(at(1, 0), at(31, 0), {plan});
    ASSERT_EQ(again.size(), 1);
    again[0]->title = QStringLiteral("Soup");
    ASSERT_TRUE(store->save(*again[0], true));
    written = contents();
    EXPECT_TRUE(written.contains("SUMMARY:Soup")) << written.toStdString();
    EXPECT_FALSE(written.contains("X-LIC-ERROR")) << written.toStdString();
}

TEST(EventStore, RangeQueriesTakeEventsThatOverlap)
{
    TempFolder folder;
    auto store = EventStore::make(folder.path());
    auto plan = addCalendar(*store, EntityType::event, QStringLiteral("Plan"));
    auto other = addCalendar(*store, EntityType::event, QStringLiteral("Other"));
    for (const auto& [calendar, day] : {std::pair{plan, 1}, {plan, 5}, {plan, 9}, {other, 5}}) {
        auto event = store->newEvent();
        event->calendar = calendar;
        event->startDate = at(day, 12);
        event->endDate = at(day, 13);
        ASSERT_TRUE(store->save(*event, true));
    }
    EXPECT_EQ(store->events(at(5, 0), at(9, 12), {plan}).size(), 1);
    EXPECT_EQ(store->events(at(1, 12), at(9, 13), {plan}).size(), 3);
    EXPECT_EQ(store->events(at(1, 13), at(9, 12), {plan}).size(), 2) << "end and start are exclusive";
    EXPECT_EQ(store->events(at(1, 0), at(31, 0), {}).size(), 4);
}

TEST(EventStore, AFailedWriteIsReportedAndLeavesTheStoreAsItsFilesAre)
{
    TempFolder folder;
    auto store = std::make_shared<FullDiskStore>(folder.path());
    auto plan = addCalendar(*store, EntityType::event, QStringLiteral("Plan"));
    auto kept = store->newEvent();
    kept->calendar = plan;
    kept->startDate = at(3, 8);
    kept->endDate = at(3, 9);
    ASSERT_TRUE(store->save(*kept, true));

    store->failing = true;
    auto lost = store->newEvent();
    lost->calendar = plan;
    lost->startDate = at(4, 8);
    lost->endDate = at(4, 9);
    const auto saved = store->save(*lost, true);
    ASSERT_FALSE(saved);
    EXPECT_EQ(saved.error().message, "disk full");
    EXPECT_TRUE(lost->isNew());
    EXPECT_FALSE(lost->eventIdentifier());
    EXPECT_FALSE(store->remove(*kept, true));
    EXPECT_EQ(store->events(at(1, 0), at(31, 0), {plan}).size(), 1);

    auto calendar = store->newCalendar(EntityType::event);
    calendar->title = QStringLiteral("Never");
    calendar->sourceIdentifier = QStringLiteral("local");
    EXPECT_FALSE(store->saveCalendar(*calendar, true));
    EXPECT_EQ(store->calendars(EntityType::event).size(), 1);
}

TEST(EventStore, ChangesWaitForTheCommitAndAreAnnounced)
{
    TempFolder folder;
    auto store = EventStore::make(folder.path());
    std::atomic<int> changes = 0;
    auto token = NotificationCenter::default_().addObserver(EventStore::changedNotification, store.get(),
                                                            [&](const Notification&) { ++changes; });
    auto list = addCalendar(*store, EntityType::reminder, QStringLiteral("Groceries"));
    EXPECT_TRUE(waitFor([&] { return changes == 1; }));
    auto reminder = store->newReminder();
    reminder->calendar = list;
    reminder->title = QStringLiteral("milk");
    ASSERT_TRUE(store->save(*reminder, true));
    EXPECT_TRUE(waitFor([&] { return changes == 2; }));

    ASSERT_TRUE(store->remove(*reminder, false));
    EXPECT_EQ(EventStore::make(folder.path())->calendars(EntityType::reminder).size(), 1);
    EXPECT_EQ(remindersOf(*EventStore::make(folder.path()), list).size(), 1) << "not written before the commit";
    ASSERT_TRUE(store->commit());
    EXPECT_TRUE(remindersOf(*EventStore::make(folder.path()), list).isEmpty());
    EXPECT_TRUE(waitFor([&] { return changes == 3; }));
}

TEST(EventStore, RefusesWhatCannotTakeTheItemAndLeavesUnreadableFilesAlone)
{
    TempFolder folder;
    QFile garbage(folder.file("broken.ics"));
    ASSERT_TRUE(garbage.open(QIODevice::WriteOnly));
    garbage.write("not a calendar at all");
    garbage.close();

    auto store = EventStore::make(folder.path(), {{"cloud", "Cloud", CalendarSource::Type::calDAV, false},
                                                  {"local", "Local", CalendarSource::Type::local, true}});
    auto calendar = store->newCalendar(EntityType::event);
    calendar->title = QStringLiteral("Plan");
    calendar->sourceIdentifier = QStringLiteral("cloud");
    EXPECT_FALSE(store->saveCalendar(*calendar, true));
    calendar->sourceIdentifier = QStringLiteral("local");
    EXPECT_TRUE(store->saveCalendar(*calendar, true));

    auto readOnly = addCalendar(*store, EntityType::event, QStringLiteral("Holidays"), false);
    auto list = addCalendar(*store, EntityType::reminder, QStringLiteral("Groceries"));
    auto event = store->newEvent();
    event->startDate = at(1, 1);
    event->endDate = at(1, 2);
    EXPECT_FALSE(store->save(*event, true)) << "no calendar";
    event->calendar = readOnly;
    EXPECT_FALSE(store->save(*event, true));
    event->calendar = list;
    EXPECT_FALSE(store->save(*event, true)) << "a reminders list takes no events";

    store->setAuthorizationStatus(EntityType::reminder, EventStore::AuthorizationStatus::denied);
    std::atomic<int> answer = -1;
    store->requestFullAccess(EntityType::reminder, [&](bool granted) { answer = granted; });
    EXPECT_TRUE(waitFor([&] { return answer != -1; }));
    EXPECT_EQ(answer, 0);

    QFile again(folder.file("broken.ics"));
    ASSERT_TRUE(again.open(QIODevice::ReadOnly));
    EXPECT_EQ(again.readAll(), "not a calendar at all");
}
