// Sections, the sidebar model, app links, the cancel-editing guard and the app's texts.
#include "app/shell/CancelEditingGuard.h"
#include "app/shell/Content.h"
#include "app/shell/Localized.h"
#include "app/shell/Source.h"
#include "app/shell/URLHandler.h"
#include "framework/ui/Localized.h"
#include "platform/bundle/Bundle.h"
#include "platform/defaults/Defaults.h"
#include "platform/dispatch/DispatchDriver.h"
#include "platform/notifications/NotificationCenter.h"
#include "tests/app/shell/ShellFakes.h"
#include "tests/support/FakeStores.h"
#include "tests/support/RecordingAlerts.h"

#include <QMenu>
#include <QRegularExpression>
#include <QSet>
#include <QUrl>
#include <gtest/gtest.h>

using namespace nimo;

namespace {

// A section whose links and screens the test watches.
class WatchedContent : public Content {
public:
    // The entries get ids made from the section's own identifier, such as "recipes.first" and
    // "recipes.second". With withEntries false the list stays empty, which is the one case where
    // item() has nothing to give back.
    explicit WatchedContent(QString identifier, bool withEntries = true) : identifier_(std::move(identifier))
    {
        if (!withEntries)
            return;
        for (const char* id : {"first", "second"}) {
            Source::Item item;
            item.id = identifier_ + QLatin1Char('.') + QLatin1String(id);
            item.title = item.id;
            item.image = QStringLiteral("tag");
            // The entry points back at its section by raw pointer, so the section has to stay
            // where it was built for as long as the item is used.
            item.content = this;
            entries_.append(item);
        }
    }
    QString identifier() const override { return identifier_; }
    // An id that is absent or unknown falls back to the first entry: "recipes.nope" gives
    // "recipes.first". Callers get nullopt only from a section without entries.
    std::optional<Source::Item> item(const std::optional<QString>& id) const override
    {
        for (const Source::Item& each : entries_)
            if (id && each.id == *id)
                return each;
        return entries_.isEmpty() ? std::nullopt : std::optional<Source::Item>(entries_.first());
    }
    RecipeScreen* recipeController() const override { return screen; }
    // The call is counted before it is passed on. The base call has to stay, because the tests
    // also look at Content::current() after a link.
    void makeCurrent() override
    {
        ++madeCurrent;
        Content::makeCurrent();
    }
    // The link is kept as text and not passed to the base class, so a test sees just which section
    // was handed which link.
    void openLink(const QUrl& url) override { links.append(url.toString()); }
    const QList<Source::Item>& entries() const { return entries_; }

    // Not owned. The test that sets it points it at a screen on its own stack.
    RecipeScreen* screen = nullptr;
    int madeCurrent = 0;
    QStringList links;

private:
    QString identifier_;
    QList<Source::Item> entries_;
};

class SectionsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The sections are dropped before the stored state is cleared, so that what an earlier
        // test left selected or current cannot show up in this one.
        Content::reset();
        auto& defaults = platform::Defaults::standard();
        for (const QString& key : defaults.dictionaryRepresentation().keys())
            if (key.startsWith(QStringLiteral("state.content")))
                defaults.remove(key);
        for (const QString& id : {Content::Id::recipes, Content::Id::feeds, Content::Id::browser, Content::Id::calendar,
                                  Content::Id::shopping, Content::Id::documents})
            Content::registerSection(id, [this, id] {
                // Documents is the section made without entries; the other five get two each.
                auto made = std::make_unique<WatchedContent>(id, id != Content::Id::documents);
                // The raw pointer is noted before ownership passes to Content with the return. A
                // later Content::reset() makes it stale, and the factory overwrites it when the
                // section is made again.
                sections[id] = made.get();
                return made;
            });
    }
    void TearDown() override { Content::reset(); }

    // The notifications posted while the work runs, by name.
    QStringList posted(const std::function<void()>& work)
    {
        // The names come in the order of posting, so callers can compare the sequence as well as
        // the set. The observer takes notifications of any name and sender, hence the filter on
        // the "Content." prefix inside it.
        QStringList names;
        auto token = platform::NotificationCenter::default_().addObserver(
            {}, nullptr, [&names](const platform::Notification& note) {
                if (note.name.startsWith(QStringLiteral("Content.")))
                    names << note.name;
            });
        // The work has to run while the token is in scope, since the token holds the registration.
        work();
        return names;
    }

    WatchedContent& section(const QString& id)
    {
        // Asking Content first makes the section if it does not exist yet, and that fills the map.
        // Without this call the lookup below would insert a null pointer and dereference it.
        Content::section(id);
        return *sections[id];
    }

    // Pointers by section id, written by the factories in SetUp(). Content owns the sections
    // themselves.
    QHash<QString, WatchedContent*> sections;
};

