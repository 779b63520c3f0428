/*
 * Checks the typed settings on top of the stored defaults: what is read when nothing is stored,
 * how odd stored values are read, under which names values are kept, and who is told of a change.
 * Each test has a Settings object and the Defaults object beneath it. Writing through one and
 * reading through the other separates what is stored from what a getter makes of it. Observers are
 * registered with an owner and a key, and are called for writes made through Settings, not for
 * changes that reach the file another way.
 */
#include "framework/model/Settings.h"
#include "platform/defaults/Defaults.h"
#include "tests/support/FakeStores.h"
#include "tests/support/TempFolder.h"

#include <QCoreApplication>
#include <QObject>
#include <QThread>
#include <gtest/gtest.h>

using namespace pantry;
using Time = pantry::Date::Time;

namespace {

class SettingsTest : public ::testing::Test {
protected:
    // The order of these members matters: each is initialised from the one before it, and they are
    // destroyed in reverse, so settings goes before the defaults it was built on.
    nimo::test::TempFolder folder;
    QString path = folder.file(QStringLiteral("group.defaults"));
    platform::Defaults defaults{path};
    Settings settings{defaults};
};

} // namespace

TEST_F(SettingsTest, FreshInstallReadsTheDefaults)
{
    EXPECT_TRUE(settings.iCloudSyncEnabled());
    EXPECT_EQ(settings.iCloudContainer(), Settings::Container::private_);
    EXPECT_EQ(settings.remindersList(), QStringLiteral("Nimo"));
    EXPECT_EQ(settings.calendar(), QStringLiteral("Nimo"));
    EXPECT_EQ(settings.calendarBreakfast(), (Time{8, 0}));
    EXPECT_EQ(settings.calendarLunch(), (Time{12, 0}));
    EXPECT_EQ(settings.calendarDinner(), (Time{18, 0}));
    EXPECT_TRUE(settings.calendarDisplayInRecipeLists());
    EXPECT_TRUE(settings.calendarDisplayInDishview());
    // The engine reads as Google although none was chosen, so a caller that needs to know about a
    // choice must ask hasPreferredSearchEngine().
    EXPECT_FALSE(settings.hasPreferredSearchEngine());
    EXPECT_EQ(settings.searchEngine(), QStringLiteral("Google"));
    EXPECT_TRUE(settings.fullscreenCookMode());
    EXPECT_TRUE(settings.cookModeDisablesAutoLock());
    EXPECT_FALSE(settings.dishviewDisablesAutoLock());
    EXPECT_EQ(settings.appAppearance(), 0);
    EXPECT_FALSE(settings.appAppearanceReduceColors());
    EXPECT_FALSE(settings.appAppearanceIncreaseContrast());
    EXPECT_EQ(settings.appAppearanceFontStyle(), UIFontDescriptorSystemDesign::serif);
    EXPECT_EQ(settings.recipeListThumbnail(), Appearance::ThumbnailPosition::left);
    EXPECT_FALSE(settings.dishviewTintIngredients());
    EXPECT_EQ(settings.printFontSize(), 12);
    EXPECT_EQ(settings.recipesSorting(), 1);
    EXPECT_EQ(settings.feedRecipesSorting(), 2);
    // Reading must not store the fallback values; after all the getters above the file still holds
    // nothing.
    EXPECT_TRUE(defaults.dictionaryRepresentation().isEmpty());
}

TEST_F(SettingsTest, KeysAreStoredUnderTheirExactNames)
{
    settings.setCalendar(QStringLiteral("Meals"));
    settings.setDishviewTintIngredients(true);
    settings.setCalendarBreakfast(Time{7, 30});
    settings.setAppAppearanceFontStyle(UIFontDescriptorSystemDesign::default_);
    // These strings are what is on disk, "calender" and "ingrdients" included. Changing their
    // spelling would cut users off from settings they have already stored.
    EXPECT_EQ(defaults.value(QStringLiteral("planning.calender")), QStringLiteral("Meals"));
    EXPECT_EQ(defaults.value(QStringLiteral("recipe.viewer.ingrdients.tint")), true);
    // A time of day is stored as a list of hour and minute, and the default font style below under
    // the name "sans-serif".
    EXPECT_EQ(defaults.value(QStringLiteral("calendar.breakfast")), (QVariantList{7, 30}));
    EXPECT_EQ(defaults.value(QStringLiteral("app.appearance.font-style")), QStringLiteral("sans-serif"));
}

