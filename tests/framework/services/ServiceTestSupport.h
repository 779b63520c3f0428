#pragma once

#include "framework/model/Settings.h"
#include "platform/calendar/EventStore.h"
#include "platform/defaults/Defaults.h"
#include "tests/support/CalendarFixtures.h"
#include "tests/support/FakeStores.h"
#include "tests/support/TempFolder.h"
#include "tests/support/Wait.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>
#include <gtest/gtest.h>

namespace nimo::test {

// Lets queued work of the services run for a moment.
inline void settle(int ms = 150)
{
    waitFor([] { return false; }, ms);
}

// Settings over defaults of the test's own, and a calendar store on a temporary folder.
struct ServiceFixture {
    TempFolder folder;
    platform::Defaults defaults{folder.file(QStringLiteral("defaults.ini"))};
    std::shared_ptr<platform::EventStore> store;

    explicit ServiceFixture(QList<platform::CalendarSource> sources = {})
    {
        pantry::Settings::replaceShared(std::make_unique<pantry::Settings>(defaults));
        store = platform::EventStore::make(folder.file(QStringLiteral("Calendars")), std::move(sources));
    }
    ~ServiceFixture() { pantry::Settings::replaceShared(nullptr); }

    std::shared_ptr<const platform::Calendar> addCalendar(platform::EntityType type, const QString& title,
                                                          bool writable = true)
    {
        return nimo::test::addCalendar(*store, type, title, writable);
    }
};

} // namespace nimo::test
