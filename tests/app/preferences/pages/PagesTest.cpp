#include "app/preferences/CalendarPrefsViewController.h"
#include "app/preferences/GeneralPrefsViewController.h"
#include "app/preferences/HelpViewController.h"
#include "app/preferences/PreferencesHooks.h"
#include "app/preferences/ShoppingPrefsViewController.h"
#include "framework/model/Settings.h"
#include "framework/services/Planning.h"
#include "framework/services/Shopping.h"
#include "framework/ui/Application.h"
#include "framework/ui/Color.h"
#include "framework/ui/Font.h"
#include "platform/calendar/CalDavStore.h"
#include "platform/defaults/Defaults.h"
#include "platform/ui/NavigationStack.h"
#include "platform/ui/Traits.h"
#include "tests/app/preferences/PrefsTesting.h"
#include "tests/support/CalendarFixtures.h"
#include "tests/support/ShownAlert.h"
#include "tests/support/TempFolder.h"

#include <QSignalSpy>
#include <QToolButton>

using namespace nimo;
using namespace nimo::test;
using pantry::Settings;
using platform::EntityType;

namespace {

// Settings over defaults of the test's own, calendar services over a store in a temporary
// folder, alerts and passwords recorded.
class PagesTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        Settings::replaceShared(std::make_unique<Settings>(defaults));
        store = platform::EventStore::make(folder.file(QStringLiteral("Calendars")));
        addCalendar(*store, EntityType::event, QStringLiteral("Meals"));
        addCalendar(*store, EntityType::event, QStringLiteral("Work"));
        addCalendar(*store, EntityType::reminder, QStringLiteral("Groceries"));
        addCalendar(*store, EntityType::reminder, QStringLiteral("Todo"));
    }
    void TearDown() override
    {
        PreferencesHooks::shared() = {};
        pantry::Planning::replaceShared(nullptr);
        pantry::Shopping::replaceShared(nullptr);
        Settings::replaceShared(nullptr);
    }

    void startServices()
    {
        pantry::Planning::replaceShared(std::make_unique<pantry::Planning>(store));
        pantry::Shopping::replaceShared(std::make_unique<pantry::Shopping>(store));
    }

    // Counts the observer calls of a key while the test runs.
    int& observe(const QString& key)
    {
        int& count = fired[key];
        Settings::shared().add(&owner, key, [&count] { ++count; });
        return count;
    }

    TempFolder folder;
    platform::Defaults defaults{folder.file(QStringLiteral("defaults.ini"))};
    std::shared_ptr<platform::EventStore> store;
    PrefsTesting testing;
    QObject owner;
    std::map<QString, int> fired;
};

} // namespace

TEST_F(PagesTest, RowsShowTheirValuesAndReportChanges)
{
    PreferencesController sheet;
    auto* page = openPage<GeneralPrefsViewController>(sheet);
    const QString toggleId = Settings::dishviewTintIngredientsKey;
    auto* control = qobject_cast<platform::Switch*>(page->control(toggleId));
    ASSERT_TRUE(control);
    EXPECT_FALSE(control->isChecked());
    int& tint = observe(toggleId);
    EXPECT_TRUE(flip(*page, toggleId));
    EXPECT_TRUE(Settings::shared().dishviewTintIngredients());
    EXPECT_EQ(tint, 1);

    // Rows that hold no action show no highlight and ignore taps; buttons centre their titles,
    // row buttons and choices lead with theirs and show a chevron.
    const struct {
        QString id;
        bool selectable;
        bool centred;
        PrefsCell::Accessory accessory;
    } rows[] = {
        {toggleId, false, false, PrefsCell::Accessory::none},
        {Settings::cookModeDisablesAutoLockKey + ".info", false, false, PrefsCell::Accessory::none},
        {QStringLiteral("export"), true, true, PrefsCell::Accessory::none},
        {Settings::appAppearanceKey, true, false, PrefsCell::Accessory::disclosureIndicator},
    };
    for (const auto& row : rows) {
        auto entry = page->entry(row.id);
        ASSERT_TRUE(entry) << row.id.toStdString();
        PrefsCell cell;
        entry->configure(cell);
        EXPECT_EQ(entry->isSelectable(), row.selectable) << row.id.toStdString();
        EXPECT_EQ(bool(cell.content.alignment & Qt::AlignHCenter), row.centred) << row.id.toStdString();
        EXPECT_EQ(cell.accessory, row.accessory) << row.id.toStdString();
    }
    page->select(Settings::cookModeDisablesAutoLockKey + ".info");
    EXPECT_EQ(sheet.topViewController(), page);

    // A click on a choice row opens its list; a click on a value picks it and closes the list.
    auto* view = page->collectionView();
    const QModelIndex engine = page->modelIndex({page->entry(Settings::searchEngineKey)});
    view->scrollTo(engine);
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, view->visualRect(engine).center());
    auto* list = dynamic_cast<OptionsList*>(sheet.topViewController());
    ASSERT_TRUE(list);
    list->loadViewIfNeeded();
    QCoreApplication::processEvents();
    auto* options = list->collectionView();
    const QModelIndex kagi = list->modelIndex({list->entry(QStringLiteral("Kagi"))});
    QTest::mouseClick(options->viewport(), Qt::LeftButton, {}, options->visualRect(kagi).center());
    EXPECT_EQ(Settings::shared().searchEngine(), QStringLiteral("Kagi"));
    EXPECT_EQ(shownValue(*page, Settings::searchEngineKey), QStringLiteral("Kagi"));
    EXPECT_TRUE(waitFor([&] { return sheet.topViewController() == page; }));
}