// The stored value is not always the section's identifier: "sites" leads to feeds. Documents is a
// registered section and still falls back to recipes, as do a missing value and an unknown one.
TEST_F(SectionsTest, theFrontSectionIsRestoredFromTheSidebarSectionsOnly)
{
    const struct {
        std::optional<QString> stored;
        QString expected;
    } cases[] = {
        {std::nullopt, Content::Id::recipes},
        {QStringLiteral("sites"), Content::Id::feeds},
        {QStringLiteral("calendar"), Content::Id::calendar},
        {QStringLiteral("documents"), Content::Id::recipes},
        {QStringLiteral("nonsense"), Content::Id::recipes},
    };
    for (const auto& each : cases) {
        // The reset makes current() read the stored value afresh; otherwise the section found for
        // the previous case would still be the current one.
        Content::reset();
        if (each.stored)
            platform::Defaults::standard().set(Content::currentKey, *each.stored);
        else
            platform::Defaults::standard().remove(Content::currentKey);
        EXPECT_EQ(Content::current().identifier(), each.expected)
            << each.stored.value_or(QStringLiteral("(none)")).toStdString();
    }
}

// A first selection posts three notifications and writes the item's id under
// "state.content.recipes.item". Choosing the same item again posts the will-change notification
// alone and writes nothing.
TEST_F(SectionsTest, selectingAnItemPersistsItAndAnnouncesOnlyRealChanges)
{
    WatchedContent& recipes = section(Content::Id::recipes);
    const Source::Item second = recipes.entries()[1];
    const QStringList changed = posted([&] { recipes.setSelectedItem(second); });
    EXPECT_EQ(changed,
              (QStringList{Content::selectedItemWillChangeNotification, Content::selectedItemDidChangeNotification,
                           Content::selectionDidChangeNotification}));
    EXPECT_EQ(platform::Defaults::standard().value(QStringLiteral("state.content.recipes.item")).toString(), second.id);

    // The stored id is taken away so that a second write would be noticed. If the key is still
    // absent after the repeated selection, nothing was stored.
    platform::Defaults::standard().remove(QStringLiteral("state.content.recipes.item"));
    const QStringList again = posted([&] { recipes.setSelectedItem(second); });
    EXPECT_EQ(again, QStringList{Content::selectedItemWillChangeNotification});
    EXPECT_FALSE(platform::Defaults::standard().contains(QStringLiteral("state.content.recipes.item")));

    // A new run restores the stored item.
    platform::Defaults::standard().set(QStringLiteral("state.content.recipes.item"), second.id);
    // The reset discards the section in memory, so the selected item can come only from the
    // defaults. The second item is used because the first is also the fallback and would prove
    // nothing.
    Content::reset();
    EXPECT_EQ(Content::recipes().selectedItem()->id, second.id);
}

// Calendar is already current through the restored state, yet setting it again posts both
// notifications and leaves isRestoring() true. Moving to recipes and back to calendar ends the
// restoring state.
TEST_F(SectionsTest, makingASectionCurrentAlwaysAnnouncesAndEndsTheRestoredState)
{
    platform::Defaults::standard().set(Content::currentKey, Content::Id::calendar);
    Content& calendar = Content::current();
    int handled = 0;
    Content::changeHandler() = [&handled] { ++handled; };
    EXPECT_EQ(posted([&] { Content::setCurrent(calendar); }),
              (QStringList{Content::didChangeNotification, Content::selectionDidChangeNotification}));
    EXPECT_TRUE(Content::isRestoring());
    Content::setCurrent(Content::recipes());
    Content::setCurrent(calendar);
    EXPECT_FALSE(Content::isRestoring());
    // One call of the handler for each of the three setCurrent() calls, the repeated calendar
    // included.
    EXPECT_EQ(handled, 3);
    EXPECT_EQ(platform::Defaults::standard().value(Content::currentKey).toString(), Content::Id::calendar);
    // The handler refers to a local counter, so it has to be removed before the test returns.
    Content::changeHandler() = nullptr;
}

