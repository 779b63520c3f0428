// Calendar files shaped to make the calendar library slow or greedy: each is read, or refused,
// in time and memory that grow with its size alone.
#include "platform/calendar/ICalendarFile.h"
#include "tests/support/PeakMemory.h"
#include "tests/support/ThreadTime.h"

#include <QTimeZone>
#include <gtest/gtest.h>

using namespace platform;

namespace {

QByteArray calendar(const QByteArray& body)
{
    return "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//Test//EN\r\n" + body + "END:VCALENDAR\r\n";
}

QByteArray event(const QByteArray& uid, const QByteArray& lines = {})
{
    return "BEGIN:VEVENT\r\nUID:" + uid + "\r\nDTSTART:20260301T120000Z\r\nDTEND:20260301T130000Z\r\n" + lines +
           "END:VEVENT\r\n";
}

QByteArray repeated(const QByteArray& piece, qsizetype bytes)
{
    return piece.repeated(bytes / piece.size());
}

QByteArray zone(int n)
{
    return "BEGIN:VTIMEZONE\r\nTZID:Zone " + QByteArray::number(n) +
           "\r\nBEGIN:STANDARD\r\nDTSTART:19700101T000000\r\nTZOFFSETFROM:+0100\r\nTZOFFSETTO:+0100\r\n"
           "END:STANDARD\r\nEND:VTIMEZONE\r\n";
}

} // namespace

TEST(CalendarLimits, HostileFilesAreReadOrRefusedInTimeAndMemoryOfTheirSize)
{
    constexpr qsizetype kSize = 4 * 1024 * 1024;
    struct Case {
        const char* name;
        QByteArray text;
    };
    QByteArray zones;
    for (int n = 0; zones.size() < kSize; ++n)
        zones += zone(n);
    const Case cases[] = {
        {"parameters of one property", calendar(event("a", "SUMMARY" + repeated(";X-P=v", kSize) + ":Soup\r\n"))},
        {"parameters with values of one property",
         calendar(event("a", "ATTENDEE" + repeated(";ROLE=CHAIR;CN=\"a,b\"", kSize) + ":mailto:a@b.c\r\n"))},
        {"one long line", calendar(event("a", "DESCRIPTION:" + QByteArray(kSize, 'x') + "\r\n"))},
        {"one long folded line", calendar(event("a", "DESCRIPTION:" + repeated("xxxxxxxxxx\r\n ", kSize) + "\r\n"))},
        {"many properties", calendar(event("a", repeated("X-P:v\r\n", kSize)))},
        {"many events", calendar(repeated(event("a"), kSize))},
        {"time zones", calendar(zones + event("a"))},
        {"nested components", calendar(event("a", repeated("BEGIN:X-A\r\n", kSize / 2) + repeated("END:X-A\r\n", kSize / 2)))},
    };
    for (const Case& c : cases) {
        std::optional<ICalendarFile::CalendarRecord> record;
        qint64 growth = 0;
        const qint64 elapsed = nimo::test::threadMilliseconds([&] {
            growth = nimo::test::peakResidentGrowth([&] { record = ICalendarFile::read(c.text, "plan"); });
        });
        std::cerr << c.name << ": " << c.text.size() / 1024 << " KiB, " << elapsed << " ms of processor time, "
                  << growth / (1024 * 1024) << " MiB, " << (record ? "read" : "refused") << "\n";
        EXPECT_LT(elapsed, 1500) << c.name;
        EXPECT_LT(growth, 40 * c.text.size()) << c.name;
    }
}

TEST(CalendarLimits, LongLinesAreFoldedWithoutChangingWhatIsRead)
{
    // Many-byte characters fall on every place a fold could go.
    const QByteArray notes = QStringLiteral("Crème brûlée ").toUtf8().repeated(40000) + "fin";
    const QByteArray description = "DESCRIPTION;LANGUAGE=fr:" + notes + "\r\n";
    for (const QByteArray& ending : {QByteArray("\r\n"), QByteArray("\n")}) {
        QByteArray text = calendar(event("a", description) + event("b", "SUMMARY:Soup\r\n"));
        text.replace("\r\n", ending);
        const auto record = ICalendarFile::read(text, "plan");
        ASSERT_TRUE(record);
        ASSERT_EQ(record->items.size(), 2);
        EXPECT_EQ(record->items[0].notes, QString::fromUtf8(notes));
        EXPECT_EQ(record->items[1].title, QStringLiteral("Soup"));
    }
}

namespace {

// A zone of two observances, each recurring by the rule from the start.
QByteArray zoneRecurring(const QByteArray& name, const QByteArray& start, const QByteArray& standard,
                         const QByteArray& daylight)
{
    return "BEGIN:VTIMEZONE\r\nTZID:" + name + "\r\nBEGIN:STANDARD\r\nDTSTART:" + start + "T030000\r\nRRULE:" +
           standard + "\r\nTZOFFSETFROM:+0200\r\nTZOFFSETTO:+0100\r\nEND:STANDARD\r\nBEGIN:DAYLIGHT\r\nDTSTART:" +
           start + "T020000\r\nRRULE:" + daylight +
           "\r\nTZOFFSETFROM:+0100\r\nTZOFFSETTO:+0200\r\nEND:DAYLIGHT\r\nEND:VTIMEZONE\r\n";
}

QByteArray eventIn(const QByteArray& uid, const QByteArray& zone)
{
    return "BEGIN:VEVENT\r\nUID:" + uid + "\r\nDTSTART;TZID=" + zone + ":20260301T120000\r\nDTEND;TZID=" + zone +
           ":20260301T130000\r\nEND:VEVENT\r\n";
}

const QByteArray kEuropeanStandard = "FREQ=YEARLY;BYMONTH=10;BYDAY=-1SU";
const QByteArray kEuropeanDaylight = "FREQ=YEARLY;BYMONTH=3;BYDAY=-1SU";

} // namespace