// A button row's title is drawn in the text colour, as every row's is, not in the tint: in
// light and in dark.
TEST_F(PagesTest, AButtonRowsTitleIsDrawnInTheTextColour)
{
    PreferencesController sheet;
    auto* page = openPage<GeneralPrefsViewController>(sheet);
    auto* view = page->collectionView();
    const auto apart = [](QColor a, QColor b) {
        return std::abs(a.red() - b.red()) + std::abs(a.green() - b.green()) + std::abs(a.blue() - b.blue());
    };
    for (const bool dark : {false, true}) {
        SCOPED_TRACE(dark ? "dark" : "light");
        platform::AppearanceState::shared().setDarkOverride(dark);
        QCoreApplication::processEvents();
        const QModelIndex row = page->modelIndex({page->entry(QStringLiteral("export"))});
        view->scrollTo(row);
        QCoreApplication::processEvents();
        const QImage shot = view->viewport()->grab(view->visualRect(row)).toImage();
        // The title's ink: what stands farthest from the row's own colour.
        const QColor ground = shot.pixelColor(2, shot.height() / 2);
        QColor ink = ground;
        for (int y = 0; y < shot.height(); ++y)
            for (int x = 0; x < shot.width(); ++x)
                if (apart(shot.pixelColor(x, y), ground) > apart(ink, ground))
                    ink = shot.pixelColor(x, y);
        const QColor text = pantry::Color::text().resolved(view);
        const QColor tint = pantry::Color::applicationTint().resolved(view);
        EXPECT_LT(apart(ink, text), apart(ink, tint))
            << "drawn in " << ink.name().toStdString() << "; text " << text.name().toStdString() << ", tint "
            << tint.name().toStdString();
    }
    platform::AppearanceState::shared().setDarkOverride(std::nullopt);
}

TEST_F(PagesTest, OptionListsTickTheCurrentValueAndUseFontsOnlyOnePerValue)
{
    // The list's own cell configuration, as painting runs it.
    struct List : OptionsList {
        using OptionsList::configure;
        using OptionsList::OptionsList;
    };
    const QStringList values = {"A", "B", "C", "D", "E"};
    const QFont plain = pantry::Font::preferredFont(pantry::TextStyle::body, pantry::FontWeight::medium);
    QList<QFont> five;
    for (int i = 0; i < 5; ++i)
        five.append(pantry::Font::systemFont(20 + 2 * i));
    for (const auto& fonts : {five.mid(0, 3), five}) {
        List list(QStringLiteral("Letters"), QStringLiteral("C"), values, fonts, nullptr);
        list.loadViewIfNeeded();
        ASSERT_EQ(rowIds(list), values);
        for (int i = 0; i < values.size(); ++i) {
            PrefsCell cell;
            list.configure(cell, {0, i}, {list.entry(values[i])});
            EXPECT_EQ(cell.accessory, i == 2 ? PrefsCell::Accessory::checkmark : PrefsCell::Accessory::none);
            EXPECT_EQ(cell.content.textFont, fonts.size() == values.size() ? fonts[i] : plain) << i;
        }
    }
    std::optional<QString> picked;
    List list(QStringLiteral("Letters"), QStringLiteral("Z"), values, {},
              [&](const QString& value) { picked = value; });
    list.loadViewIfNeeded();
    for (int i = 0; i < values.size(); ++i) {
        PrefsCell cell;
        list.configure(cell, {0, i}, {list.entry(values[i])});
        EXPECT_EQ(cell.accessory, PrefsCell::Accessory::none) << "a value not among the choices ticks none";
    }
    list.select(QStringLiteral("B"));
    EXPECT_EQ(picked, QStringLiteral("B"));
}