// All six sections are given a screen, so a null result for shopping and documents comes from
// which section is current and not from a section that lacks a screen.
TEST_F(SectionsTest, onlyRecipesFeedsBrowserAndPlanHaveARecipeScreen)
{
    test::FakeRecipeScreen screen;
    for (const QString& id : {Content::Id::recipes, Content::Id::feeds, Content::Id::browser, Content::Id::calendar,
                              Content::Id::shopping, Content::Id::documents})
        section(id).screen = &screen;
    for (const QString& id : {Content::Id::recipes, Content::Id::calendar}) {
        Content::setCurrent(*Content::section(id));
        EXPECT_EQ(Content::currentRecipeController(), &screen);
    }
    for (const QString& id : {Content::Id::shopping, Content::Id::documents}) {
        Content::setCurrent(*Content::section(id));
        EXPECT_EQ(Content::currentRecipeController(), nullptr);
    }
}

// The two items differ in type and title and share just the id. The hash has to agree with the
// comparison, or the set would hold both of them.
TEST(SourceTest, itemsAreOneItemByTheirIdAlone)
{
    Source::Item entry, action;
    entry.id = action.id = QStringLiteral("recipes.all");
    entry.type = Source::ItemType::entry;
    action.type = Source::ItemType::action;
    action.title = QStringLiteral("other");
    EXPECT_EQ(entry, action);
    EXPECT_EQ(qHash(entry), qHash(action));
    EXPECT_EQ((QSet<Source::Item>{entry, action}).size(), 1);
}

// The entry appears as "All Recipes", its sheet title, and not as "All". The action has no sheet
// title and shows its plain title. A separator stands between the two groups.
TEST(SourceTest, theSectionMenuListsActionsThenEntriesUnderTheirSheetTitles)
{
    Source::Section section;
    Source::Item action, entry;
    action.id = QStringLiteral("new");
    action.type = Source::ItemType::action;
    action.title = QStringLiteral("New");
    entry.id = QStringLiteral("all");
    entry.title = QStringLiteral("All");
    entry.sheetTitle = QStringLiteral("All Recipes");
    section.actions = {action};
    section.entries = {entry};
    // The menu is made without a parent, so the test owns it and has to delete it.
    std::unique_ptr<QMenu> full(section.menu(false, nullptr));
    QStringList titles;
    for (QAction* each : full->actions())
        titles << (each->isSeparator() ? QStringLiteral("|") : each->text());
    EXPECT_EQ(titles, (QStringList{QStringLiteral("New"), QStringLiteral("|"), QStringLiteral("All Recipes")}));
    // With true the menu holds the actions alone, and the separator goes too: one action is left
    // of the three that the full menu has.
    std::unique_ptr<QMenu> actions(section.menu(true, nullptr));
    EXPECT_EQ(actions->actions().size(), 1);
}

