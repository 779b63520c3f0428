/*
 * Checks that a store keeping calendars as .ics files gets along with other programs and processes
 * that write to the same folder. The tests work in temporary folders, where files arrive as
 * fixtures, as whole replacements or from the store itself. Several tests keep an event object
 * from before an outside change and save it afterwards, which forces the store to merge. Results
 * are mostly read through another EventStore::make on the same folder, so they come from the files
 * and not from what the first store remembers.
 */
#include "platform/calendar/EventStore.h"
#include "platform/notifications/NotificationCenter.h"
#include "tests/support/CalendarFixtures.h"
#include "tests/support/ScopedTimeZone.h"
#include "tests/support/TempFolder.h"
#include "tests/support/Wait.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSaveFile>
#include <QTimeZone>
#include <atomic>
#include <gtest/gtest.h>

using namespace platform;
using nimo::test::addCalendar;
using nimo::test::addEvent;
using nimo::test::eventTitled;
using nimo::test::fileContents;
using nimo::test::ScopedTimeZone;
using nimo::test::TempFolder;
using nimo::test::waitFor;

namespace {

// Writes as other programs do: a new file renamed over the old one.
void writeAsAnotherProgram(const QString& path, const QByteArray& contents)
{
    // QSaveFile writes to a temporary file and puts it in place on commit, so a reader sees the
    // old contents or the new, not half of them. A failed write also makes commit return false,
    // which is why the result of write is not checked.
    QSaveFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(contents);
    ASSERT_TRUE(file.commit());
}

void copyFixture(const QString& name, const QString& folder)
{
    // QFile::copy does not overwrite: a name already in the folder fails here. ASSERT leaves only
    // this helper, so the calling test still runs on.
    ASSERT_TRUE(QFile::copy(QStringLiteral(NIMO_TEST_DATA "/fixtures/") + name, folder + u'/' + name));
}

QDateTime noonOn(int day)
{
    // Noon UTC is the same calendar day from UTC-12 to UTC+11, so the machine's zone there does
    // not move an event to another day.
    return QDateTime(QDate(2026, 3, day), QTime(12, 0), Qt::UTC);
}

} // namespace