TEST_F(SettingsTest, BooleanDefaultYieldsToAStoredFalse)
{
    settings.setFullscreenCookMode(false);
    EXPECT_FALSE(settings.fullscreenCookMode());
    // Removing the key, unlike storing false, brings the default of true back.
    defaults.remove(Settings::fullscreenCookModeKey);
    EXPECT_TRUE(settings.fullscreenCookMode());
    EXPECT_TRUE(settings.bool_(QStringLiteral("missing"), true));
}

TEST_F(SettingsTest, ComparedWritesOfTheCurrentValueDoNothing)
{
    QObject owner;
    int calls = 0;
    settings.add(&owner, Settings::remindersListKey, [&] { ++calls; });
    settings.add(&owner, Settings::appAppearanceIncreaseContrastKey, [&] { ++calls; });
    settings.add(&owner, Settings::iCloudContainerKey, [&] { ++calls; });
    // Both values equal what the getters already return, so nothing is written and nobody is
    // called, even though no key exists yet.
    settings.setRemindersList(QStringLiteral("Nimo"));
    settings.setICloudContainer(0);
    EXPECT_EQ(calls, 0);
    EXPECT_FALSE(defaults.contains(Settings::remindersListKey));
    // This setter does not compare: false is already the value read, yet both writes are stored
    // and announced, which gives the two calls.
    settings.setAppAppearanceIncreaseContrast(false);
    settings.setAppAppearanceIncreaseContrast(false);
    EXPECT_EQ(calls, 2);
    EXPECT_TRUE(defaults.contains(Settings::appAppearanceIncreaseContrastKey));
    settings.setRecipeListThumbnail(Appearance::ThumbnailPosition::left);
    EXPECT_FALSE(defaults.contains(Settings::recipeListThumbnailKey));
}

TEST_F(SettingsTest, ChoosingTheDefaultEngineStillMakesItPreferred)
{
    // A choice is recognised by the stored key, so this setter has to write even when the name
    // equals the default.
    settings.setSearchEngine(QStringLiteral("Google"));
    EXPECT_TRUE(settings.hasPreferredSearchEngine());
}

TEST_F(SettingsTest, ObserversRunInOrderWhileTheirOwnersLive)
{
    QList<QString> calls;
    auto owner = std::make_unique<QObject>();
    auto shared = std::make_shared<int>(0);
    // The handler reads the setting itself and must already see "Food", so the value has to be
    // stored before observers are called.
    settings.add(owner.get(), Settings::calendarKey, [&] { calls << QStringLiteral("first ") + settings.calendar(); });
    settings.add(owner.get(), Settings::calendarKey, [&] { calls << QStringLiteral("second"); });
    // An owner may also be held through a weak pointer, for objects that are not QObjects.
    // Registering does not keep it alive.
    settings.add(std::weak_ptr<const void>(shared), Settings::calendarKey, [&] { calls << QStringLiteral("shared"); });
    settings.add(owner.get(), Settings::remindersListKey, [&] { calls << QStringLiteral("list"); });
    settings.setCalendar(QStringLiteral("Food"));
    EXPECT_EQ(calls,
              (QList<QString>{QStringLiteral("first Food"), QStringLiteral("second"), QStringLiteral("shared")}));

    calls.clear();
    owner.reset();
    shared.reset();
    settings.setCalendar(QStringLiteral("Other"));
    EXPECT_TRUE(calls.isEmpty());
    // The second key is tried as well, because its observer belonged to the same destroyed owner.
    settings.setRemindersList(QStringLiteral("Shopping"));
    EXPECT_TRUE(calls.isEmpty());
}