TEST_F(PagesTest, TimePickersShowAndReportTimesOfDay)
{
    std::optional<pantry::Date::Time> picked;
    auto withoutValue =
        std::make_shared<PrefsEntry::TimePicker>("t", "T", nullptr, [&](pantry::Date::Time time) { picked = time; });
    std::unique_ptr<QWidget> control(withoutValue->makeControl());
    auto* picker = qobject_cast<QTimeEdit*>(control.get());
    ASSERT_TRUE(picker);
    EXPECT_EQ(picker->time(), QTime(12, 0));
    picker->setTime(QTime(7, 45));
    ASSERT_TRUE(picked);
    EXPECT_EQ(picked->hour, 7);
    EXPECT_EQ(picked->minute, 45);

    picked.reset();
    withoutValue.reset();
    picker->setTime(QTime(9, 0));
    EXPECT_FALSE(picked) << "a control whose row is gone does nothing";
}

TEST_F(PagesTest, GeneralPageWritesEveryKeyAndTellsItsObservers)
{
    int idleTimer = 0, liveActivities = 0;
    QWidget* exportedFrom = nullptr;
    PreferencesHooks::shared().updateIdleTimer = [&] { ++idleTimer; };
    PreferencesHooks::shared().updateLiveActivities = [&] { ++liveActivities; };
    PreferencesHooks::shared().exportCollection = [&](QWidget* presenter) { exportedFrom = presenter; };
    PreferencesController sheet;
    auto* page = openPage<GeneralPrefsViewController>(sheet);

    const struct {
        QString key;
        std::function<bool()> read;
        int idleTimer, liveActivities;
    } toggles[] = {
        {Settings::appAppearanceIncreaseContrastKey, [] { return Settings::shared().appAppearanceIncreaseContrast(); },
         0, 0},
        {Settings::appAppearanceReduceColorsKey, [] { return Settings::shared().appAppearanceReduceColors(); }, 0, 1},
        {Settings::cookModeDisablesAutoLockKey, [] { return Settings::shared().cookModeDisablesAutoLock(); }, 1, 0},
        {Settings::dishviewDisablesAutoLockKey, [] { return Settings::shared().dishviewDisablesAutoLock(); }, 1, 0},
    };
    for (const auto& toggle : toggles) {
        const int idleBefore = idleTimer, activitiesBefore = liveActivities;
        int& count = observe(toggle.key);
        const bool before = toggle.read();
        EXPECT_EQ(flip(*page, toggle.key), !before) << toggle.key.toStdString();
        EXPECT_EQ(toggle.read(), !before) << toggle.key.toStdString();
        EXPECT_EQ(count, 1) << toggle.key.toStdString();
        EXPECT_EQ(idleTimer - idleBefore, toggle.idleTimer) << toggle.key.toStdString();
        EXPECT_EQ(liveActivities - activitiesBefore, toggle.liveActivities) << toggle.key.toStdString();
    }

    const struct {
        QString key;
        QString choice;
        QStringList offered;
        std::function<bool()> stored;
    } choices[] = {
        {Settings::appAppearanceKey,
         "Dark",
         {"Automatic", "Dark", "Light"},
         [] { return Settings::shared().appAppearance() == 1; }},
        {Settings::recipeListThumbnailKey,
         "None",
         {"Left", "Right", "None"},
         [] { return Settings::shared().recipeListThumbnail() == pantry::Appearance::ThumbnailPosition::none; }},
        {Settings::appAppearanceFontStyleKey,
         "Rounded",
         {"Serif", "Rounded", "Default"},
         [] { return Settings::shared().appAppearanceFontStyle() == pantry::UIFontDescriptorSystemDesign::rounded; }},
        {Settings::searchEngineKey,
         "DuckDuckGo",
         {"Google", "DuckDuckGo", "Ecosia", "Yahoo", "Bing", "Kagi"},
         [] { return Settings::shared().searchEngine() == "DuckDuckGo"; }},
    };
    for (const auto& choice : choices) {
        int& count = observe(choice.key);
        EXPECT_EQ(choose(sheet, *page, choice.key, choice.choice), choice.offered) << choice.key.toStdString();
        EXPECT_TRUE(choice.stored()) << choice.key.toStdString();
        EXPECT_EQ(count, 1) << choice.key.toStdString();
        EXPECT_EQ(shownValue(*page, choice.key), choice.choice) << choice.key.toStdString();
    }

    page->select(QStringLiteral("export"));
    EXPECT_EQ(exportedFrom, &sheet);

    // A page opened again shows what was stored.
    sheet.popViewController(false);
    auto* again = openPage<GeneralPrefsViewController>(sheet);
    EXPECT_EQ(shownValue(*again, Settings::appAppearanceKey), QStringLiteral("Dark"));
    EXPECT_EQ(sectionIds(*again),
              (QStringList{"appearance", "recipe-list", "recipe-viewer", "cook-mode", "search-engine", "your-data"}));
}