TEST(SharedFolder, ReadsTimesAsOtherCalendarProgramsWriteThem)
{
    // Set before the store reads anything, as times without a zone are taken as local. Tokyo
    // differs from the Berlin and New York zones below, so a mixed-up zone gives a wrong time.
    ScopedTimeZone tokyo("Asia/Tokyo");
    TempFolder folder;
    for (const char* name : {"google.ics", "outlook.ics", "thunderbird.ics"})
        copyFixture(QString::fromLatin1(name), folder.path());
    // DTSTART has neither a Z nor a TZID, which makes it a floating time: 19:00 wherever the
    // reader is. There is no DTEND either.
    writeAsAnotherProgram(folder.file("plain.ics"), "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//Plain//EN\r\n"
                                                    "BEGIN:VEVENT\r\nUID:plain-1\r\nDTSTAMP:20260301T000000Z\r\n"
                                                    "DTSTART:20260311T190000\r\nSUMMARY:Floating\r\nEND:VEVENT\r\n"
                                                    "END:VCALENDAR\r\n");
    auto store = EventStore::make(folder.path());
    const QTimeZone berlin("Europe/Berlin"), newYork("America/New_York");
    // The all-day visit ends at midnight starting the 14th, so it covers the 12th and 13th. "Team
    // lunch" must come back as Europe/Berlin although its file calls the zone "W. Europe Standard
    // Time".
    const struct {
        const char* title;
        QDateTime start;
        QDateTime end;
        bool allDay;
        QByteArray zone; // empty: local time or UTC as the form of `start` says
    } cases[] = {
        {"Grandma visits",
         QDateTime(QDate(2026, 3, 12), QTime(0, 0), Qt::LocalTime),
         QDateTime(QDate(2026, 3, 14), QTime(0, 0), Qt::LocalTime),
         true,
         {}},
        {"Lunch with Sam",
         QDateTime(QDate(2026, 3, 10), QTime(11, 0), Qt::UTC),
         QDateTime(QDate(2026, 3, 10), QTime(12, 0), Qt::UTC),
         false,
         {}},
        {"Dinner", QDateTime(QDate(2026, 3, 11), QTime(19, 0), berlin),
         QDateTime(QDate(2026, 3, 11), QTime(20, 0), berlin), false, "Europe/Berlin"},
        {"Team lunch", QDateTime(QDate(2026, 4, 2), QTime(12, 30), berlin),
         QDateTime(QDate(2026, 4, 2), QTime(13, 30), berlin), false, "Europe/Berlin"},
        {"Pizza night", QDateTime(QDate(2026, 3, 13), QTime(18, 0), newYork),
         QDateTime(QDate(2026, 3, 13), QTime(19, 30), newYork), false, "America/New_York"},
        {"Floating", QDateTime(QDate(2026, 3, 11), QTime(19, 0), Qt::LocalTime), {}, false, {}},
    };
    for (const auto& c : cases) {
        const auto event = eventTitled(*store, QString::fromUtf8(c.title));
        // Stops before the event is dereferenced when the title was not found.
        ASSERT_TRUE(event) << c.title;
        // QDateTime compares instants, so 12:30 in Berlin on 2 April equals 10:30 UTC. An event
        // read into the wrong zone at the right instant passes here, and is caught by the zone
        // checks below.
        EXPECT_EQ(event->startDate, c.start) << c.title << " " << event->startDate.toString(Qt::ISODate).toStdString();
        // "Floating" has no end in its file, and its default QDateTime is invalid, so there is
        // nothing to compare.
        if (c.end.isValid()) {
            EXPECT_EQ(event->endDate, c.end) << c.title;
        }
        EXPECT_EQ(event->allDay, c.allDay) << c.title;
        if (!c.zone.isEmpty()) {
            EXPECT_EQ(event->startDate.timeZone().id(), c.zone) << c.title;
        } else {
            // Tells UTC from local time: "Lunch with Sam" has to stay UTC and "Floating" local,
            // even where both would name the right instant.
            EXPECT_EQ(event->startDate.timeSpec(), c.start.timeSpec()) << c.title;
        }
    }
    EXPECT_EQ(eventTitled(*store, "Lunch with Sam")->notes, "Bring the salad, and bread");
    // 19:00 in Tokyo, nine hours ahead of UTC, is 10:00 UTC.
    EXPECT_EQ(eventTitled(*store, "Floating")->startDate.toUTC(), QDateTime(QDate(2026, 3, 11), QTime(10, 0), Qt::UTC));
}

