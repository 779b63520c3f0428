// Calendar files as other programs or a server write them: read, written back, read again.
#include "platform/calendar/ICalendarFile.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    using namespace platform::ICalendarFile;
    const QByteArray contents(reinterpret_cast<const char*>(data), qsizetype(size));
    if (auto record = read(contents, QStringLiteral("fuzz"))) {
        for (ItemRecord& item : record->items) {
            // The edit is made on a copy, so compose gets both the changed item, one minute later
            // under a new title, and the untouched one.
            ItemRecord changed = item;
            changed.title = QStringLiteral("changed");
            changed.start = changed.start.addSecs(60);
            compose(changed, &item, record->calendar.allowedEntityType, record->timeZones);
        }
        (void)read(write(*record), QStringLiteral("fuzz"));
    }
    // The same bytes are tried again as a single resource, with a fresh zone table that reading
    // and writing share.
    TimeZones zones;
    if (auto item = readResource(contents, platform::EntityType::event, zones))
        (void)writeResource(*item, zones);
    return 0;
}