TEST_F(PagesTest, TheFontStyleListDrawsEachDesignAndTicksTheStoredOne)
{
    Settings::shared().setAppAppearanceFontStyle(pantry::UIFontDescriptorSystemDesign::default_);
    PreferencesController sheet;
    auto* page = openPage<GeneralPrefsViewController>(sheet);
    page->select(Settings::appAppearanceFontStyleKey);
    auto* list = dynamic_cast<OptionsList*>(sheet.topViewController());
    ASSERT_TRUE(list);
    ASSERT_TRUE(list->fonts);
    ASSERT_EQ(list->fonts->size(), 3);
    const auto& all = pantry::Font::all();
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(list->fonts->at(i).family(),
                  pantry::Font::preferredFont(pantry::TextStyle::body, pantry::FontWeight::semibold, all[i]).family());
    EXPECT_EQ(list->selected, QStringLiteral("Default"));
}

TEST_F(PagesTest, GroceriesPageChoosesTheRemindersList)
{
    store->setAuthorizationStatus(EntityType::reminder, platform::EventStore::AuthorizationStatus::denied);
    startServices();
    {
        PreferencesController sheet;
        auto* page = openPage<ShoppingPrefsViewController>(sheet);
        waitFor([] { return false; }, 50);
        EXPECT_EQ(rowIds(*page), QStringList{"reminders.access"});
    }
    store->setAuthorizationStatus(EntityType::reminder, platform::EventStore::AuthorizationStatus::fullAccess);
    Settings::shared().setRemindersList(QStringLiteral("Gone"));
    PreferencesController sheet;
    auto* page = openPage<ShoppingPrefsViewController>(sheet);
    EXPECT_EQ(rowIds(*page), (QStringList{Settings::remindersListKey, Settings::remindersListKey + ".info"}));
    EXPECT_EQ(shownValue(*page, Settings::remindersListKey), QStringLiteral("Gone"))
        << "a list that is gone still shows";
    int& count = observe(Settings::remindersListKey);
    const QStringList offered = choose(sheet, *page, Settings::remindersListKey, QStringLiteral("Todo"));
    EXPECT_TRUE(offered.contains("Groceries") && offered.contains("Todo"));
    EXPECT_FALSE(offered.contains("Meals")) << "only reminders lists";
    EXPECT_EQ(Settings::shared().remindersList(), QStringLiteral("Todo"));
    EXPECT_EQ(count, 1);
}