TEST(SharedFolder, RewritingAFileKeepsWhatOtherProgramsWrote)
{
    ScopedTimeZone tokyo("Asia/Tokyo");
    TempFolder folder;
    for (const char* name : {"google.ics", "outlook.ics", "thunderbird.ics"})
        copyFixture(QString::fromLatin1(name), folder.path());
    {
        // The block ends this store's life before the files are examined, so the checks below see
        // what it left on disk.
        auto store = EventStore::make(folder.path());
        auto lunch = eventTitled(*store, "Lunch with Sam");
        lunch->title = QStringLiteral("Lunch with Sam and Kim");
        ASSERT_TRUE(store->save(*lunch, true));
        auto team = eventTitled(*store, "Team lunch");
        team->notes = QStringLiteral("Room 4");
        ASSERT_TRUE(store->save(*team, true));
        auto pizza = eventTitled(*store, "Pizza night");
        // Start and end move together, keeping the length of 90 minutes. addDays keeps the wall
        // clock time in the event's zone, so 18:00 on the 13th becomes 18:00 on the 14th.
        pizza->startDate = pizza->startDate.addDays(1);
        pizza->endDate = pizza->endDate.addDays(1);
        ASSERT_TRUE(store->save(*pizza, true));
        auto visit = eventTitled(*store, "Grandma visits");
        visit->notes = QStringLiteral("Bake a cake");
        ASSERT_TRUE(store->save(*visit, true));
    }
    // None of these lines belongs to a value edited above. A writer that built the file from
    // titles, times and notes alone would lose the alarm and the X- properties. The 19:00 start
    // also has to stay in its form without a zone.
    const QByteArray google = fileContents(folder.file("google.ics"));
    for (const char* kept :
         {"METHOD:PUBLISH", "X-WR-CALDESC:Our meals", "X-WR-TIMEZONE:Europe/Berlin", "BEGIN:VALARM", "TRIGGER:-PT30M",
          "DTSTART:20260311T190000", "TRANSP:TRANSPARENT", "DTSTART;VALUE=DATE:20260312"})
        EXPECT_TRUE(google.contains(kept)) << kept;
    // Only the notes of "Team lunch" changed, so its start keeps the zone name the file came with
    // and not the Europe/Berlin it is read as. Events refer to a zone definition by that exact
    // TZID, so both must go on matching.
    const QByteArray outlook = fileContents(folder.file("outlook.ics"));
    for (const char* kept : {"TZID:W. Europe Standard Time", "DTSTART;TZID=W. Europe Standard Time:20260402T123000",
                             "X-MICROSOFT-CDO-BUSYSTATUS:BUSY", "X-MS-OLK-FORCEINSPECTOROPEN:TRUE"})
        EXPECT_TRUE(outlook.contains(kept)) << kept;
    const QByteArray thunderbird = fileContents(folder.file("thunderbird.ics"));
    // The moved start is written as wall clock time with its TZID, not turned into UTC. The weekly
    // rule stays as it was, on Fridays, though 14 March 2026 is a Saturday.
    EXPECT_TRUE(thunderbird.contains("DTSTART;TZID=America/New_York:20260314T180000"));
    EXPECT_TRUE(thunderbird.contains("RRULE:FREQ=WEEKLY;BYDAY=FR"));
    EXPECT_TRUE(thunderbird.contains("SEQUENCE:1")) << "a change is counted";

    auto reread = EventStore::make(folder.path());
    EXPECT_TRUE(eventTitled(*reread, "Lunch with Sam and Kim"));
    // Berlin is on summer time by 2 April, two hours ahead of UTC, so 12:30 there is 10:30 UTC.
    EXPECT_EQ(eventTitled(*reread, "Team lunch")->startDate.toUTC(),
              QDateTime(QDate(2026, 4, 2), QTime(10, 30), Qt::UTC));
    EXPECT_EQ(eventTitled(*reread, "Pizza night")->startDate,
              QDateTime(QDate(2026, 3, 14), QTime(18, 0), QTimeZone("America/New_York")));
    EXPECT_TRUE(eventTitled(*reread, "Grandma visits")->allDay);
}

TEST(SharedFolder, NoticesAndMergesWhatAnotherProgramWrote)
{
    TempFolder folder;
    auto store = EventStore::make(folder.path());
    auto plan = addCalendar(*store, EntityType::event, QStringLiteral("Plan"));
    auto soup = addEvent(*store, plan, QStringLiteral("Soup"), noonOn(2));
    auto stew = addEvent(*store, plan, QStringLiteral("Stew"), noonOn(3));
    // The folder holds one calendar, hence one .ics file. Its name is the store's choice, so it is
    // looked up, which needs the file to be on disk once the helpers above return.
    const QString file = folder.file(QDir(folder.path()).entryList({"*.ics"}).value(0));
    // Atomic, so the count holds on whichever thread the observer is called. It is declared before
    // the token and therefore destroyed after it.
    std::atomic<int> changes = 0;
    auto token = NotificationCenter::default_().addObserver(EventStore::changedNotification, store.get(),
                                                            [&](const Notification&) { ++changes; });

    // The condition never holds, so this waits its full time and lets notices of the saves above
    // arrive before the count starts again from zero.
    waitFor([] { return false; }, 100);
    changes = 0;

    // Another program renames one event and adds one.
    QByteArray edited = fileContents(file);
    // Neither SEQUENCE nor LAST-MODIFIED is touched, so the store has to notice the new title
    // without their help.
    edited.replace("SUMMARY:Soup", "SUMMARY:Soup with bread");
    edited.replace("END:VCALENDAR", "BEGIN:VEVENT\r\nUID:theirs-1\r\nDTSTAMP:20260301T000000Z\r\n"
                                    "DTSTART:20260304T120000Z\r\nDTEND:20260304T130000Z\r\nSUMMARY:Curry\r\n"
                                    "END:VEVENT\r\nEND:VCALENDAR");
    writeAsAnotherProgram(file, edited);
    // A loaded machine can deliver a notice of the saves above after the wait: what counts is
    // that the store reads their change and tells of it.
    EXPECT_TRUE(waitFor([&] { return eventTitled(*store, "Soup with bread") && eventTitled(*store, "Curry"); }));
    // Waited for separately, as the new titles may be readable before the notice is delivered.
    EXPECT_TRUE(waitFor([&] { return changes > 0; })) << "the store tells its users";

    // A copy read before their next change is saved: what they changed stays.
    edited = fileContents(file);
    edited.replace("SUMMARY:Curry", "SUMMARY:Green curry");
    writeAsAnotherProgram(file, edited);
    // Nothing waits for the store to notice the second replacement, so the save itself must take
    // account of the file as it now stands. `stew` dates from before both outside changes.
    stew->notes = QStringLiteral("double portion");
    ASSERT_TRUE(store->save(*stew, true));
    auto reread = EventStore::make(folder.path());
    EXPECT_TRUE(eventTitled(*reread, "Green curry"));
    EXPECT_TRUE(eventTitled(*reread, "Soup with bread"));
    EXPECT_EQ(eventTitled(*reread, "Stew")->notes, "double portion");
    // Soup with bread, Stew and Green curry. A merge that kept an old version beside the new one
    // would give more than three.
    EXPECT_EQ(
        reread->events(QDateTime(QDate(2026, 3, 1), QTime(0, 0)), QDateTime(QDate(2026, 4, 1), QTime(0, 0)), {}).size(),
        3);
    (void)soup;
}

