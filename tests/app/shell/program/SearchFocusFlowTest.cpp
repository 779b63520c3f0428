// Where the keyboard goes with the lists' searches and the browser's address: a tab of the narrow
// window shows its section without starting a search or an address; Escape closes an open
// search and empties it; choosing another entry of the sidebar ends the search, and the next
// one starts in the default fields; an entry chosen from the list's "…" leaves the search closed.
#include "app/browser/AddFeedViewController.h"
#include "app/browser/BrowserContent.h"
#include "app/browser/BrowserSearchBar.h"
#include "app/browser/BrowserViewController.h"
#include "app/shell/CompactViewController.h"
#include "app/shell/SheetBar.h"
#include "app/shell/Source.h"
#include "framework/ui/Button.h"
#include "tests/app/shell/program/EmptyLibrary.h"
#include "tests/app/shell/program/WholeProgram.h"
#include "tests/support/LocalHttpServer.h"

#include <QAbstractButton>
#include <QLineEdit>
#include <QPushButton>

using namespace nimo;

namespace {

// Each test starts the whole program on an emptied library, drives it with pointer and key events,
// and then judges a search by two signs: whether its scope pills can be seen, and whether a text
// field has the keyboard. The tests go through the same steps for the recipe and the feed list by
// way of Search, so what holds for one list is checked for the other without a second copy of the
// code.
class SearchFocusFlow : public test::WholeProgram {
protected:
    void SetUp() override
    {
        WholeProgram::SetUp();
        // The tests compare the whole list of titles, so a recipe left over from elsewhere would
        // make shownTitles() differ from the lists they expect.
        test::emptyLibrary();
    }

    // The search of a section's list: its field and its scope pills.
    struct Search {
        // Also the key by which a test picks its way to the list, compared as text with "Recipes"
        // or "Feeds", besides naming the list in failure messages.
        const char* section;
        // Looked up at each call and not kept as a pointer, so a Search can be made before its
        // list exists. The call goes straight through the list, which must be there by then.
        std::function<QLineEdit*()> field;
        std::function<QList<QAbstractButton*>()> scopes;
    };

    // The order counts: tests take the recipes' search with first() and the feeds' with last().
    static QList<Search> searches()
    {
        return {
            {"Recipes", [] { return recipes().list()->searchField(); }, [] { return recipes().list()->scopeButtons(); }},
            {"Feeds", [] { return feedList()->searchField(); }, [] { return feedList()->scopeButtons(); }},
        };
    }

    // A search counts as open when its first pill can be seen. isVisible() is also false when a
    // parent is hidden, so the search of a section that is not on screen counts as closed, as does
    // one without pills.
    static bool scopesShown(const Search& search)
    {
        const QList<QAbstractButton*> buttons = search.scopes();
        return !buttons.isEmpty() && buttons.first()->isVisible();
    }

    // Null while the browser section has made no view yet; callers take that as no address being
    // edited.
    static BrowserSearchBar* addressBar()
    {
        auto& browser = static_cast<BrowserContent&>(Content::browser());
        return browser.browser() ? browser.browser()->findChild<BrowserSearchBar*>() : nullptr;
    }

    // The text field that has the keyboard, none when the keyboard is elsewhere.
    static QLineEdit* typingIn() { return qobject_cast<QLineEdit*>(QApplication::focusWidget()); }