TEST_F(PagesTest, PlanPageWritesItsCalendarDisplaySwitchesAndMealTimes)
{
    startServices();
    PreferencesController sheet;
    auto* page = openPage<CalendarPrefsViewController>(sheet);
    waitFor([&] { return rowIds(*page).contains(Settings::calendarBreakfastKey); });
    EXPECT_EQ(sectionIds(*page), (QStringList{"calendars", "display", "time", "calendar-account"}));
    const struct {
        QString key;
        QTime shown;
    } meals[] = {{Settings::calendarBreakfastKey, QTime(8, 0)},
                 {Settings::calendarLunchKey, QTime(12, 0)},
                 {Settings::calendarDinnerKey, QTime(18, 0)}};
    for (const auto& meal : meals) {
        auto* picker = qobject_cast<QTimeEdit*>(page->control(meal.key));
        ASSERT_TRUE(picker) << meal.key.toStdString();
        EXPECT_EQ(picker->time(), meal.shown);
    }
    auto* breakfast = qobject_cast<QTimeEdit*>(page->control(Settings::calendarBreakfastKey));
    breakfast->setTime(QTime(7, 30));
    EXPECT_EQ(defaults.value(Settings::calendarBreakfastKey).toList(), (QVariantList{7, 30}));

    int& lists = observe(Settings::calendarDisplayInRecipeListsKey);
    int& viewer = observe(Settings::calendarDisplayInDishviewKey);
    EXPECT_FALSE(flip(*page, QStringLiteral("displayInLists")));
    EXPECT_FALSE(flip(*page, QStringLiteral("displayInViewer")));
    EXPECT_EQ(defaults.value(Settings::calendarDisplayInRecipeListsKey), QVariant(false));
    EXPECT_EQ(defaults.value(Settings::calendarDisplayInDishviewKey), QVariant(false));
    EXPECT_EQ(lists, 1);
    EXPECT_EQ(viewer, 1);

    int& calendar = observe(Settings::calendarKey);
    const QStringList offered = choose(sheet, *page, Settings::calendarKey, QStringLiteral("Work"));
    EXPECT_TRUE(offered.contains("Meals") && offered.contains("Work"));
    EXPECT_EQ(Settings::shared().calendar(), QStringLiteral("Work"));
    EXPECT_EQ(calendar, 1);

    sheet.popViewController(false);
    auto* again = openPage<CalendarPrefsViewController>(sheet);
    waitFor([&] { return rowIds(*again).contains(Settings::calendarBreakfastKey); });
    EXPECT_EQ(qobject_cast<QTimeEdit*>(again->control(Settings::calendarBreakfastKey))->time(), QTime(7, 30));
}

TEST_F(PagesTest, WithoutCalendarAccessThePlanPageSaysSoAboveTheAccount)
{
    store->setAuthorizationStatus(EntityType::event, platform::EventStore::AuthorizationStatus::denied);
    startServices();
    PreferencesController sheet;
    auto* page = openPage<CalendarPrefsViewController>(sheet);
    waitFor([] { return false; }, 50);
    EXPECT_EQ(sectionIds(*page), (QStringList{"recipe-list", "calendar-account"}));
    EXPECT_EQ(rowIds(*page).first(), QStringLiteral("plan.access"));
    EXPECT_TRUE(page->control(Settings::calendarAccountServerKey))
        << "the account can be fixed where access is refused";
    EXPECT_FALSE(page->entry(Settings::calendarKey));
}

