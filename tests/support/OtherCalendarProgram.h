#pragma once

#include <QDateTime>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QStringList>
#include <gtest/gtest.h>

namespace nimo::test {

// Another program that reads calendar files: lists what the folder's files hold, or adds an
// event to the file of the calendar with the given name.
inline const char* otherProgram = R"(
import datetime, glob, json, sys, icalendar
folder, command = sys.argv[1:3]
out = []
for path in sorted(glob.glob(folder + "/*.ics")):
    calendar = icalendar.Calendar.from_ical(open(path, "rb").read())
    if command == "add" and str(calendar.get("X-WR-CALNAME")) == sys.argv[3]:
        event = icalendar.Event()
        event.add("UID", "other-1")
        event.add("DTSTAMP", datetime.datetime.now(datetime.timezone.utc))
        event.add("SUMMARY", "Curry")
        start = datetime.datetime.fromisoformat(sys.argv[4])
        event.add("DTSTART", start)
        event.add("DTEND", start + datetime.timedelta(hours=1))
        event.add("URL", "nimo://calendar/other-1/recipe-9")
        calendar.add_component(event)
        open(path, "wb").write(calendar.to_ical())
    for item in calendar.walk():
        if item.name == "VEVENT":
            start = item.decoded("DTSTART")
            out.append({"kind": "event", "title": str(item.get("SUMMARY")), "start": start.isoformat(),
                        "zone": str(start.tzinfo), "end": item.decoded("DTEND").isoformat(), "url": str(item.get("URL"))})
        elif item.name == "VTODO":
            out.append({"kind": "todo", "title": str(item.get("SUMMARY")), "notes": str(item.get("DESCRIPTION", "")),
                        "done": str(item.get("STATUS")) == "COMPLETED"})
print(json.dumps(out))
)";

inline QJsonArray runOtherProgram(const QStringList& arguments)
{
    QProcess python;
    python.start(QStringLiteral("/usr/bin/python3"), QStringList{"-c", QString::fromUtf8(otherProgram)} + arguments);
    EXPECT_TRUE(python.waitForFinished(60000));
    EXPECT_EQ(python.exitCode(), 0) << python.readAllStandardError().toStdString();
    return QJsonDocument::fromJson(python.readAllStandardOutput()).array();
}

// The first item with that title.
inline QJsonObject itemTitled(const QJsonArray& items, const QString& title)
{
    for (const auto& item : items)
        if (item.toObject().value("title").toString() == title)
            return item.toObject();
    return {};
}

// The date as ISO text with its offset from UTC, as the other program writes it.
inline QString isoWithOffset(const QDateTime& date)
{
    return date.toOffsetFromUtc(date.offsetFromUtc()).toString(Qt::ISODate);
}

} // namespace nimo::test
