// Calendar files shaped to make the calendar library slow or greedy: each is read, or refused,
// in time and memory that grow with its size alone.
#include "platform/calendar/ICalendarFile.h"
#include "tests/support/PeakMemory.h"

#include <QElapsedTimer>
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
        QElapsedTimer clock;
        clock.start();
        std::optional<ICalendarFile::CalendarRecord> record;
        const qint64 growth = nimo::test::peakResidentGrowth([&] { record = ICalendarFile::read(c.text, "plan"); });
        const qint64 elapsed = clock.elapsed();
        std::cerr << c.name << ": " << c.text.size() / 1024 << " KiB, " << elapsed << " ms, "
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
