#include "framework/services/AppLinks.h"
#include "framework/services/Planning.h"
#include "framework/services/Shopping.h"
#include "platform/calendar/CalDavStore.h"
#include "platform/keyring/PasswordSource.h"
#include "tests/framework/services/ServiceTestSupport.h"
#include "tests/support/LocalCalDavServer.h"
#include "tests/support/OtherCalendarProgram.h"
#include "tests/support/ScopedTimeZone.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMessageBox>
#include <QProcess>
#include <QWidget>
#include <gtest/gtest.h>

using namespace pantry;
using namespace nimo::test;

namespace {

FakeStore recipe(const QString& id, const QString& title)
{
    FakeStore store;
    store.idValue = id;
    store.titleValue = title;
    return store;
}

} // namespace

TEST(CalendarInterop, AnotherProgramReadsThePlanAndTheListAndItsEventsJoinThePlan)
{
    ScopedTimeZone berlin("Europe/Berlin");
    ServiceFixture fixture;
    Planning planning(fixture.store);
    Shopping shopping(fixture.store);
    settle();
    const QDateTime dinner = Date::with(Date::today().addDays(1), 18, 0);
    const QDateTime late = Date::with(Date::today().addDays(2), 23, 30);
    planning.create(recipe(QStringLiteral("recipe-1"), QStringLiteral("Soup; \"fresh\", hot")), dinner);
    planning.createNote(QStringLiteral("Buy bread"), late);
    auto flour = shopping.makeEmptyItem();
    flour->title = QStringLiteral("flour");
    flour->notes = QStringLiteral("2 cups");
    shopping.add({flour}, false, std::nullopt);
    ASSERT_TRUE(waitFor([&] { return shopping.reminders().size() == 1; }));

    const QJsonArray seen = runOtherProgram({fixture.store->folder(), "list"});
    const QJsonObject soup = itemTitled(seen, QStringLiteral("Soup; \"fresh\", hot"));
    EXPECT_EQ(soup.value("start").toString(), isoWithOffset(dinner));
    EXPECT_EQ(soup.value("end").toString(), isoWithOffset(dinner.addSecs(3600)));
    EXPECT_EQ(soup.value("zone").toString(), "Europe/Berlin");
    EXPECT_TRUE(URL::isCalendarURL(soup.value("url").toString()));
    EXPECT_EQ(itemTitled(seen, QStringLiteral("Buy bread")).value("end").toString(), isoWithOffset(late.addSecs(3600)))
        << "a note at 23:30 ends at 00:30 the next day";
    const QJsonObject item = itemTitled(seen, QStringLiteral("flour"));
    EXPECT_EQ(item.value("kind").toString(), "todo");
    EXPECT_EQ(item.value("notes").toString(), "2 cups");
    EXPECT_FALSE(item.value("done").toBool());

    const QDateTime curry = Date::with(Date::today().addDays(3), 12, 0);
    runOtherProgram({fixture.store->folder(), "add", "Nimo", isoWithOffset(curry)});
    ASSERT_TRUE(waitFor([&] {
        for (const auto& event : planning.events())
            if (event->title == u"Curry")
                return true;
        return false;
    })) << "the plan follows the file";
    EXPECT_EQ(planning.dates(QStringLiteral("recipe-9"), false), (QList<QDateTime>{curry}));
}

TEST(CalendarInterop, AWrongAccountPasswordRefusesAccessWithTheAlert)
{
    LocalCalDavServer server;
    ServiceFixture fixture;
    auto passwords = std::make_shared<platform::MemoryPasswords>();
    const platform::CalDavAccount account{server.url(), server.user()};
    ASSERT_TRUE(passwords->setPassword(platform::CalDavAccount::keyringService, account.keyringKey(), "wrong"));
    auto store = platform::CalDavStore::make(fixture.folder.file(QStringLiteral("account")), account, passwords);
    Planning planning(store);
    QWidget window;
    std::optional<bool> granted;
    planning.requestAccess(&window, [&](bool answer) { granted = answer; });
    ASSERT_TRUE(waitFor([&] { return granted.has_value(); }));
    EXPECT_FALSE(*granted);
    EXPECT_EQ(store->state(), platform::CalDavStore::State::unauthorized);
    EXPECT_EQ(window.findChildren<QMessageBox*>().size(), 1) << "the access alert is shown";
    EXPECT_FALSE(planning.granted());
}