TEST_F(SectionsTest, appLinksGoToTheSectionThatShowsThem)
{
    WatchedContent& calendar = section(Content::Id::calendar);
    WatchedContent& shopping = section(Content::Id::shopping);
    WatchedContent& recipes = section(Content::Id::recipes);
    URLHandler::shared().handle(QUrl(QStringLiteral("nimo://calendar")));
    EXPECT_EQ(calendar.madeCurrent, 1);
    URLHandler::shared().handle(QUrl(QStringLiteral("nimo://groceries")));
    EXPECT_EQ(shopping.madeCurrent, 1);
    EXPECT_EQ(&Content::current(), &shopping);
    URLHandler::shared().handle(QUrl(QStringLiteral("nimo://groceries/")));
    URLHandler::shared().handle(QUrl(QStringLiteral("nimo://calendar/EVENT/RECIPE")));
    URLHandler::shared().handle(QUrl(QStringLiteral("nimo://recipe/ABC")));
    URLHandler::shared().handle(QUrl(QStringLiteral("recipe:U291cA==")));
    URLHandler::shared().handle(QUrl(QStringLiteral("nimo://unknown")));
    // Still 1 from the first groceries link: neither the form with the trailing slash nor the
    // unknown host made shopping current again.
    EXPECT_EQ(shopping.madeCurrent, 1);
    EXPECT_EQ(calendar.links, QStringList{QStringLiteral("nimo://calendar/EVENT/RECIPE")});
    // Both link forms reach recipes, the one with the app's scheme and the one with the recipe
    // scheme, in the order in which they were handled.
    EXPECT_EQ(recipes.links, (QStringList{QStringLiteral("nimo://recipe/ABC"), QStringLiteral("recipe:U291cA==")}));
}

class GuardTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        window.resize(400, 300);
        // The screen is a child of the window, which deletes it. Being in that window is also what
        // ties it to the commands run from there.
        screen = new test::FakeRecipeScreen(&window);
        alerts = &test::RecordingAlerts::install();
    }
    void TearDown() override { test::RecordingAlerts::uninstall(); }

    QWidget window;
    test::FakeRecipeScreen* screen;
    test::RecordingAlerts* alerts;
    platform::DispatchDriver driver;
};

// With no edit going on, the command runs inside run() itself, so the count is right without
// running the driver. A widget in a window without a recipe screen behaves the same way.
TEST_F(GuardTest, runsAtOnceWithoutAnEditAndClearsBeforeReturning)
{
    int ran = 0;
    CancelEditingGuard::run(&window, [&ran] { ++ran; });
    EXPECT_EQ(ran, 1);
    EXPECT_FALSE(CancelEditingGuard::isConfirming());
    QWidget elsewhere;
    CancelEditingGuard::run(&elsewhere, [&ran] { ++ran; });
    EXPECT_EQ(ran, 2);
}

// The second command adds 10 instead of 1, so that it would be told apart if it ran. It is dropped
// outright: no second question is asked, and the command is not kept for later.
TEST_F(GuardTest, asksAboutUnsavedChangesOnceAndDropsCommandsMeanwhile)
{
    screen->editing = screen->changes = true;
    int ran = 0;
    CancelEditingGuard::run(&window, [&ran] { ++ran; });
    ASSERT_EQ(alerts->shown.size(), 1u);
    CancelEditingGuard::run(&window, [&ran] { ran += 10; });
    EXPECT_EQ(alerts->shown.size(), 1u);
    alerts->choose(pantry::localized::text(QStringLiteral(".Cancel")));
    EXPECT_EQ(ran, 0);
    // The answer alone does not free the guard; that happens when the main queue next runs. A
    // command that arrives in the same turn as the answer therefore still finds the guard
    // confirming.
    EXPECT_TRUE(CancelEditingGuard::isConfirming());
    driver.runPending();
    EXPECT_FALSE(CancelEditingGuard::isConfirming());

    CancelEditingGuard::run(&window, [&ran] { ++ran; });
    alerts->choose(pantry::localized::DontSave());
    EXPECT_EQ(ran, 1);
    // One cancel after two answers: choosing Cancel left the edit alone, and choosing not to save
    // ended it before the command's effect was counted.
    EXPECT_EQ(screen->cancels, 1);
    driver.runPending();
    EXPECT_FALSE(CancelEditingGuard::isConfirming());
}

TEST_F(GuardTest, aCommandWaitingForTheAnswerIsDroppedWhenItsWidgetGoes)
{
    screen->editing = screen->changes = true;
    auto* from = new QWidget(&window);
    int ran = 0;
    CancelEditingGuard::run(from, [&ran] { ++ran; });
    ASSERT_EQ(alerts->shown.size(), 1u);
    // The widget goes while the question is still open. The answer that follows would otherwise
    // let the command run, so a count of 0 shows that the command is tied to its widget.
    delete from;
    alerts->choose(pantry::localized::DontSave());
    EXPECT_EQ(ran, 0);
    driver.runPending();
    EXPECT_FALSE(CancelEditingGuard::isConfirming());
}