TEST_F(PagesTest, TheCalendarAccountKeepsItsPasswordInTheKeyringOnly)
{
    startServices();
    PreferencesController sheet;
    auto* page = openPage<CalendarPrefsViewController>(sheet);
    waitFor([&] { return rowIds(*page).contains(Settings::calendarBreakfastKey); });
    int& server = observe(Settings::calendarAccountServerKey);
    int& user = observe(Settings::calendarAccountUserKey);
    EXPECT_FALSE(page->entry(QStringLiteral("calendar.account.remove")));

    // Wrong input is refused with a reason and stores nothing.
    const struct {
        QString server, user, password;
    } refused[] = {{"dav.example", "ada", "secret"},
                   {"https://dav.example/", "", "secret"},
                   {"https://dav.example/", "ada", ""}};
    for (const auto& input : refused) {
        type(*page, Settings::calendarAccountServerKey, input.server);
        type(*page, Settings::calendarAccountUserKey, input.user);
        type(*page, QStringLiteral("calendar.account.password"), input.password);
        const qsizetype before = testing.alerts.size();
        page->select(QStringLiteral("calendar.account.save"));
        ASSERT_EQ(testing.alerts.size(), before + 1) << input.server.toStdString();
        EXPECT_EQ(testing.alerts.last().title, QStringLiteral("The account was not saved."));
    }
    EXPECT_EQ(server + user, 0);

    type(*page, Settings::calendarAccountServerKey, QStringLiteral("https://dav.example/"));
    type(*page, Settings::calendarAccountUserKey, QStringLiteral("ada"));
    type(*page, QStringLiteral("calendar.account.password"), QStringLiteral("s3cret"));
    page->select(QStringLiteral("calendar.account.save"));
    ASSERT_TRUE(waitFor([&] { return Settings::shared().calendarAccountUser() == "ada"; }));
    EXPECT_EQ(Settings::shared().calendarAccountServer(), QStringLiteral("https://dav.example/"));
    EXPECT_EQ(server, 1);
    EXPECT_EQ(user, 1);
    const platform::CalDavAccount account{QUrl("https://dav.example/"), "ada"};
    const auto stored = testing.passwords->password(platform::CalDavAccount::keyringService, account.keyringKey());
    ASSERT_TRUE(stored);
    EXPECT_EQ(*stored, QStringLiteral("s3cret"));
    for (const auto& [key, value] : defaults.dictionaryRepresentation().toStdMap())
        EXPECT_FALSE(value.toString().contains("s3cret")) << key.toStdString();
    auto* field = qobject_cast<QLineEdit*>(page->control(QStringLiteral("calendar.account.password")));
    EXPECT_TRUE(field->text().isEmpty()) << "a stored password is never shown";
    EXPECT_EQ(field->echoMode(), QLineEdit::Password);

    // Removing the account forgets its password too.
    waitFor([&] { return bool(page->entry(QStringLiteral("calendar.account.remove"))); });
    page->select(QStringLiteral("calendar.account.remove"));
    ASSERT_TRUE(waitFor([&] { return Settings::shared().calendarAccountUser().isEmpty(); }));
    EXPECT_FALSE(testing.passwords->password(platform::CalDavAccount::keyringService, account.keyringKey()));
}

TEST_F(PagesTest, AnAccountThatCannotBeSavedIsShownAndLeavesTheStoredOne)
{
    startServices();
    AccountForm::passwords() = std::make_shared<BrokenKeyring>();
    PreferencesController sheet;
    auto* page = openPage<CalendarPrefsViewController>(sheet);
    waitFor([&] { return rowIds(*page).contains(Settings::calendarBreakfastKey); });
    type(*page, Settings::calendarAccountServerKey, QStringLiteral("https://dav.example/"));
    type(*page, Settings::calendarAccountUserKey, QStringLiteral("ada"));
    type(*page, QStringLiteral("calendar.account.password"), QStringLiteral("s3cret"));
    page->select(QStringLiteral("calendar.account.save"));
    ASSERT_TRUE(waitFor([&] { return !testing.alerts.isEmpty(); }));
    EXPECT_EQ(testing.alerts.last().title, QStringLiteral("The account was not saved."));
    EXPECT_EQ(testing.alerts.last().message, BrokenKeyring::refused().message);
    EXPECT_TRUE(Settings::shared().calendarAccountServer().isEmpty());
    EXPECT_TRUE(Settings::shared().calendarAccountUser().isEmpty());
    auto save = std::static_pointer_cast<PrefsEntry::Button>(page->entry(QStringLiteral("calendar.account.save")));
    EXPECT_TRUE(save->enabled) << "the user can try again";
}

