#include "framework/services/Shopping.h"
#include "tests/framework/services/ServiceTestSupport.h"

#include <gtest/gtest.h>

using namespace pantry;
using namespace nimo::test;
using platform::EntityType;
using platform::Reminder;

namespace {

struct Item {
    QString title;
    std::optional<QString> notes;
    bool completed = false;
    friend bool operator==(const Item&, const Item&) = default;
    friend void PrintTo(const Item& item, std::ostream* out)
    {
        *out << item.title.toStdString() << " [" << item.notes.value_or("-").toStdString() << "]"
             << (item.completed ? " done" : "");
    }
};

QList<Item> itemsOf(const ReminderList& reminders)
{
    QList<Item> items;
    for (const auto& r : reminders)
        items.append({r->title.value_or(QString()), r->notes, r->completed});
    return items;
}

std::shared_ptr<Reminder> newItem(Shopping& shopping, const QString& title, std::optional<QString> notes = std::nullopt)
{
    auto reminder = shopping.makeEmptyItem();
    reminder->title = title;
    reminder->notes = std::move(notes);
    return reminder;
}

struct ShoppingListWatch {
    int posts = 0;
    platform::NotificationCenter::Token token;
    explicit ShoppingListWatch(Shopping& shopping)
    {
        token = platform::NotificationCenter::default_().addObserver(Shopping::listChangedNotification, &shopping,
                                                                     [this](const auto&) { ++posts; });
    }
};

// Adds and waits for the one refetch that follows.
void addAndSettle(Shopping& shopping, const ReminderList& items, bool merge, std::optional<QString> language)
{
    ShoppingListWatch watch(shopping);
    shopping.add(items, merge, language);
    ASSERT_TRUE(waitFor([&] { return watch.posts > 0; }));
    settle(200);
    EXPECT_EQ(watch.posts, 1) << "one notification after the whole add";
    EXPECT_FALSE(shopping.inTransaction());
}

} // namespace

TEST(Shopping, TurnsIngredientLinesIntoItems)
{
    ServiceFixture fixture;
    Shopping shopping(fixture.store);
    const QList<Item> items = itemsOf(shopping.reminders(QStringLiteral("2 cups flour\nsalt\n\n3 eggs")));
    EXPECT_EQ(items, (QList<Item>{{"flour", "2 cups", true}, {"salt", std::nullopt, true}, {"eggs", "3", true}}));

    const QList<Item> amountOnly = itemsOf(shopping.reminders(QStringLiteral("2 cups")));
    ASSERT_EQ(amountOnly.size(), 1);
    EXPECT_EQ(amountOnly[0].title, "");
    EXPECT_EQ(amountOnly[0].notes.value_or(QString()).trimmed(), "2 cups");

    // Amounts after the names; the carrot takes two UTF-16 units before the amount.
    const QList<Item> reversed = itemsOf(shopping.reminders(QString::fromUtf8("carrots (🥕) 2 kg\nleeks 3 kg")));
    EXPECT_EQ(reversed, (QList<Item>{{QString::fromUtf8("carrots (🥕)"), "2 kg", true}, {"leeks", "3 kg", true}}));

    // A line that begins with its amount keeps it, also when it is the only line: the amounts
    // after its name are sizes.
    const QList<Item> alone = itemsOf(shopping.reminders(QStringLiteral("1 loaf ciabatta, cut into 6 slices")));
    EXPECT_EQ(alone, (QList<Item>{{"loaf ciabatta, cut into 6 slices", "1", true}}));
    const QList<Item> sized = itemsOf(shopping.reminders(QStringLiteral("6 lambs' kidneys, about 375g/13oz, skinned")));
    EXPECT_EQ(sized, (QList<Item>{{"lambs' kidneys, about 375g/13oz, skinned", "6", true}}));

    ServiceFixture deniedFixture;
    deniedFixture.store->setAuthorizationStatus(EntityType::reminder,
                                                platform::EventStore::AuthorizationStatus::denied);
    Shopping denied(deniedFixture.store);
    EXPECT_TRUE(denied.reminders(QStringLiteral("2 cups flour")).isEmpty());
    EXPECT_FALSE(denied.makeEmptyItem());
    bool called = false;
    denied.fetch([&](ReminderList list) {
        called = true;
        EXPECT_TRUE(list.isEmpty());
    });
    EXPECT_TRUE(called) << "at once, without access";
}