    // Sorted, so that the comparisons do not depend on the order of the list: expected titles are
    // written in ascending order. A recipe without a title counts as an empty string.
    static QStringList shownTitles()
    {
        QStringList titles;
        for (const auto& recipe : recipes().list()->objects())
            titles << recipe->title().value_or(QString());
        titles.sort();
        return titles;
    }
};

// Puts the keyboard on something other than a text field in the current section, clicks another
// tab, and checks that no text field has taken the keyboard, in the narrow window as first shown
// and again after it was wide.
TEST_F(SearchFocusFlow, aTabShowsItsSectionWithoutStartingASearchOrAnAddress)
{
    subscribedFeed(QStringLiteral("Lentil Larder"));
    resize(narrow, 800);
    for (const char* when : {"after the start", "after the window was wide"}) {
        SCOPED_TRACE(when);
        if (std::string_view(when) != "after the start") {
            resize(wide, 800);
            resize(narrow, 800);
            // Qt reports a focus widget only while one of the program's windows is active, so the
            // second round must not begin before the window is active again.
            window->activateWindow();
            ASSERT_TRUE(QTest::qWaitForWindowActive(window));
        }
        // Asked for after the resizing, in each round, since a layout kept from before the window
        // was wide need not be the one now shown.
        RootViewControllerCompactViewController* layout = root()->compactController();
        ASSERT_TRUE(layout);
        const QList<Content*> sections = Source::contents();
        const QList<SheetBarButton*> tabs = layout->sheetBar()->findChildren<SheetBarButton*>();
        // Tabs and sections are paired by their index below, so a differing count would make the
        // lookups wrong or out of range.
        ASSERT_EQ(tabs.size(), sections.size());
        // Every tab from every other one, the Browser's among them, and the lists' twice.
        for (int i : {1, 2, 0, 3, 1, 4, 0, 2, 1}) {
            // The current tab raises the sheet.
            if (i == layout->selectedIndex())
                continue;
            SCOPED_TRACE(tabs[i]->item().title.toStdString());
            // The user was working in the section before: its list or page has the keyboard.
            for (QWidget* each : layout->selectedViewController()->findChildren<QWidget*>())
                if (each->isVisible() && (each->focusPolicy() & Qt::ClickFocus) && !qobject_cast<QLineEdit*>(each)) {
                    each->setFocus(Qt::MouseFocusReason);
                    // setFocus() may have no effect, for instance on a disabled widget, so the
                    // search goes on until a widget really holds the keyboard.
                    if (each->hasFocus())
                        break;
                }
            if (!QApplication::focusWidget())
                layout->selectedViewController()->setFocus(Qt::MouseFocusReason);
            ASSERT_TRUE(QApplication::focusWidget()) << "nothing of the page takes the keyboard";
            clickAt(tabs[i]->mapTo(window, tabs[i]->rect().center()));
            // Sections are compared by address: the current one must be the very object that
            // Source lists at the tab's index.
            ASSERT_TRUE(test::waitFor([&] { return &Content::current() == sections[i]; }));
            // The streamed text is evaluated only when the check fails, that is, when typingIn()
            // is not null, so following the pointer here is sound.
            EXPECT_FALSE(typingIn()) << "the keyboard went to " << typingIn()->objectName().toStdString() << " "
                                     << typingIn()->metaObject()->className();
            // Both lists are checked after every tap, not just the one shown, and the address bar
            // after them.
            for (const Search& each : searches())
                EXPECT_FALSE(scopesShown(each)) << "the search of " << each.section << " opened";
            if (BrowserSearchBar* bar = addressBar()) {
                EXPECT_FALSE(bar->isActive()) << "the address is being edited";
            }
        }
    }
}

TEST_F(SearchFocusFlow, escapeClosesAnOpenSearchAndEmptiesIt)
{
    libraryRecipe(QStringLiteral("Leek soup"));
    libraryRecipe(QStringLiteral("Saffron rice"));
    const auto feed = subscribedFeed(QStringLiteral("Lentil Larder"));
    feedRecipe(feed, QStringLiteral("Saffron buns"));
    for (int width : {wide, narrow}) {
        SCOPED_TRACE(width == wide ? "wide" : "narrow");
        resize(width, 800);
        for (const Search& each : searches()) {
            SCOPED_TRACE(each.section);
            if (std::string_view(each.section) == "Feeds")
                chooseFeed(QStringLiteral("Lentil Larder"));
            else
                showList();
            // Fetched once the list has been brought up, as the field function needs the list to
            // exist.
            QLineEdit* field = each.field();
            // The second round types nothing, as keyClicks() with an empty string sends no keys:
            // Escape then meets a search that is open but empty and must close it as well.
            for (const QString& typed : {QStringLiteral("saffron"), QString()}) {
                SCOPED_TRACE(typed.isEmpty() ? "nothing typed" : "a word typed");
                QTest::mouseClick(field, Qt::LeftButton);
                ASSERT_TRUE(test::waitFor([&] { return scopesShown(each); })) << "the search did not open";
                QTest::keyClicks(field, typed);
                const bool library = std::string_view(each.section) == "Recipes";
                if (library && !typed.isEmpty()) {
                    // Waits until the search has really narrowed the list, from two recipes to
                    // "Saffron rice" alone. Otherwise the full list seen after Escape could be one
                    // that was never searched.
                    ASSERT_TRUE(test::waitFor([] { return shownTitles() == QStringList{"Saffron rice"}; }));
                }
                key(Qt::Key_Escape);
                EXPECT_TRUE(test::waitFor([&] { return !scopesShown(each); })) << "Escape left the search open";
                // Read at once after the pills have gone, without another wait: text and keyboard
                // must have been given up by the time the search shows as closed.
                EXPECT_EQ(field->text(), QString());
                EXPECT_FALSE(field->hasFocus()) << "the field keeps the keyboard";
                EXPECT_EQ(field->placeholderText(), QStringLiteral("Search"));
                if (library) {
                    EXPECT_TRUE(test::waitFor([] {
                        return shownTitles() == QStringList{"Leek soup", "Saffron rice"};
                    })) << "the list stays searched";
                }
            }
        }
    }
}

TEST_F(SearchFocusFlow, anotherSidebarEntryEndsTheSearchAndTheNextStartsInTheDefaultFields)
{
    libraryRecipe(QStringLiteral("Leek soup"));
    libraryRecipe(QStringLiteral("Saffron rice"));
    const Search search = searches().first();
    for (int width : {wide, narrow}) {
        SCOPED_TRACE(width == wide ? "wide" : "narrow");
        resize(width, 800);
        showList();
        QLineEdit* field = search.field();
        QTest::mouseClick(field, Qt::LeftButton);
        ASSERT_TRUE(test::waitFor([&] { return scopesShown(search); }));
        QTest::keyClicks(field, QStringLiteral("saffron"));
        QAbstractButton* notes = nullptr;
        // The pill is found by its text, trimmed because a button's text may carry spaces around
        // it.
        for (QAbstractButton* each : search.scopes())
            if (each->text().trimmed() == QStringLiteral("Notes"))
                notes = each;
        ASSERT_TRUE(notes);
        // Moves the search off its default fields, so that the check at the end can tell a reset
        // from a choice that was kept.
        QTest::mouseClick(notes, Qt::LeftButton);
        ASSERT_TRUE(notes->isChecked());

        // Each entry must differ from the one shown before it, because the wait below is for the
        // list's title to change. Favorites ends the open search; All then checks that it stays
        // ended.
        for (const QString& entry : {QStringLiteral("Favorites"), QStringLiteral("All")}) {
            SCOPED_TRACE(entry.toStdString());
            const QString before = recipes().list()->windowTitle();
            ItemList* rows = sidebarRows();
            QTest::mouseClick(rows->view()->viewport(), Qt::LeftButton, {}, rowCentre(rows, entry));
            settle();
            // Only the narrow layout has a sheet; it must be fully lowered, at translation 0,
            // before the list is judged.
            if (SheetBar* bar = root()->compactController() ? root()->compactController()->sheetBar() : nullptr) {
                ASSERT_TRUE(test::waitFor([&] { return bar->translation() == 0; }));
            }
            ASSERT_TRUE(test::waitFor([&] { return recipes().list()->windowTitle() != before; }));
            EXPECT_EQ(field->text(), QString());
            EXPECT_FALSE(scopesShown(search)) << "the search stays open without its text";
            EXPECT_EQ(field->placeholderText(), QStringLiteral("Search"));
        }
        // The last entry chosen was All, so both recipes must be back; with "saffron" still
        // applied, only "Saffron rice" would show.
        EXPECT_TRUE(test::waitFor([] { return shownTitles() == QStringList{"Leek soup", "Saffron rice"}; }));

        QTest::mouseClick(field, Qt::LeftButton);
        ASSERT_TRUE(test::waitFor([&] { return scopesShown(search); }));
        // Asks the same button object as before, so the pills have to outlive the closing of the
        // search.
        EXPECT_FALSE(notes->isChecked()) << "the next search keeps the last one's fields";
        // Closes this search again, so that the next width starts without one open.
        key(Qt::Key_Escape);
    }
}

// The wide window's "…" shows a menu of the entries, the narrow one's raises the sheet with them:
// an entry chosen there shows its recipes, and the keyboard stays out of the search.
TEST_F(SearchFocusFlow, anEntryChosenFromTheListsMoreButtonLeavesTheSearchClosed)
{
    libraryRecipe(QStringLiteral("Leek soup"));
    libraryCategory(QStringLiteral("Broths and stocks"));
    const Search search = searches().first();
    for (int width : {wide, narrow}) {
        SCOPED_TRACE(width == wide ? "wide" : "narrow");
        resize(width, 800);
        showList();
        // No entry follows itself, not even from the end of one width to the start of the next,
        // since each step waits for the title to change.
        for (const QString& entry : {QStringLiteral("Favorites"), QStringLiteral("Broths and stocks"), QStringLiteral("All")}) {
            SCOPED_TRACE(entry.toStdString());
            const QString before = recipes().list()->windowTitle();
            pantry::Button* more = recipes().list()->moreButton();
            if (width == wide) {
                ASSERT_TRUE(choose([&] { QTest::mouseClick(more, Qt::LeftButton); }, entry));
            } else {
                QTest::mouseClick(more, Qt::LeftButton);
                SheetBar* bar = root()->compactController()->sheetBar();
                // The row is clicked only once the sheet is fully raised, and the list is judged
                // only once it is back at 0.
                ASSERT_TRUE(test::waitFor([&] { return bar->translation() == bar->maxAllowedTranslation(); }));
                ItemList* rows = bar->contentController()->list();
                QTest::mouseClick(rows->view()->viewport(), Qt::LeftButton, {}, rowCentre(rows, entry));
                ASSERT_TRUE(test::waitFor([&] { return bar->translation() == 0; }));
            }
            ASSERT_TRUE(test::waitFor([&] { return recipes().list()->windowTitle() != before; }));
            // Lets pending work finish first, so that a late move of the keyboard into the search
            // is seen by the checks below.
            settle();
            EXPECT_FALSE(typingIn()) << "the keyboard went to the search";
            EXPECT_FALSE(scopesShown(search)) << "the search opened";
        }
    }
}

// Add Feed… from the feed list's "…" while the list holds no recipes, the wide window's menu or
// the narrow one's sheet: once the screen to add a feed closes, by Cancel or by Add, the list
// is back with its search closed and the keyboard out of it.
TEST_F(SearchFocusFlow, addingAFeedFromTheFeedListsMoreButtonLeavesItsSearchClosed)
{
    test::LocalHttpServer server;
    // One feed for each width, "wide kitchen" and "narrow kitchen", so the second width adds a
    // feed that is not yet subscribed. The channels hold no items, which keeps the feed list
    // without recipes after an Add.
    for (const char* name : {"wide", "narrow"})
        server.route(QByteArray("/") + name + ".xml", 200, "application/rss+xml",
                     QByteArray("<?xml version=\"1.0\"?><rss version=\"2.0\"><channel><title>") + name +
                         " kitchen</title><link>" + server.url("/") + "</link></channel></rss>");
    const Search search = searches().last();
    for (int width : {wide, narrow}) {
        const char* name = width == wide ? "wide" : "narrow";
        SCOPED_TRACE(name);
        resize(width, 800);
        ItemList* entries = sidebarRows();
        QTest::mouseClick(entries->view()->viewport(), Qt::LeftButton, {}, rowCentre(entries, QStringLiteral("Feeds")));
        settle();
        if (SheetBar* bar = root()->compactController() ? root()->compactController()->sheetBar() : nullptr) {
            ASSERT_TRUE(test::waitFor([&] { return bar->translation() == 0; }));
        }
        // The feed list may not exist until its section is shown, hence the null check before its
        // visibility.
        ASSERT_TRUE(test::waitFor([&] { return feedList() && feedList()->isVisible(); }));
        // Cancel comes first, so that it runs before this width's feed has been added.
        for (const bool add : {false, true}) {
            SCOPED_TRACE(add ? "Add" : "Cancel");
            QToolButton* more = feedList()->moreButton();
            if (width == wide) {
                ASSERT_TRUE(choose([&] { QTest::mouseClick(more, Qt::LeftButton); }, QStringLiteral("Add Feed…")));
            } else {
                QTest::mouseClick(more, Qt::LeftButton);
                SheetBar* bar = root()->compactController()->sheetBar();
                ASSERT_TRUE(test::waitFor([&] { return bar->translation() == bar->maxAllowedTranslation(); }));
                ItemList* rows = bar->contentController()->list();
                QTest::mouseClick(rows->view()->viewport(), Qt::LeftButton, {},
                                  rowCentre(rows, QStringLiteral("Add Feed…")));
            }
            auto* sheet = shownWidget<AddFeedViewController>();
            ASSERT_TRUE(sheet) << "no screen to add a feed came";
            // Closing may delete the screen. The QPointer then turns null, where the plain pointer
            // would dangle, and the wait below takes either a deleted or a hidden screen as
            // closed.
            QPointer<AddFeedViewController> open(sheet);
            if (add) {
                QTest::keyClicks(sheet->textField(), QString::fromLatin1(server.url(QByteArray("/") + name + ".xml")));
                QTest::keyClick(sheet->textField(), Qt::Key_Return);
                // The button becomes enabled once the address has led to a feed, which takes a
                // request to the local server, so the wait is given up to 30 seconds.
                ASSERT_TRUE(test::waitFor([&] { return sheet->addButton()->isEnabled(); }, 30000)) << "no feed found";
                QTest::mouseClick(sheet->addButton(), Qt::LeftButton);
            } else {
                QAbstractButton* cancel = nullptr;
                for (QAbstractButton* each : sheet->findChildren<QAbstractButton*>())
                    if (each->isVisible() && each->text() == QStringLiteral("Cancel"))
                        cancel = each;
                ASSERT_TRUE(cancel);
                QTest::mouseClick(cancel, Qt::LeftButton);
            }
            ASSERT_TRUE(test::waitFor([&] { return !open || !open->isVisible(); })) << "the screen stays";
            settle();
            // The desktop gives the keyboard back to the window under a screen that closed.
            window->activateWindow();
            // Without an active window there is no focus widget, and the check that nobody is
            // typing would pass without having tested anything.
            ASSERT_TRUE(test::waitFor([&] { return QApplication::activeWindow() == window; }));
            settle();
            EXPECT_FALSE(typingIn()) << "the keyboard went to " << typingIn()->objectName().toStdString() << " "
                                     << typingIn()->metaObject()->className();
            EXPECT_FALSE(scopesShown(search)) << "the search opened";
        }
    }
}

} // namespace
