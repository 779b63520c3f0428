#include "platform/calendar/ICalendarFile.h"

#include "platform/calendar/CalendarText.h"
#include "platform/calendar/ZoneChanges.h"
#include "platform/log/Categories.h"

#include <QHash>
#include <QMutex>
#include <QRegularExpression>
#include <QTimeZone>
#include <libical/ical.h>
#include <memory>
#include <vector>

namespace platform::ICalendarFile {

namespace {

constexpr const char* sourceProperty = "X-NIMO-SOURCE";
constexpr const char* entityProperty = "X-NIMO-ENTITY";
constexpr const char* readOnlyProperty = "X-NIMO-READ-ONLY";
constexpr const char* identifierProperty = "X-WR-RELCALID";
constexpr const char* nameProperty = "X-WR-CALNAME";
constexpr const char* colorProperty = "X-APPLE-CALENDAR-COLOR";
constexpr const char* zoneProperty = "X-WR-TIMEZONE";
constexpr const char* prodId = "-//Nimo//Calendar//EN";
const QByteArray calendarEnd = QByteArrayLiteral("END:VCALENDAR\r\n");

struct ComponentDeleter {
    void operator()(icalcomponent* component) const { icalcomponent_free(component); }
};
using Component = std::unique_ptr<icalcomponent, ComponentDeleter>;

QByteArray serialize(icalcomponent* component)
{
    char* written = icalcomponent_as_ical_string_r(component);
    QByteArray text(written ? written : "");
    icalmemory_free_buffer(written);
    return text;
}

QByteArray serialize(icalproperty* property)
{
    char* written = icalproperty_as_ical_string_r(property);
    QByteArray text(written ? written : "");
    icalmemory_free_buffer(written);
    return text;
}

QString text(const char* value)
{
    return value ? QString::fromUtf8(value) : QString();
}

// Qt also makes a zone of any text that reads as a POSIX rule ("Kitchen" is UTC), which no
// calendar means: only names of the system's zone database count.
QTimeZone systemZone(const QByteArray& id)
{
    if (QTimeZone::isTimeZoneIdAvailable(id) || (id.contains('/') && QTimeZone(id).isValid()))
        return QTimeZone(id);
    return {};
}

// Zones are named by IANA identifiers, by identifiers with a vendor's prefix
// ("/freeassociation.sourceforge.net/Europe/Berlin") or by Windows names.
QTimeZone zoneNamed(const QString& name)
{
    // Longer names are no zone's, and are not kept.
    constexpr qsizetype kLongestName = 128;
    if (name.size() > kLongestName)
        return {};
    static QMutex mutex;
    static QHash<QString, QTimeZone> known;
    QMutexLocker lock(&mutex);
    if (const auto found = known.constFind(name); found != known.cend())
        return *found;
    QTimeZone zone;
    QStringList candidates{name};
    for (qsizetype slash = name.indexOf(u'/'); slash >= 0; slash = name.indexOf(u'/', slash + 1))
        candidates.append(name.mid(slash + 1));
    for (const QString& candidate : candidates) {
        if (candidate.isEmpty())
            continue;
        zone = systemZone(candidate.toUtf8());
        if (zone.isValid())
            break;
    }
    if (!zone.isValid()) {
        const QByteArray iana = QTimeZone::windowsIdToDefaultIanaId(name.toUtf8());
        if (!iana.isEmpty())
            zone = QTimeZone(iana);
    }
    known.insert(name, zone);
    return zone;
}

void collectZoneDefinitions(icalcomponent* component, std::vector<icalcomponent*>& found)
{
    for (icalcomponent* c = icalcomponent_get_first_component(component, ICAL_ANY_COMPONENT); c;
         c = icalcomponent_get_next_component(component, ICAL_ANY_COMPONENT)) {
        if (icalcomponent_isa(c) == ICAL_VTIMEZONE_COMPONENT)
            found.push_back(c);
        else
            collectZoneDefinitions(c, found);
    }
}

// Times in a zone the system knows by its name are read in the system's zone; the calendar library
// expands the definitions of the others, wherever they stand. Those whose expansion would cost
// more than a real zone's are left out, and their times read as floating ones.
void leaveOutCostlyZones(icalcomponent* calendar)
{
    std::vector<icalcomponent*> zones;
    collectZoneDefinitions(calendar, zones);
    long long total = 0;
    for (icalcomponent* zone : zones) {
        icalproperty* tzid = icalcomponent_get_first_property(zone, ICAL_TZID_PROPERTY);
        const QString name = tzid ? text(icalproperty_get_tzid(tzid)) : QString();
        if (!name.isEmpty() && zoneNamed(name).isValid())
            continue;
        const auto changes = ZoneChanges::bound(zone);
        if (changes && *changes <= ZoneChanges::maxPerZone && total + *changes <= ZoneChanges::maxInAll) {
            total += *changes;
            continue;
        }
        qCWarning(lcCalendar).noquote()
            << QStringLiteral("The time zone “%1” of a calendar text was left out: %2")
                   .arg(name, changes ? QStringLiteral("it changes %1 times").arg(*changes)
                                      : QStringLiteral("it changes more often than daily"));
        icalcomponent_remove_component(icalcomponent_get_parent(zone), zone);
        icalcomponent_free(zone);
    }
}

Component parse(const QByteArray& text)
{
    const CalendarText::Bounded bounded = CalendarText::bounded(text);
    if (!bounded.refusal.isEmpty()) {
        qCWarning(lcCalendar).noquote() << QStringLiteral("A calendar text was refused: %1").arg(bounded.refusal);
        return nullptr;
    }
    Component calendar(icalparser_parse_string(bounded.text.constData()));
    if (!calendar)
        return calendar;
    leaveOutCostlyZones(calendar.get());
    // The reader puts a note of its own in place of each property it could not read; written
    // back, they would gather in the file with every save.
    icalcomponent_strip_errors(calendar.get());
    return calendar;
}

icalcomponent* rootOf(icalcomponent* component)
{
    while (icalcomponent* parent = icalcomponent_get_parent(component))
        component = parent;
    return component;
}

// A time as the reader sees it: UTC stays UTC, a zone's time keeps its zone, a floating time
// is read in the calendar's zone (or local time) and a date is an all-day day.
QDateTime timeOf(icalproperty* property, icalcomponent* owner, const QTimeZone& floating, bool* isDate)
{
    icaltimetype time = icalproperty_get_datetime_with_component(property, owner);
    if (icaltime_is_null_time(time) || !icaltime_is_valid_time(time))
        return {};
    const QDate date(time.year, time.month, time.day);
    if (!date.isValid())
        return {};
    if (time.is_date) {
        if (isDate)
            *isDate = true;
        return QDateTime(date, QTime(0, 0), Qt::LocalTime);
    }
    const QTime clock(time.hour, time.minute, time.second);
    if (!clock.isValid())
        return {};
    if (icaltime_is_utc(time))
        return QDateTime(date, clock, Qt::UTC);
    icalparameter* tzidParameter = icalproperty_get_first_parameter(property, ICAL_TZID_PARAMETER);
    const QString tzid = tzidParameter ? text(icalparameter_get_tzid(tzidParameter)) : QString();
    // A zone the system knows is read as the system has it, whatever definition the text gives.
    if (const QTimeZone named = tzid.isEmpty() ? QTimeZone() : zoneNamed(tzid); named.isValid())
        return QDateTime(date, clock, named);
    icaltimezone* zone = const_cast<icaltimezone*>(time.zone);
    if (!zone && !tzid.isEmpty()) {
        zone = icalcomponent_get_timezone(rootOf(owner), tzid.toUtf8().constData());
        if (!zone)
            zone = icaltimezone_get_builtin_timezone(tzid.toUtf8().constData());
    }
    if (zone) {
        time.zone = zone;
        int daylight = 0;
        return QDateTime(date, clock, Qt::OffsetFromUTC, icaltimezone_get_utc_offset(zone, &time, &daylight));
    }
    return floating.isValid() ? QDateTime(date, clock, floating) : QDateTime(date, clock, Qt::LocalTime);
}

QDateTime utcOf(icalproperty* property)
{
    return timeOf(property, icalproperty_get_parent(property), QTimeZone::utc(), nullptr).toUTC();
}

icaltimetype utcTime(const QDateTime& date)
{
    return icaltime_from_timet_with_zone(static_cast<time_t>(date.toSecsSinceEpoch()), 0,
                                         icaltimezone_get_utc_timezone());
}

// The zone a time is written in: its own, local time's, or none for UTC and fixed offsets.
QTimeZone writtenZone(const QDateTime& date)
{
    switch (date.timeSpec()) {
    case Qt::TimeZone:
        return date.timeZone();
    case Qt::LocalTime:
        return QTimeZone::systemTimeZone();
    default:
        return {};
    }
}

// The definition of a zone that libical knows, named by the plain IANA identifier.
QByteArray zoneDefinition(icaltimezone* zone, const QByteArray& id)
{
    Component definition(icalcomponent_new_clone(icaltimezone_get_component(zone)));
    if (!definition)
        return {};
    if (icalproperty* tzid = icalcomponent_get_first_property(definition.get(), ICAL_TZID_PROPERTY))
        icalproperty_set_tzid(tzid, id.constData());
    return serialize(definition.get());
}

icalproperty* newTime(icalproperty_kind kind, icaltimetype time)
{
    return kind == ICAL_DTSTART_PROPERTY ? icalproperty_new_dtstart(time) : icalproperty_new_dtend(time);
}

void removeAll(icalcomponent* component, icalproperty_kind kind)
{
    while (icalproperty* property = icalcomponent_get_first_property(component, kind)) {
        icalcomponent_remove_property(component, property);
        icalproperty_free(property);
    }
}

void setTime(icalcomponent* component, icalproperty_kind kind, const QDateTime& date, bool allDay, TimeZones& zones)
{
    removeAll(component, kind);
    if (!date.isValid())
        return;
    if (allDay) {
        icaltimetype day = icaltime_null_date();
        day.year = date.date().year();
        day.month = date.date().month();
        day.day = date.date().day();
        icalcomponent_add_property(component, newTime(kind, day));
        return;
    }
    const QTimeZone zone = writtenZone(date);
    const QByteArray id = zone.isValid() ? zone.id() : QByteArray();
    icaltimezone* known = id.isEmpty() || id == "UTC" ? nullptr : icaltimezone_get_builtin_timezone(id.constData());
    if (!known) {
        icalcomponent_add_property(component, newTime(kind, utcTime(date)));
        return;
    }
    const QDateTime wall = date.toTimeZone(zone);
    icaltimetype time = icaltime_null_time();
    time.year = wall.date().year();
    time.month = wall.date().month();
    time.day = wall.date().day();
    time.hour = wall.time().hour();
    time.minute = wall.time().minute();
    time.second = wall.time().second();
    icalproperty* property = newTime(kind, time);
    icalproperty_add_parameter(property, icalparameter_new_tzid(id.constData()));
    icalcomponent_add_property(component, property);
    if (!zones.contains(QString::fromUtf8(id)))
        zones.insert(QString::fromUtf8(id), zoneDefinition(known, id));
}

void setText(icalcomponent* component, icalproperty_kind kind, const std::optional<QString>& value)
{
    removeAll(component, kind);
    if (!value)
        return;
    const QByteArray utf8 = value->toUtf8();
    icalproperty* property = nullptr;
    switch (kind) {
    case ICAL_SUMMARY_PROPERTY:
        property = icalproperty_new_summary(utf8.constData());
        break;
    case ICAL_DESCRIPTION_PROPERTY:
        property = icalproperty_new_description(utf8.constData());
        break;
    case ICAL_LOCATION_PROPERTY:
        property = icalproperty_new_location(utf8.constData());
        break;
    default:
        property = icalproperty_new_url(utf8.constData());
        break;
    }
    icalcomponent_add_property(component, property);
}

std::optional<QString> textValue(icalcomponent* component, icalproperty_kind kind)
{
    icalproperty* property = icalcomponent_get_first_property(component, kind);
    if (!property)
        return std::nullopt;
    const icalvalue* value = icalproperty_get_value(property);
    if (!value)
        return std::nullopt;
    return text(kind == ICAL_URL_PROPERTY ? icalvalue_get_uri(value) : icalvalue_get_text(value));
}

std::optional<QDateTime> utcValue(icalcomponent* component, icalproperty_kind kind)
{
    icalproperty* property = icalcomponent_get_first_property(component, kind);
    if (!property)
        return std::nullopt;
    const QDateTime date = utcOf(property);
    return date.isValid() ? std::optional<QDateTime>(date) : std::nullopt;
}

void setUtc(icalcomponent* component, icalproperty_kind kind, const std::optional<QDateTime>& date)
{
    removeAll(component, kind);
    if (!date)
        return;
    const icaltimetype time = utcTime(*date);
    icalproperty* property = kind == ICAL_CREATED_PROPERTY        ? icalproperty_new_created(time)
                             : kind == ICAL_LASTMODIFIED_PROPERTY ? icalproperty_new_lastmodified(time)
                             : kind == ICAL_COMPLETED_PROPERTY    ? icalproperty_new_completed(time)
                                                                  : icalproperty_new_dtstamp(time);
    icalcomponent_add_property(component, property);
}

void setCompleted(icalcomponent* component, bool completed)
{
    removeAll(component, ICAL_STATUS_PROPERTY);
    removeAll(component, ICAL_PERCENTCOMPLETE_PROPERTY);
    removeAll(component, ICAL_COMPLETED_PROPERTY);
    icalcomponent_add_property(component,
                               icalproperty_new_status(completed ? ICAL_STATUS_COMPLETED : ICAL_STATUS_NEEDSACTION));
    if (completed) {
        icalcomponent_add_property(component, icalproperty_new_percentcomplete(100));
        setUtc(component, ICAL_COMPLETED_PROPERTY, QDateTime::currentDateTimeUtc());
    }
}

std::optional<QString> xValue(icalcomponent* component, const char* name)
{
    for (icalproperty* p = icalcomponent_get_first_property(component, ICAL_X_PROPERTY); p;
         p = icalcomponent_get_next_property(component, ICAL_X_PROPERTY)) {
        if (qstricmp(icalproperty_get_x_name(p), name) == 0)
            return text(icalproperty_get_x(p));
    }
    return std::nullopt;
}

void addX(icalcomponent* component, const char* name, const QString& value)
{
    // A property without a value is one readers refuse.
    if (value.isEmpty())
        return;
    // X- values are written as they are: keep them on one line.
    QString line = value;
    line.replace(QLatin1Char('\r'), QLatin1Char(' ')).replace(QLatin1Char('\n'), QLatin1Char(' '));
    icalproperty* property = icalproperty_new_x(line.toUtf8().constData());
    icalproperty_set_x_name(property, name);
    icalcomponent_add_property(component, property);
}

bool isModelledHeader(icalproperty* property)
{
    switch (icalproperty_isa(property)) {
    case ICAL_PRODID_PROPERTY:
    case ICAL_VERSION_PROPERTY:
    case ICAL_NAME_PROPERTY:
        return true;
    case ICAL_X_PROPERTY:
        for (const char* name :
             {sourceProperty, entityProperty, readOnlyProperty, identifierProperty, nameProperty, colorProperty})
            if (qstricmp(icalproperty_get_x_name(property), name) == 0)
                return true;
        return false;
    default:
        return false;
    }
}

ItemRecord readItem(icalcomponent* component, bool isEvent, const QTimeZone& floating)
{
    ItemRecord item;
    item.uid = text(icalcomponent_get_uid(component));
    item.title = textValue(component, ICAL_SUMMARY_PROPERTY);
    item.notes = textValue(component, ICAL_DESCRIPTION_PROPERTY);
    item.url = textValue(component, ICAL_URL_PROPERTY);
    item.created = utcValue(component, ICAL_CREATED_PROPERTY);
    item.lastModified = utcValue(component, ICAL_LASTMODIFIED_PROPERTY);
    if (icalproperty* sequence = icalcomponent_get_first_property(component, ICAL_SEQUENCE_PROPERTY))
        item.sequence = icalproperty_get_sequence(sequence);
    if (isEvent) {
        if (icalproperty* start = icalcomponent_get_first_property(component, ICAL_DTSTART_PROPERTY))
            item.start = timeOf(start, component, floating, &item.allDay);
        if (icalproperty* end = icalcomponent_get_first_property(component, ICAL_DTEND_PROPERTY)) {
            item.end = timeOf(end, component, floating, nullptr);
        } else if (icalproperty* duration = icalcomponent_get_first_property(component, ICAL_DURATION_PROPERTY)) {
            item.end = item.start.addSecs(icaldurationtype_as_int(icalproperty_get_duration(duration)));
        } else if (item.start.isValid()) {
            item.end = item.allDay ? item.start.addDays(1) : item.start;
        }
        item.location = textValue(component, ICAL_LOCATION_PROPERTY);
    } else {
        item.completed = icalcomponent_get_status(component) == ICAL_STATUS_COMPLETED ||
                         icalcomponent_get_first_property(component, ICAL_COMPLETED_PROPERTY);
    }
    item.component = serialize(component);
    return item;
}

// Items this store can keep apart by UID alone; the rest (no UID, exceptions of repeating
// events) are kept untouched as another program's data.
bool isPlainItem(icalcomponent* component)
{
    const char* uid = icalcomponent_get_uid(component);
    return uid && *uid && !icalcomponent_get_first_property(component, ICAL_RECURRENCEID_PROPERTY);
}

QStringList zonesNamedIn(const QByteArray& component)
{
    static const QRegularExpression tzid(QStringLiteral(";TZID=(\"[^\"]*\"|[^;:]*)"));
    QString unfolded = QString::fromUtf8(component);
    unfolded.remove(QStringLiteral("\r\n ")).remove(QStringLiteral("\r\n\t"));
    QStringList names;
    for (auto it = tzid.globalMatch(unfolded); it.hasNext();) {
        QString name = it.next().captured(1);
        if (name.startsWith(u'"'))
            name = name.mid(1, name.size() - 2);
        if (!names.contains(name))
            names.append(name);
    }
    return names;
}

void collectZones(icalcomponent* calendar, TimeZones& zones)
{
    for (icalcomponent* c = icalcomponent_get_first_component(calendar, ICAL_VTIMEZONE_COMPONENT); c;
         c = icalcomponent_get_next_component(calendar, ICAL_VTIMEZONE_COMPONENT)) {
        if (icalproperty* tzid = icalcomponent_get_first_property(c, ICAL_TZID_PROPERTY))
            zones.insert(text(icalproperty_get_tzid(tzid)), serialize(c));
    }
}

QTimeZone floatingZone(icalcomponent* calendar)
{
    const auto name = xValue(calendar, zoneProperty);
    return name ? zoneNamed(name->trimmed()) : QTimeZone();
}

} // namespace

bool ItemRecord::sameContent(const ItemRecord& other) const
{
    return uid == other.uid && title == other.title && notes == other.notes && url == other.url &&
           start == other.start && end == other.end && allDay == other.allDay && location == other.location &&
           completed == other.completed;
}

void compose(ItemRecord& item, const ItemRecord* previous, EntityType type, TimeZones& zones)
{
    Component component(previous && !previous->component.isEmpty() ? parse(previous->component) : nullptr);
    const bool fresh = !component;
    const bool isEvent = type == EntityType::event;
    if (fresh) {
        component.reset(isEvent ? icalcomponent_new_vevent() : icalcomponent_new_vtodo());
        icalcomponent_add_property(component.get(), icalproperty_new_uid(item.uid.toUtf8().constData()));
    }
    const auto changed = [&](auto member) { return fresh || !(previous->*member == item.*member); };
    if (changed(&ItemRecord::title))
        setText(component.get(), ICAL_SUMMARY_PROPERTY, item.title);
    if (changed(&ItemRecord::notes))
        setText(component.get(), ICAL_DESCRIPTION_PROPERTY, item.notes);
    if (changed(&ItemRecord::url))
        setText(component.get(), ICAL_URL_PROPERTY, item.url);
    if (changed(&ItemRecord::created))
        setUtc(component.get(), ICAL_CREATED_PROPERTY, item.created);
    if (isEvent) {
        const bool kindChanged = changed(&ItemRecord::allDay);
        if (kindChanged || changed(&ItemRecord::start))
            setTime(component.get(), ICAL_DTSTART_PROPERTY, item.start, item.allDay, zones);
        if (kindChanged || changed(&ItemRecord::start) || changed(&ItemRecord::end)) {
            removeAll(component.get(), ICAL_DURATION_PROPERTY);
            setTime(component.get(), ICAL_DTEND_PROPERTY, item.end, item.allDay, zones);
        }
        if (changed(&ItemRecord::location))
            setText(component.get(), ICAL_LOCATION_PROPERTY, item.location);
    } else if (changed(&ItemRecord::completed)) {
        setCompleted(component.get(), item.completed);
    }
    setUtc(component.get(), ICAL_DTSTAMP_PROPERTY, QDateTime::currentDateTimeUtc());
    if (changed(&ItemRecord::lastModified))
        setUtc(component.get(), ICAL_LASTMODIFIED_PROPERTY, item.lastModified);
    if (changed(&ItemRecord::sequence)) {
        removeAll(component.get(), ICAL_SEQUENCE_PROPERTY);
        icalcomponent_add_property(component.get(), icalproperty_new_sequence(item.sequence));
    }
    item.component = serialize(component.get());
}

QByteArray write(const CalendarRecord& record)
{
    const bool events = record.calendar.allowedEntityType == EntityType::event;
    Component header(icalcomponent_new_vcalendar());
    icalcomponent_add_property(header.get(), icalproperty_new_prodid(prodId));
    icalcomponent_add_property(header.get(), icalproperty_new_version("2.0"));
    if (!record.calendar.title.isEmpty())
        icalcomponent_add_property(header.get(), icalproperty_new_name(record.calendar.title.toUtf8().constData()));
    addX(header.get(), nameProperty, record.calendar.title);
    addX(header.get(), identifierProperty, record.calendar.calendarIdentifier);
    addX(header.get(), colorProperty, record.calendar.color.name(QColor::HexRgb).toUpper());
    addX(header.get(), sourceProperty, record.calendar.sourceIdentifier);
    addX(header.get(), entityProperty, events ? QStringLiteral("VEVENT") : QStringLiteral("VTODO"));
    if (!record.calendar.allowsContentModifications)
        addX(header.get(), readOnlyProperty, QStringLiteral("TRUE"));
    QByteArray contents = serialize(header.get());
    contents.chop(calendarEnd.size());
    contents += record.foreign;
    for (const QByteArray& zone : record.timeZones)
        contents += zone;
    for (const ItemRecord& item : record.items)
        contents += item.component;
    contents += calendarEnd;
    return contents;
}

std::optional<CalendarRecord> read(const QByteArray& contents, const QString& fallbackIdentifier)
{
    Component calendar(parse(contents));
    if (!calendar || icalcomponent_isa(calendar.get()) != ICAL_VCALENDAR_COMPONENT)
        return std::nullopt;
    CalendarRecord record;
    Calendar& info = record.calendar;
    info.calendarIdentifier = xValue(calendar.get(), identifierProperty).value_or(fallbackIdentifier);
    if (icalproperty* name = icalcomponent_get_first_property(calendar.get(), ICAL_NAME_PROPERTY))
        info.title = text(icalproperty_get_name(name));
    else
        info.title = xValue(calendar.get(), nameProperty).value_or(QString());
    info.color = QColor(xValue(calendar.get(), colorProperty).value_or(QString()).left(7));
    info.sourceIdentifier = xValue(calendar.get(), sourceProperty).value_or(QString());
    const bool hasTodos = icalcomponent_get_first_component(calendar.get(), ICAL_VTODO_COMPONENT);
    const bool hasEvents = icalcomponent_get_first_component(calendar.get(), ICAL_VEVENT_COMPONENT);
    const QString entity = xValue(calendar.get(), entityProperty).value_or(hasTodos && !hasEvents ? "VTODO" : "VEVENT");
    info.allowedEntityType =
        entity.compare(u"VTODO", Qt::CaseInsensitive) == 0 ? EntityType::reminder : EntityType::event;
    info.allowsContentModifications =
        xValue(calendar.get(), readOnlyProperty).value_or(QString()).compare(u"TRUE", Qt::CaseInsensitive) != 0;
    const bool events = info.allowedEntityType == EntityType::event;
    const icalcomponent_kind kind = events ? ICAL_VEVENT_COMPONENT : ICAL_VTODO_COMPONENT;
    const QTimeZone floating = floatingZone(calendar.get());
    collectZones(calendar.get(), record.timeZones);

    QByteArray foreignProperties, foreignComponents;
    for (icalproperty* p = icalcomponent_get_first_property(calendar.get(), ICAL_ANY_PROPERTY); p;
         p = icalcomponent_get_next_property(calendar.get(), ICAL_ANY_PROPERTY)) {
        if (!isModelledHeader(p))
            foreignProperties += serialize(p);
    }
    for (icalcomponent* c = icalcomponent_get_first_component(calendar.get(), ICAL_ANY_COMPONENT); c;
         c = icalcomponent_get_next_component(calendar.get(), ICAL_ANY_COMPONENT)) {
        const icalcomponent_kind isa = icalcomponent_isa(c);
        if (isa == ICAL_VTIMEZONE_COMPONENT)
            continue;
        if (isa == kind && isPlainItem(c))
            record.items.append(readItem(c, events, floating));
        else
            foreignComponents += serialize(c);
    }
    record.foreign = foreignProperties + foreignComponents;
    return record;
}

QByteArray writeResource(const ItemRecord& item, const TimeZones& zones)
{
    QByteArray contents = QByteArrayLiteral("BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:") + prodId + "\r\n";
    for (const QString& name : zonesNamedIn(item.component))
        contents += zones.value(name);
    contents += item.component;
    contents += item.companions;
    contents += calendarEnd;
    return contents;
}

std::optional<ItemRecord> readResource(const QByteArray& contents, EntityType type, TimeZones& zones)
{
    Component calendar(parse(contents));
    if (!calendar || icalcomponent_isa(calendar.get()) != ICAL_VCALENDAR_COMPONENT)
        return std::nullopt;
    const bool events = type == EntityType::event;
    icalcomponent* item =
        icalcomponent_get_first_component(calendar.get(), events ? ICAL_VEVENT_COMPONENT : ICAL_VTODO_COMPONENT);
    while (item && !isPlainItem(item))
        item = icalcomponent_get_next_component(calendar.get(), events ? ICAL_VEVENT_COMPONENT : ICAL_VTODO_COMPONENT);
    if (!item)
        return std::nullopt;
    collectZones(calendar.get(), zones);
    ItemRecord record = readItem(item, events, floatingZone(calendar.get()));
    for (icalcomponent* c = icalcomponent_get_first_component(calendar.get(), ICAL_ANY_COMPONENT); c;
         c = icalcomponent_get_next_component(calendar.get(), ICAL_ANY_COMPONENT)) {
        if (c != item && icalcomponent_isa(c) != ICAL_VTIMEZONE_COMPONENT)
            record.companions += serialize(c);
    }
    return record;
}

} // namespace platform::ICalendarFile