TEST(Shopping, AddingFoldsItemsWithTheSameLemma)
{
    ServiceFixture fixture;
    Shopping shopping(fixture.store);
    const QString en = QStringLiteral("en");
    addAndSettle(shopping, {newItem(shopping, "onion", "2"), newItem(shopping, "milk"), newItem(shopping, "eggs", "6")},
                 true, en);
    ASSERT_EQ(shopping.reminders().size(), 3);

    const struct {
        const char* name;
        ReminderList added;
        bool merge;
        std::optional<QString> language;
        QList<Item> expected;
    } cases[] = {
        {"amounts are joined",
         {newItem(shopping, "Onions", "1")},
         true,
         en,
         {{"onion", "2 + 1"}, {"milk", {}}, {"eggs", "6"}}},
        {"without merge the list does not take part",
         {newItem(shopping, "onion", "1")},
         false,
         en,
         {{"onion", "2 + 1"}, {"milk", {}}, {"eggs", "6"}, {"onion", "1"}}},
        {"a batch folds within itself",
         {newItem(shopping, "carrot", "1"), newItem(shopping, "carrots", "2")},
         false,
         en,
         {{"onion", "2 + 1"}, {"milk", {}}, {"eggs", "6"}, {"onion", "1"}, {"carrot", "1 + 2"}}},
        {"both without amount: nothing is added",
         {newItem(shopping, "milk")},
         true,
         en,
         {{"onion", "2 + 1"}, {"milk", {}}, {"eggs", "6"}, {"onion", "1"}, {"carrot", "1 + 2"}}},
        {"one without amount: added beside",
         {newItem(shopping, "eggs")},
         true,
         en,
         {{"onion", "2 + 1"}, {"milk", {}}, {"eggs", "6"}, {"onion", "1"}, {"carrot", "1 + 2"}, {"eggs", {}}}},
        {"no language folds nothing",
         {newItem(shopping, "milk")},
         true,
         std::nullopt,
         {{"onion", "2 + 1"},
          {"milk", {}},
          {"eggs", "6"},
          {"onion", "1"},
          {"carrot", "1 + 2"},
          {"eggs", {}},
          {"milk", {}}}},
    };
    for (const auto& c : cases) {
        addAndSettle(shopping, c.added, c.merge, c.language);
        EXPECT_EQ(itemsOf(shopping.reminders()), c.expected) << c.name;
    }

    shopping.set(*shopping.reminders().first(), true);
    EXPECT_TRUE(waitFor([&] { return shopping.reminders().last()->title == u"onion"; }));
    addAndSettle(shopping, {newItem(shopping, "onion", "5")}, true, en);
    EXPECT_EQ(itemsOf(shopping.reminders()).last(), (Item{"onion", "2 + 1", true}))
        << "completed items do not take part";
    EXPECT_EQ(itemsOf(shopping.reminders()).value(2), (Item{"onion", "1 + 5"})) << "the open namesake takes the amount";
    EXPECT_EQ(shopping.reminders().size(), 7);

    // The list is in the reminders file for any other program to read.
    auto reread = platform::EventStore::make(fixture.store->folder());
    ReminderList onDisk;
    bool read = false;
    reread->fetchReminders({}, [&](ReminderList list) {
        onDisk = list;
        read = true;
    });
    ASSERT_TRUE(waitFor([&] { return read; }));
    EXPECT_EQ(onDisk.size(), 7);
}