// The calendar library works out every change of a zone from its start before it reads one time
// in it. A zone that changes more often than daily, or thousands of times, is left out and its
// times are read in the calendar's own zone; zones the system knows are read as the system has
// them, whatever the text defines.
TEST(CalendarLimits, ZonesThatWouldChangeTooOftenAreLeftOut)
{
    const QTimeZone berlin("Europe/Berlin");
    const QDateTime noonInBerlin(QDate(2026, 3, 1), QTime(12, 0), berlin);
    struct Case {
        const char* name;
        QByteArray zone;
        QByteArray tzid;
        bool kept;
        QDateTime start;
    };
    const auto custom = [](const QByteArray& start, const QByteArray& standard, const QByteArray& daylight) {
        return zoneRecurring("Kitchen", start, standard, daylight);
    };
    const Case cases[] = {
        {"hourly", custom("19700101", "FREQ=HOURLY", "FREQ=HOURLY"), "Kitchen", false, noonInBerlin},
        {"minutely", custom("19700101", "FREQ=MINUTELY", "FREQ=MINUTELY"), "Kitchen", false, noonInBerlin},
        {"secondly", custom("19700101", "FREQ=SECONDLY;BYMONTH=2", kEuropeanDaylight), "Kitchen", false, noonInBerlin},
        {"daily at several hours", custom("20260101", "FREQ=DAILY;BYHOUR=1,2;COUNT=4", kEuropeanDaylight), "Kitchen",
         false, noonInBerlin},
        {"daily for centuries", custom("16010101", "FREQ=DAILY", kEuropeanDaylight), "Kitchen", false, noonInBerlin},
        {"weekdays of every week of the year", custom("16010101", "FREQ=YEARLY;BYDAY=MO,TU,WE,TH,FR", kEuropeanDaylight),
         "Kitchen", false, noonInBerlin},
        {"yearly from 1601, as one program writes its own zones", custom("16010101", kEuropeanStandard, kEuropeanDaylight),
         "Kitchen", true, QDateTime(QDate(2026, 3, 1), QTime(12, 0), Qt::OffsetFromUTC, 3600)},
        {"daily for a week", custom("20260210", "FREQ=DAILY;COUNT=7", kEuropeanDaylight), "Kitchen", true,
         QDateTime(QDate(2026, 3, 1), QTime(12, 0), Qt::OffsetFromUTC, 3600)},
        {"hourly, named as a zone the system knows",
         zoneRecurring("Europe/Berlin", "19700101", "FREQ=HOURLY", "FREQ=HOURLY"), "Europe/Berlin", true,
         noonInBerlin},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QByteArray text = calendar("X-WR-TIMEZONE:Europe/Berlin\r\n" + c.zone + eventIn("a", c.tzid) +
                                         "BEGIN:VEVENT\r\nUID:b\r\nDTSTART:20260301T120000Z\r\nCREATED;TZID=" +
                                         c.tzid + ":20260201T120000\r\nEND:VEVENT\r\n");
        const auto record = ICalendarFile::read(text, "plan");
        ASSERT_TRUE(record);
        EXPECT_EQ(record->timeZones.contains(QString::fromUtf8(c.tzid)), c.kept);
        ASSERT_EQ(record->items.size(), 2);
        EXPECT_EQ(record->items[0].start, c.start) << record->items[0].start.toString(Qt::ISODate).toStdString();
        EXPECT_EQ(record->items[0].start.toUTC(), c.start.toUTC());
        EXPECT_TRUE(record->items[1].created && record->items[1].created->isValid());

        // As a server's resource.
        ICalendarFile::TimeZones zones;
        const auto item = ICalendarFile::readResource(text, EntityType::event, zones);
        ASSERT_TRUE(item);
        EXPECT_EQ(zones.contains(QString::fromUtf8(c.tzid)), c.kept);
        EXPECT_EQ(item->start.toUTC(), c.start.toUTC());
    }
}

// Zones of their own make the calendar library work through all their changes: past what a few
// real zones come to in all, the others are left out, and times in them read as the calendar's own.
TEST(CalendarLimits, ZonesOfTheirOwnShareOneAllowance)
{
    QByteArray zones, events;
    constexpr int kZones = 40;
    for (int n = 0; n < kZones; ++n) {
        const QByteArray name = "Kitchen " + QByteArray::number(n);
        zones += zoneRecurring(name, "16010101", kEuropeanStandard, kEuropeanDaylight);
        events += eventIn(name, name);
    }
    const auto record = ICalendarFile::read(calendar("X-WR-TIMEZONE:Asia/Tokyo\r\n" + zones + events), "plan");
    ASSERT_TRUE(record);
    EXPECT_GT(record->timeZones.size(), 5);
    EXPECT_LT(record->timeZones.size(), kZones);
    ASSERT_EQ(record->items.size(), kZones);
    for (const auto& item : record->items) {
        const bool kept = record->timeZones.contains(item.uid);
        EXPECT_EQ(item.start.offsetFromUtc(), kept ? 3600 : 9 * 3600) << item.uid.toStdString();
    }
}
