#include "platform/calendar/ICalendarFile.h"

#include <libical/ical.h>
#include <memory>

namespace platform::ICalendarFile {

namespace {

constexpr const char* sourceProperty = "X-NIMO-SOURCE";
constexpr const char* entityProperty = "X-NIMO-ENTITY";
constexpr const char* readOnlyProperty = "X-NIMO-READ-ONLY";
constexpr const char* identifierProperty = "X-WR-RELCALID";
constexpr const char* nameProperty = "X-WR-CALNAME";
constexpr const char* colorProperty = "X-APPLE-CALENDAR-COLOR";

struct ComponentDeleter {
    void operator()(icalcomponent* component) const { icalcomponent_free(component); }
};
using Component = std::unique_ptr<icalcomponent, ComponentDeleter>;

QByteArray utf8(const QString& text)
{
    return text.toUtf8();
}

QString text(const char* value)
{
    return value ? QString::fromUtf8(value) : QString();
}

icaltimetype timeOf(const QDateTime& date)
{
    return icaltime_from_timet_with_zone(static_cast<time_t>(date.toSecsSinceEpoch()), 0,
                                         icaltimezone_get_utc_timezone());
}

QDateTime dateOf(icaltimetype time)
{
    if (icaltime_is_null_time(time) || !icaltime_is_valid_time(time))
        return {};
    const icaltimezone* zone = time.zone ? time.zone : icaltimezone_get_utc_timezone();
    return QDateTime::fromSecsSinceEpoch(icaltime_as_timet_with_zone(time, zone), Qt::UTC);
}

void addX(icalcomponent* component, const char* name, const QString& value)
{
    // X- values are written as they are: keep them on one line.
    QString line = value;
    line.replace(QLatin1Char('\r'), QLatin1Char(' ')).replace(QLatin1Char('\n'), QLatin1Char(' '));
    icalproperty* property = icalproperty_new_x(utf8(line).constData());
    icalproperty_set_x_name(property, name);
    icalcomponent_add_property(component, property);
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

std::optional<QString> textValue(icalcomponent* component, icalproperty_kind kind)
{
    icalproperty* property = icalcomponent_get_first_property(component, kind);
    if (!property)
        return std::nullopt;
    const icalvalue* value = icalproperty_get_value(property);
    return value ? std::optional<QString>(text(icalvalue_get_text(value))) : std::nullopt;
}

void addItem(icalcomponent* calendar, const ItemRecord& item, bool isEvent)
{
    icalcomponent* component = isEvent ? icalcomponent_new_vevent() : icalcomponent_new_vtodo();
    icalcomponent_add_property(component, icalproperty_new_uid(utf8(item.uid).constData()));
    icalcomponent_add_property(component, icalproperty_new_dtstamp(timeOf(QDateTime::currentDateTimeUtc())));
    if (item.created)
        icalcomponent_add_property(component, icalproperty_new_created(timeOf(*item.created)));
    if (item.title)
        icalcomponent_add_property(component, icalproperty_new_summary(utf8(*item.title).constData()));
    if (item.notes)
        icalcomponent_add_property(component, icalproperty_new_description(utf8(*item.notes).constData()));
    if (item.url)
        icalcomponent_add_property(component, icalproperty_new_url(item.url->toEncoded().constData()));
    if (isEvent) {
        if (item.start.isValid())
            icalcomponent_add_property(component, icalproperty_new_dtstart(timeOf(item.start)));
        if (item.end.isValid())
            icalcomponent_add_property(component, icalproperty_new_dtend(timeOf(item.end)));
        if (item.location)
            icalcomponent_add_property(component, icalproperty_new_location(utf8(*item.location).constData()));
    } else {
        icalcomponent_add_property(component,
                                   icalproperty_new_status(item.completed ? ICAL_STATUS_COMPLETED : ICAL_STATUS_NEEDSACTION));
    }
    icalcomponent_add_component(calendar, component);
}

ItemRecord readItem(icalcomponent* component, bool isEvent)
{
    ItemRecord item;
    item.uid = text(icalcomponent_get_uid(component));
    item.title = textValue(component, ICAL_SUMMARY_PROPERTY);
    item.notes = textValue(component, ICAL_DESCRIPTION_PROPERTY);
    if (icalproperty* url = icalcomponent_get_first_property(component, ICAL_URL_PROPERTY))
        item.url = QUrl::fromEncoded(QByteArray(icalproperty_get_url(url)));
    if (icalproperty* created = icalcomponent_get_first_property(component, ICAL_CREATED_PROPERTY)) {
        const QDateTime date = dateOf(icalproperty_get_created(created));
        if (date.isValid())
            item.created = date;
    }
    if (isEvent) {
        item.start = dateOf(icalcomponent_get_dtstart(component));
        item.end = dateOf(icalcomponent_get_dtend(component));
        item.location = textValue(component, ICAL_LOCATION_PROPERTY);
    } else {
        item.completed = icalcomponent_get_status(component) == ICAL_STATUS_COMPLETED
            || icalcomponent_get_first_property(component, ICAL_COMPLETED_PROPERTY);
    }
    return item;
}

} // namespace

QByteArray write(const CalendarRecord& record)
{
    const bool events = record.calendar.allowedEntityType == EntityType::event;
    Component calendar(icalcomponent_new_vcalendar());
    icalcomponent_add_property(calendar.get(), icalproperty_new_prodid("-//Nimo//Calendar//EN"));
    icalcomponent_add_property(calendar.get(), icalproperty_new_version("2.0"));
    icalcomponent_add_property(calendar.get(), icalproperty_new_name(utf8(record.calendar.title).constData()));
    addX(calendar.get(), nameProperty, record.calendar.title);
    addX(calendar.get(), identifierProperty, record.calendar.calendarIdentifier);
    addX(calendar.get(), colorProperty, record.calendar.color.name(QColor::HexRgb).toUpper());
    addX(calendar.get(), sourceProperty, record.calendar.sourceIdentifier);
    addX(calendar.get(), entityProperty, events ? QStringLiteral("VEVENT") : QStringLiteral("VTODO"));
    if (!record.calendar.allowsContentModifications)
        addX(calendar.get(), readOnlyProperty, QStringLiteral("TRUE"));
    for (const ItemRecord& item : record.items)
        addItem(calendar.get(), item, events);
    char* written = icalcomponent_as_ical_string_r(calendar.get());
    QByteArray contents(written);
    icalmemory_free_buffer(written);
    return contents;
}

std::optional<CalendarRecord> read(const QByteArray& contents, const QString& fallbackIdentifier)
{
    Component calendar(icalparser_parse_string(contents.constData()));
    if (!calendar || icalcomponent_isa(calendar.get()) != ICAL_VCALENDAR_COMPONENT)
        return std::nullopt;
    CalendarRecord record;
    Calendar& info = record.calendar;
    info.calendarIdentifier = xValue(calendar.get(), identifierProperty).value_or(fallbackIdentifier);
    if (icalproperty* name = icalcomponent_get_first_property(calendar.get(), ICAL_NAME_PROPERTY))
        info.title = text(icalproperty_get_name(name));
    else
        info.title = xValue(calendar.get(), nameProperty).value_or(QString());
    info.color = QColor(xValue(calendar.get(), colorProperty).value_or(QString()));
    info.sourceIdentifier = xValue(calendar.get(), sourceProperty).value_or(QString());
    const bool hasTodos = icalcomponent_get_first_component(calendar.get(), ICAL_VTODO_COMPONENT);
    const QString entity = xValue(calendar.get(), entityProperty).value_or(hasTodos ? "VTODO" : "VEVENT");
    info.allowedEntityType = entity.compare(u"VTODO", Qt::CaseInsensitive) == 0 ? EntityType::reminder : EntityType::event;
    info.allowsContentModifications = xValue(calendar.get(), readOnlyProperty).value_or(QString()).compare(u"TRUE", Qt::CaseInsensitive) != 0;
    const bool events = info.allowedEntityType == EntityType::event;
    const icalcomponent_kind kind = events ? ICAL_VEVENT_COMPONENT : ICAL_VTODO_COMPONENT;
    for (icalcomponent* c = icalcomponent_get_first_component(calendar.get(), kind); c;
         c = icalcomponent_get_next_component(calendar.get(), kind)) {
        ItemRecord item = readItem(c, events);
        if (!item.uid.isEmpty())
            record.items.append(std::move(item));
    }
    return record;
}

} // namespace platform::ICalendarFile