// Right after a start nothing has fetched the list yet; a merge still goes by what it holds,
// the first time and the next.
TEST(Shopping, AddingMergesWithTheListBeforeItWasFetched)
{
    ServiceFixture fixture;
    const QString en = QStringLiteral("en");
    {
        Shopping before(fixture.store);
        addAndSettle(before, {newItem(before, "eggs", "6")}, false, std::nullopt);
    }
    Shopping shopping(fixture.store);
    ASSERT_TRUE(shopping.reminders().isEmpty());
    addAndSettle(shopping, {newItem(shopping, "eggs", "4")}, true, en);
    EXPECT_EQ(itemsOf(shopping.reminders()), (QList<Item>{{"eggs", "6 + 4"}}));

    addAndSettle(shopping, {newItem(shopping, "flour", "500 g"), newItem(shopping, "eggs", "2")}, true, en);
    EXPECT_EQ(itemsOf(shopping.reminders()), (QList<Item>{{"eggs", "6 + 4 + 2"}, {"flour", "500 g"}}));
}

TEST(Shopping, KeepsObjectsOfUnchangedItemsAndClearsWhatIsDone)
{
    ServiceFixture fixture;
    Shopping shopping(fixture.store);
    addAndSettle(shopping, {newItem(shopping, "bread"), newItem(shopping, "butter", "250 g")}, false, std::nullopt);
    const ReminderList before = shopping.reminders();
    ASSERT_EQ(before.size(), 2);

    auto stale = std::make_shared<Reminder>(*before[1]);
    shopping.update(*before[1], QStringLiteral("butter"), QStringLiteral("500 g"));
    ASSERT_TRUE(waitFor([&] { return shopping.reminders().value(1) && shopping.reminders()[1]->notes == u"500 g"; }));
    EXPECT_EQ(shopping.reminders()[0], before[0]) << "the unchanged item keeps its object";
    EXPECT_EQ(shopping.reminders()[1], before[1]);

    Shopping::replaceShared(nullptr);
    EXPECT_EQ(stale->notes, "250 g");
    EKReminder::refreshIfNeeded(before[1]);
    EXPECT_EQ(before[1]->notes, "500 g");

    settle(300);
    ShoppingListWatch watch(shopping);
    shopping.set(*before[0], false);
    settle();
    EXPECT_EQ(watch.posts, 0) << "an unchanged flag saves nothing";

    shopping.set(*before[0], true);
    ASSERT_TRUE(waitFor([&] { return watch.posts > 0; }));
    auto unsaved = newItem(shopping, "jam");
    unsaved->completed = true;
    shopping.clearCompleted();
    ASSERT_TRUE(waitFor([&] { return shopping.reminders().size() == 1; }));
    EXPECT_EQ(shopping.reminders()[0]->title, "butter");
    shopping.deleteAll();
    EXPECT_TRUE(waitFor([&] { return shopping.reminders().isEmpty(); }));
}

TEST(Shopping, FindsOrCreatesItsListAndFollowsTheSetting)
{
    ServiceFixture fixture;
    fixture.addCalendar(EntityType::reminder, QStringLiteral("Hardware store"));
    Shopping shopping(fixture.store);
    ASSERT_TRUE(shopping.calendar());
    EXPECT_EQ(shopping.calendar()->title, "Nimo");
    EXPECT_EQ(shopping.calendars().size(), 2);
    Settings::shared().setRemindersList(QStringLiteral("Hardware store"));
    EXPECT_EQ(shopping.calendar()->title, "Hardware store");
    EXPECT_EQ(shopping.calendars().size(), 2);
}

TEST(Shopping, AmountsWithoutATitleFoldTogether)
{
    ServiceFixture fixture;
    Shopping shopping(fixture.store);
    addAndSettle(shopping, {newItem(shopping, "", "2 cups"), newItem(shopping, " ", "1 cup")}, true,
                 QStringLiteral("en"));
    EXPECT_EQ(itemsOf(shopping.reminders()), (QList<Item>{{"", "2 cups + 1 cup"}}));
}