TEST_F(SettingsTest, HandlersMayRegisterDuringANotification)
{
    QObject owner;
    int late = 0;
    // Each call of the outer handler adds an inner one. The first write adds one without running
    // it; the second runs that one and adds another, which again has to wait. So late ends at 1.
    settings.add(&owner, Settings::appAppearanceKey,
                 [&] { settings.add(&owner, Settings::appAppearanceKey, [&] { ++late; }); });
    settings.setAppAppearance(1);
    settings.setAppAppearance(2);
    EXPECT_EQ(late, 1);
}

TEST_F(SettingsTest, AWriteFromAnotherThreadReachesObserversOnTheMainThread)
{
    QObject owner;
    QList<QThread*> ranOn;
    settings.add(&owner, Settings::calendarKey, [&] { ranOn << QThread::currentThread(); });
    std::unique_ptr<QThread> writer(QThread::create([&] { settings.setCalendar(QStringLiteral("Food")); }));
    writer->start();
    // After the wait the write is finished, yet the main thread has not handled events since, so
    // the notification must still be pending.
    writer->wait();
    EXPECT_TRUE(ranOn.isEmpty()) << "the observer waits for the main thread";
    // The number of rounds is limited so that a lost notification fails the test and does not hang
    // it.
    for (int i = 0; i < 20 && ranOn.isEmpty(); ++i)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    EXPECT_EQ(ranOn, QList<QThread*>{QCoreApplication::instance()->thread()});
}

TEST_F(SettingsTest, WritesFromAnotherProcessAreReadButNotifyNobody)
{
    QObject owner;
    int calls = 0;
    settings.add(&owner, Settings::calendarKey, [&] { ++calls; });
    // A second Defaults object on the same file plays the other process. The getter must pick up
    // its write without being told.
    platform::Defaults otherProcess(path);
    otherProcess.set(Settings::calendarKey, QStringLiteral("From the extension"));
    EXPECT_EQ(settings.calendar(), QStringLiteral("From the extension"));
    EXPECT_EQ(calls, 0);
}

TEST_F(SettingsTest, OddStoredValuesReadByTheRules)
{
    // Reading limits the value to the range 0 to 2, so 7 reads as 2 and -1 as 0, but the stored
    // number is left as it was written.
    const std::pair<int, int> appearances[] = {{7, 2}, {-1, 0}, {1, 1}};
    for (const auto& [stored, read] : appearances) {
        settings.setAppAppearance(stored);
        EXPECT_EQ(settings.appAppearance(), read);
        EXPECT_EQ(defaults.value(Settings::appAppearanceKey), stored);
    }
    // The light and dark checks use the limited value: 7 counts as 2, which is light, -1 counts as
    // 0, which is neither, and 1 is dark.
    settings.setAppAppearance(7);
    EXPECT_TRUE(settings.prefersLightAppearance());
    settings.setAppAppearance(-1);
    EXPECT_FALSE(settings.prefersLightAppearance() || settings.prefersDarkAppearance());
    settings.setAppAppearance(1);
    EXPECT_TRUE(settings.prefersDarkAppearance());

    // Out-of-range positions are not moved to the nearest valid one but fall back to left. A
    // stored 0 is valid and means none.
    for (int stored : {5, -1}) {
        defaults.set(Settings::recipeListThumbnailKey, stored);
        EXPECT_EQ(settings.recipeListThumbnail(), Appearance::ThumbnailPosition::left);
    }
    defaults.set(Settings::recipeListThumbnailKey, 0);
    EXPECT_EQ(settings.recipeListThumbnail(), Appearance::ThumbnailPosition::none);

    // A time needs a list of exactly two numbers; anything else gives the default of 8:00. The
    // range is not checked, so 25 and 99 come back unchanged.
    const std::pair<QVariant, Time> meals[] = {
        {QVariantList{7}, Time{8, 0}},
        {QVariantList{7, 30, 0}, Time{8, 0}},
        {QVariantList{7, 30}, Time{7, 30}},
        {QVariantList{25, 99}, Time{25, 99}},
        {QVariantList{7, QStringLiteral("30")}, Time{8, 0}},
        {QStringLiteral("7:30"), Time{8, 0}},
    };
    for (const auto& [stored, read] : meals) {
        defaults.set(Settings::calendarBreakfastKey, stored);
        EXPECT_EQ(settings.calendarBreakfast(), read);
    }

    // Zero and negative sizes read as the default 12, while fractions such as 9.5 are kept.
    for (double size : {0.0, -3.0}) {
        settings.setPrintFontSize(size);
        EXPECT_EQ(settings.printFontSize(), 12);
    }
    settings.setPrintFontSize(9.5);
    EXPECT_EQ(settings.printFontSize(), 9.5);

    // The names are case-sensitive: "Rounded" is not known and reads as serif, while the value
    // written by the setter reads back as rounded.
    defaults.set(Settings::appAppearanceFontStyleKey, QStringLiteral("Rounded"));
    EXPECT_EQ(settings.appAppearanceFontStyle(), UIFontDescriptorSystemDesign::serif);
    settings.setAppAppearanceFontStyle(UIFontDescriptorSystemDesign::rounded);
    EXPECT_EQ(settings.appAppearanceFontStyle(), UIFontDescriptorSystemDesign::rounded);
    settings.setAppAppearanceFontStyle(UIFontDescriptorSystemDesign::monospaced);
    // Monospaced is written as serif, so that choice does not survive being stored.
    EXPECT_EQ(defaults.value(Settings::appAppearanceFontStyleKey), QStringLiteral("serif"));
}