TEST(SharedFolder, AnEventAnotherProgramRemovedStaysRemovedUnlessEditedAfterwards)
{
    TempFolder folder;
    auto store = EventStore::make(folder.path());
    auto plan = addCalendar(*store, EntityType::event, QStringLiteral("Plan"));
    auto soup = addEvent(*store, plan, QStringLiteral("Soup"), noonOn(2));
    addEvent(*store, plan, QStringLiteral("Stew"), noonOn(3));
    const QString file = folder.file(QDir(folder.path()).entryList({"*.ics"}).value(0));

    // Another program removes the soup; here it is edited before the store has read that.
    QByteArray edited = fileContents(file);
    const qsizetype title = edited.indexOf("SUMMARY:Soup");
    const qsizetype begin = edited.lastIndexOf("BEGIN:VEVENT", title);
    // A missing end marker gives -1 + 12 = 11, which lies before the title, so the assertion below
    // catches it. A missing title gives -1 and fails there too.
    const qsizetype end = edited.indexOf("END:VEVENT\r\n", title) + qsizetype(strlen("END:VEVENT\r\n"));
    ASSERT_TRUE(title > 0 && begin > 0 && end > title);
    // The cut runs from BEGIN:VEVENT through the line break after END:VEVENT, so the neighbouring
    // lines stay whole.
    writeAsAnotherProgram(file, edited.remove(begin, end - begin));
    soup->notes = QStringLiteral("edited before the removal was seen");
    // The save reports success even though the removal wins and the edit is not kept.
    ASSERT_TRUE(store->save(*soup, true));
    EXPECT_FALSE(eventTitled(*store, "Soup"));
    EXPECT_FALSE(eventTitled(*EventStore::make(folder.path()), "Soup"));
    EXPECT_TRUE(eventTitled(*EventStore::make(folder.path()), "Stew"));

    // Edited again once it was seen removed, it comes back.
    soup->notes = QStringLiteral("wanted after all");
    // The first save made the store meet the removal, so this second one counts as a decision
    // taken after it and writes the event again.
    ASSERT_TRUE(store->save(*soup, true));
    const auto back = eventTitled(*EventStore::make(folder.path()), "Soup");
    ASSERT_TRUE(back);
    EXPECT_EQ(back->notes, "wanted after all");
}