TEST_F(PagesTest, TheIndexOpensEachPageOnceAndTheVersionAndReviewEntries)
{
    startServices();
    PreferencesController sheet;
    sheet.resize(700, 900);
    sheet.show();
    auto* index = sheet.sourceList();
    EXPECT_EQ(rowIds(*index),
              (QStringList{"GeneralPrefsViewController", "ShoppingPrefsViewController", "CalendarPrefsViewController",
                           "SyncPrefsViewController", "AppVersionPrefsController", "HelpPrefsViewController",
                           "RateNimoPrefsController"}));
    EXPECT_FALSE(index->entry(QStringLiteral("AppVersionPrefsController"))->isSelectable());

    QCoreApplication::setApplicationVersion(QString());
    EXPECT_EQ(PreferencesController::SourceListController::versionText(), QString()) << "no version: the name alone";
    QCoreApplication::setApplicationVersion(QStringLiteral("2.4"));
    EXPECT_EQ(PreferencesController::SourceListController::versionText(), QStringLiteral("Version 2.4"));

    QList<QUrl> opened;
    pantry::Application::opener() = [&](const QUrl& url, const pantry::Application::Opened& done) {
        opened.append(url);
        done({});
    };
    index->select(QStringLiteral("RateNimoPrefsController"));
    pantry::Application::opener() = nullptr;
    ASSERT_EQ(opened.size(), 1);
    EXPECT_EQ(opened[0], Settings::shared().reviewAddress());
    EXPECT_TRUE(opened[0].query().contains("action=write-review"));
    EXPECT_EQ(sheet.topViewController(), index) << "the review entry opens no page";
    EXPECT_TRUE(testing.alerts.isEmpty()) << "an opened page needs no word";

    index->select(QStringLiteral("GeneralPrefsViewController"));
    EXPECT_TRUE(dynamic_cast<GeneralPrefsViewController*>(sheet.topViewController()));
    EXPECT_FALSE(sheet.show(ShoppingPrefsViewController::item())) << "another page is open";
    EXPECT_TRUE(dynamic_cast<GeneralPrefsViewController*>(sheet.topViewController()));
}

TEST_F(PagesTest, SheetsOpenOnTheNamedPageAndDoneClosesThem)
{
    startServices();
    const struct {
        QString name;
        QString page;
    } names[] = {{"calendars", "CalendarPrefsViewController"},
                 {"nimo://preferences/calendars", "CalendarPrefsViewController"},
                 {"plan", "CalendarPrefsViewController"},
                 {"groceries", "ShoppingPrefsViewController"},
                 {"general", "GeneralPrefsViewController"},
                 {"", ""},
                 {"nonsense", ""}};
    for (const auto& entry : names) {
        std::unique_ptr<PreferencesController> sheet(PreferencesController::make(entry.name));
        if (entry.page.isEmpty()) {
            EXPECT_EQ(sheet->topViewController(), sheet->sourceList()) << entry.name.toStdString();
            continue;
        }
        auto* page = dynamic_cast<PrefsViewController*>(sheet->topViewController());
        ASSERT_TRUE(page) << entry.name.toStdString();
        EXPECT_EQ(page->sourceItem().className, entry.page);
        sheet->show();
        QCoreApplication::processEvents();
        EXPECT_EQ(sheet->stack()->bar()->backButton()->text().trimmed(), QStringLiteral("Settings"))
            << "the way back names the index not yet shown, for " << entry.name.toStdString();
    }

    auto* sheet = PreferencesController::make(QStringLiteral("general"));
    sheet->setAttribute(Qt::WA_DeleteOnClose);
    QPointer<PreferencesController> guard(sheet);
    sheet->show();
    auto* page = dynamic_cast<PrefsViewController*>(sheet->topViewController());
    page->select(Settings::appAppearanceKey);
    auto* list = dynamic_cast<OptionsList*>(sheet->topViewController());
    ASSERT_TRUE(list);
    list->done();
    QCoreApplication::processEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(guard) << "Done on a pushed list closes the whole sheet";
}

TEST_F(PagesTest, AReviewPageTheDesktopCannotOpenIsToldWithItsAddress)
{
    platform::AlertPresenter::replaceShared(nullptr);
    pantry::Application::opener() = [](const QUrl&, const pantry::Application::Opened& done) {
        done(platform::Error{QStringLiteral("no browser")});
    };
    PreferencesController sheet;
    sheet.resize(700, 900);
    sheet.show();
    sheet.sourceList()->select(QStringLiteral("RateNimoPrefsController"));
    pantry::Application::opener() = nullptr;
    const auto shown = shownAlert(&sheet);
    ASSERT_TRUE(shown);
    ASSERT_EQ(shown->texts.size(), 2);
    EXPECT_EQ(shown->texts[0], QStringLiteral("The review page could not be opened"));
    EXPECT_TRUE(shown->texts[1].contains(Settings::shared().reviewAddress().toString(QUrl::FullyEncoded)))
        << shown->texts[1].toStdString();
    EXPECT_EQ(shown->buttons, QStringList{QStringLiteral("OK")});
    EXPECT_EQ(sheet.topViewController(), sheet.sourceList());
    shown->box->close();
}