// The guard has to come free even if nobody answers; otherwise it would drop later commands for
// good.
TEST_F(GuardTest, aQuestionThatEndsWithoutAnAnswerFreesTheGuard)
{
    screen->editing = screen->changes = true;
    int ran = 0;
    CancelEditingGuard::run(&window, [&ran] { ++ran; });
    ASSERT_TRUE(CancelEditingGuard::isConfirming());
    // Clearing the list throws the alert away together with its answers. The guard is free
    // straight after, without a run of the driver, unlike after a chosen answer.
    alerts->shown.clear();
    EXPECT_FALSE(CancelEditingGuard::isConfirming());
    CancelEditingGuard::run(&window, [&ran] { ++ran; });
    // The list was emptied above, so this one alert is a new question. The command still waits for
    // its answer.
    EXPECT_EQ(alerts->shown.size(), 1u);
    EXPECT_EQ(ran, 0);
}

TEST(LocalizedTest, everyTextOfTheAppIsInEveryLanguageWithItsPlaceholders)
{
    const platform::Bundle& bundle = platform::Bundle::main();
    // Matches %d and %@, the two kinds of placeholder compared here.
    const QRegularExpression placeholder(QStringLiteral("%[d@]"));
    // The parts of the app add their texts to the one table; none may be lost on the way.
    EXPECT_GE(localized::table().size(), 172);
    for (const localized::Entry& entry : localized::table()) {
        const QString key = QString::fromUtf8(entry.key);
        const QString english = bundle.localizedString(key, QString(), QString(), QStringLiteral("en"));
        // The English text sets the placeholders the other languages must have, in the same order:
        // a text with "%@ %d" would fail against an English "%d %@".
        QStringList expected;
        for (auto match = placeholder.globalMatch(english); match.hasNext();)
            expected << match.next().captured();
        for (const QString& language :
             {QStringLiteral("en"), QStringLiteral("de"), QStringLiteral("fr"), QStringLiteral("it")}) {
            const QString text = bundle.localizedString(key, QString(), QString(), language);
            // A text that cannot be found comes back as its key, so equality with the key means
            // that the language lacks it.
            EXPECT_NE(text, key) << language.toStdString() << " lacks " << entry.key;
            EXPECT_FALSE(text.isEmpty()) << language.toStdString() << " " << entry.key;
            QStringList found;
            for (auto match = placeholder.globalMatch(text); match.hasNext();)
                found << match.next().captured();
            EXPECT_EQ(found, expected) << language.toStdString() << " " << entry.key;
        }
    }
}

// A label can be asked for in the recipe's language, whatever the app's own is. Spanish is not
// among the languages of the table, so the notes label falls back to the app's text. A count of
// zero or less gives an empty string, and an unknown key comes back unchanged.
TEST(LocalizedTest, labelsFollowTheRecipesLanguageAndCountsFillTheirFormat)
{
    EXPECT_EQ(localized::ingredients(QStringLiteral("de")), QStringLiteral("Zutaten"));
    EXPECT_EQ(localized::servings(QStringLiteral("fr")), QStringLiteral("Portions"));
    EXPECT_EQ(localized::instructions(QStringLiteral("it")), QStringLiteral("Preparazione"));
    EXPECT_EQ(localized::notes(QStringLiteral("es")), localized::text(QStringLiteral("recipe.Notes")));
    EXPECT_EQ(localized::otherPeople(0), QString());
    EXPECT_EQ(localized::otherPeople(-3), QString());
    EXPECT_TRUE(localized::otherPeople(1).contains(QLatin1Char('1')));
    EXPECT_TRUE(localized::otherPeople(5).contains(QLatin1Char('5')));
    EXPECT_EQ(localized::text(QStringLiteral("no.such.Key")), QStringLiteral("no.such.Key"));
}

} // namespace