TEST_F(SettingsTest, SortingPerListContext)
{
    EXPECT_EQ(settings.sorting(QStringLiteral("Recipes")), 1);
    EXPECT_EQ(settings.sorting(std::nullopt), 1);
    settings.setSorting(3, QStringLiteral("recipes"));
    settings.setSorting(0, QStringLiteral("feeds"));
    settings.setSorting(2, QStringLiteral("other"));
    EXPECT_EQ(settings.sorting(QStringLiteral("recipes")), 3);
    // The 0 is stored, as the next line shows, but for feeds it reads as the default 2. The write
    // for "other" changed neither list.
    EXPECT_EQ(settings.sorting(QStringLiteral("feeds")), 2);
    EXPECT_EQ(defaults.value(Settings::feedRecipesSortingKey), 0);
    settings.setRecipesSorting(1);
    EXPECT_EQ(settings.recipesSorting(), 1);
    EXPECT_EQ(Settings::recipeSort(2), Settings::RecipeSort::newest);
    EXPECT_FALSE(Settings::recipeSort(4));
}

TEST_F(SettingsTest, SearchAddresses)
{
    // Without a search text, or with only white space, the address is the engine's start page and
    // not an empty search.
    EXPECT_EQ(settings.searchUrl(std::nullopt), QUrl(QStringLiteral("https://www.google.com")));
    EXPECT_EQ(settings.searchUrl(QStringLiteral("  \n")), QUrl(QStringLiteral("https://www.google.com")));
    settings.setSearchEngine(QStringLiteral("Yahoo"));
    EXPECT_EQ(settings.searchUrl(QStringLiteral("  pasta carbonara \n")).toString(QUrl::FullyEncoded),
              QStringLiteral("https://search.yahoo.com/search?p=pasta%20carbonara"));
    settings.setSearchEngine(QStringLiteral("DuckDuckGo"));
    // Plus, ampersand, equals and hash have a meaning of their own in an address, so they must be
    // escaped to reach the engine as text. The è becomes its two UTF-8 bytes.
    EXPECT_EQ(settings.searchUrl(QStringLiteral("c++ & crème=1 #2")).toString(QUrl::FullyEncoded),
              QStringLiteral("https://duckduckgo.com/?q=c%2B%2B%20%26%20cr%C3%A8me%3D1%20%232"));
    // An engine name that is not recognised falls back to Google, and "bing" in lower case counts
    // as not recognised.
    for (const char* title : {"bing", "AltaVista"}) {
        settings.setSearchEngine(QString::fromLatin1(title));
        EXPECT_EQ(settings.searchUrl(QStringLiteral("soup")).toString(QUrl::FullyEncoded),
                  QStringLiteral("https://www.google.com/search?q=soup"));
    }
}