TEST(SharedFolder, WhereBothChangedOneValueTheLaterChangeWins)
{
    // The two stamps lie far on either side of the present, so which change is later does not
    // depend on how quickly the test runs.
    const struct {
        const char* name;
        const char* theirStamp;
        const char* expectedTitle;
    } cases[] = {
        {"theirs is later", "20990101T000000Z", "Stew (theirs)"},
        {"ours is later", "20200101T000000Z", "Stew (ours)"},
    };
    for (const auto& c : cases) {
        TempFolder folder;
        auto store = EventStore::make(folder.path());
        auto plan = addCalendar(*store, EntityType::event, QStringLiteral("Plan"));
        auto stew = addEvent(*store, plan, QStringLiteral("Stew"), noonOn(3));
        const QString file = folder.file(QDir(folder.path()).entryList({"*.ics"}).value(0));
        QByteArray edited = fileContents(file);
        edited.replace("SUMMARY:Stew", "SUMMARY:Stew (theirs)");
        const qsizetype at = edited.indexOf("LAST-MODIFIED:");
        // The date in the sample only supplies the length to replace: 14 characters of name and
        // colon plus 16 of UTC time, 30 in all. The file holds a single event, so the first stamp
        // is the right one.
        edited.replace(at, QByteArray("LAST-MODIFIED:20260101T000000Z").size(),
                       QByteArray("LAST-MODIFIED:") + c.theirStamp);
        edited.replace("SEQUENCE:0", "SEQUENCE:1");
        writeAsAnotherProgram(file, edited);
        stew->title = QStringLiteral("Stew (ours)");
        // Only our side sets notes. When their title wins, these notes must still survive, so the
        // merge has to decide value by value and not for the event as a whole.
        stew->notes = QStringLiteral("ours only");
        ASSERT_TRUE(store->save(*stew, true));
        auto reread = EventStore::make(folder.path());
        const auto merged = eventTitled(*reread, QString::fromUtf8(c.expectedTitle));
        ASSERT_TRUE(merged) << c.name;
        EXPECT_EQ(merged->notes, "ours only") << c.name << ": a value only one side changed is kept";
    }
}

// The second process of the test below: adds events to the plan in the folder it is given.
TEST(SharedFolder, DISABLED_WriterProcess)
{
    const QString folder = qEnvironmentVariable("NIMO_CALENDAR_FOLDER");
    const QString tag = qEnvironmentVariable("NIMO_WRITER_TAG");
    // The variables are set by the test that starts this process. Run by hand without them, it
    // fails here before making a store.
    ASSERT_FALSE(folder.isEmpty());
    auto store = EventStore::make(folder);
    const auto plan = store->calendars(EntityType::event).value(0);
    ASSERT_TRUE(plan);
    // Days run from 1 to 28 and start over: i = 27 gives the 28th, i = 28 the 1st. All stay within
    // the month counted below.
    for (int i = 0; i < 30; ++i)
        addEvent(*store, plan, tag + QString::number(i), noonOn(1 + i % 28));
}

TEST(SharedFolder, TwoProcessesOnOneFolderLoseNoEvents)
{
    TempFolder folder;
    auto store = EventStore::make(folder.path());
    // Added before the writers start, as they look up the first calendar and fail if there is
    // none.
    auto plan = addCalendar(*store, EntityType::event, QStringLiteral("Plan"));
    QList<QProcess*> writers;
    for (const char* tag : {"a", "b"}) {
        auto* writer = new QProcess;
        // Starts from this process's environment because setProcessEnvironment replaces the whole
        // of it for the child.
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert("NIMO_CALENDAR_FOLDER", folder.path());
        environment.insert("NIMO_WRITER_TAG", QString::fromLatin1(tag));
        writer->setProcessEnvironment(environment);
        // Runs this same test program again. The filter limits it to the writer, and without the
        // flag gtest would skip a DISABLED_ test. start does not wait for the child to finish, so
        // both writers compete with the loop below.
        writer->start(QCoreApplication::applicationFilePath(),
                      {"--gtest_also_run_disabled_tests", "--gtest_filter=SharedFolder.DISABLED_WriterProcess"});
        writers.append(writer);
    }
    for (int i = 0; i < 30; ++i)
        addEvent(*store, plan, QStringLiteral("main") + QString::number(i), noonOn(1 + i % 28));
    for (QProcess* writer : writers) {
        EXPECT_TRUE(writer->waitForFinished(120000));
        // gtest exits with a nonzero code when a test failed, so a failure inside a writer shows
        // up here with its output.
        EXPECT_EQ(writer->exitCode(), 0) << writer->readAllStandardOutput().toStdString();
        delete writer;
    }
    const QDateTime from(QDate(2026, 3, 1), QTime(0, 0), Qt::UTC);
    // Three writers with 30 events each make 90. A process that wrote back a stale file would drop
    // some of the others' events.
    EXPECT_EQ(EventStore::make(folder.path())->events(from, from.addMonths(1), {}).size(), 90);
    // Asked for outright, so the count does not depend on when the store notices the other
    // processes' files.
    store->reload();
    EXPECT_EQ(store->events(from, from.addMonths(1), {}).size(), 90) << "the first process sees the others' events";
}
