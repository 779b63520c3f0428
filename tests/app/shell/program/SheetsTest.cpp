// The sheets the program presents over its own window, narrow and wide, on a common desktop's
// screen and on small ones: each lies inside the window (across its whole width when it is
// narrow), every text on it can be read whole and its lists show their rows.
#include "app/Features.h"
#include "app/library/RecipeController.h"
#include "app/library/RecipeListController.h"
#include "app/library/RecipesContent.h"
#include "app/preferences/PreferencesController.h"
#include "app/shell/AppServices.h"
#include "app/shell/Content.h"
#include "app/shell/Program.h"
#include "app/shell/RootViewController.h"
#include "app/shell/URLHandler.h"
#include "app/store/FeedObjects.h"
#include "app/store/RecipeObject.h"
#include "app/store/Store.h"
#include "framework/model/Recipe.h"
#include "framework/model/RecipeJSON.h"
#include "framework/model/Settings.h"
#include "platform/objects/Context.h"
#include "platform/ui/Animator.h"
#include "tests/app/shell/program/ProgramFixture.h"
#include "tests/support/ChildOnScreens.h"
#include "tests/support/MenuEntries.h"
#include "tests/support/TempFolder.h"
#include "tests/support/Wait.h"

#include <QAbstractButton>
#include <QAbstractScrollArea>
#include <QApplication>
#include <QDialog>
#include <QFile>
#include <QLabel>
#include <QMainWindow>
#include <QMenu>
#include <QScreen>
#include <QScrollBar>
#include <QTest>
#include <QTimer>
#include <QUuid>
#include <functional>
#include <gtest/gtest.h>

using namespace nimo;

namespace {

// Pixel widths of the program's window on either side of the compact layout. The sheet check
// compares the requested width with narrow itself, so only a run at exactly 390 also demands that
// a sheet be as wide as its window.
constexpr int narrow = 390;
constexpr int wide = 1100;

// Opens one sheet over the program's window.
using Opener = std::function<void(RootViewController* root, const QString& folder)>;

// Each call stores another recipe under a fresh id, so a test that calls it twice holds two
// recipes titled Soup. A failed save is recorded as a test failure, yet the recipe is still
// returned.
std::shared_ptr<RecipeObject> savedRecipe()
{
    auto recipe = Store::shared().viewContext()->insert<RecipeObject>(QStringLiteral("RecipeObject"));
    recipe->setString(QStringLiteral("id"), QUuid::createUuid().toString(QUuid::WithoutBraces));
    recipe->setString(QStringLiteral("title"), QStringLiteral("Soup"));
    recipe->setString(QStringLiteral("ingredients"), QStringLiteral("1 onion\n2 l water"));
    EXPECT_TRUE(Store::shared().saveViewContext().ok());
    return recipe;
}

void present(RootViewController* root, QWidget* screen)
{
    // ASSERT leaves only this function. After a null screen the caller goes on with nothing
    // presented, and its own check for a shown sheet has to stop it.
    ASSERT_TRUE(screen);
    root->present(screen);
}

// The recipe's own menu, opened with its round button, and the entry chosen there with a click.
void chooseFromRecipeMenu(const QString& entry)
{
    // The recipes must be the current content before a recipe is selected, because the wait below
    // needs the menu button to be visible on screen. The cast is unchecked and relies on
    // Content::recipes() being a RecipesContent.
    Content::setCurrent(Content::recipes());
    auto& recipes = static_cast<RecipesContent&>(Content::recipes());
    RecipeController* screen = recipes.recipe();
    ASSERT_TRUE(screen && recipes.list());
    recipes.list()->select(savedRecipe());
    ASSERT_TRUE(test::waitFor([&] { return screen->menuButton()->isVisible(); }, 5000));
    // The click that opens the menu may not return until the menu closes, so the choice is made by
    // a timer already running at that moment. The timer is local and its handler captures by
    // reference, so neither outlives this call.
    bool chosen = false;
    QTimer watch;
    watch.setInterval(5);
    QObject::connect(&watch, &QTimer::timeout, [&] {
        auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        if (!menu || !menu->isVisible() || chosen)
            return;
        // Set before the click, since choosing an entry can run the event loop again and let the
        // timer fire a second time; the test above then returns at once.
        chosen = true;
        // Entry texts may carry an ampersand marking their shortcut letter, so "&Print" is
        // compared as "Print". The rest must match exactly, including the single-character
        // ellipsis of "Add to Calendar…".
        for (QAction* each : menu->actions())
            if (each->text().remove(u'&') == entry) {
                QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(each).center());
                return;
            }
        // Without the entry the failure is recorded and the menu closed, so that a click still
        // waiting on the open menu can return.
        ADD_FAILURE() << "no entry " << entry.toStdString();
        menu->close();
    });
    watch.start();
    QTest::mouseClick(screen->menuButton(), Qt::LeftButton);
    // This only tells that a menu came up and was handled; a missing entry is reported by the
    // handler itself.
    EXPECT_TRUE(test::waitFor([&] { return chosen; }));
}

// A settings page opened as a link opens it, from another program or an alert's button.
void openLink(const char* page)
{
    URLHandler::shared().handle(QUrl(QStringLiteral("nimo://preferences/") + QString::fromLatin1(page)));
}

// Sync switched on without an account to sync with: the Sync page warns above its rows.
void switchSyncOnWithoutAccount()
{
    // The switch stays on after the sheet closes. Nothing in the table turns it off; the fixture's
    // TearDown does.
    pantry::Settings::shared().setICloudSyncEnabled(true);
    ASSERT_FALSE(Store::shared().hasCloudAccount());
}

// The settings' index, and the entry of one page on it clicked.
void openFromTheSettings(RootViewController* root, const QString& page)
{
    root->settings();
    PrefsViewController* index = nullptr;
    // The settings are looked for among all top-level widgets, as the index may sit in a window
    // other than the program's. Hidden ones are passed over, and if several are visible the last
    // one found is used.
    ASSERT_TRUE(test::waitFor([&] {
        for (QWidget* each : QApplication::topLevelWidgets())
            if (auto* found = each->findChild<PreferencesController::SourceListController*>();
                found && found->isVisible())
                index = found;
        return index != nullptr;
    }));
    // A simulated click needs a window that is really on the screen, and being visible to Qt does
    // not yet mean that.
    EXPECT_TRUE(QTest::qWaitForWindowExposed(index->window()));
    const QModelIndex entry = index->modelIndex({index->entry(page)});
    ASSERT_TRUE(entry.isValid());
    // visualRect gives its rectangle in viewport coordinates, so the click goes to the viewport
    // and not to the list around it.
    QAbstractItemView* list = index->collectionView();
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualRect(entry).center());
}

// One row for each way of bringing up a sheet. An opener must leave one sheet showing, which the
// loop then finds, checks and closes. The rows run in order within one program and share its store
// and settings, so what one row saves or switches on is still there for the next, and for a second
// pass at another size.
const struct SheetCase {
    const char* what;
    Opener open;
} sheets[] = {
    {"the review of opened files",
     [](RootViewController* root, const QString& folder) {
         pantry::Recipe::JSON json;
         json.setId(QStringLiteral("soup"));
         // Long on purpose: at 390 pixels it has to wrap, which puts the check for cut texts to
         // work.
         json.setTitle(QStringLiteral("A soup with a title long enough to need more than one line in a narrow window"));
         json.setIngredients(QStringLiteral("1 onion"));
         QFile file(folder + QStringLiteral("/Soup.nimorecipe"));
         ASSERT_TRUE(file.open(QIODevice::WriteOnly));
         file.write(json.encode().value());
         // Closed before the import so that everything written has reached the file. A second pass
         // in the same folder replaces the file, because opening it write-only empties it first.
         file.close();
         AppServices::shared().importDocuments({QUrl::fromLocalFile(file.fileName())}, root, {});
     }},
    {"a new category", [](RootViewController* root,
                          const QString&) { present(root, AppServices::shared().makeCategoryEditor(nullptr, {})); }},
    {"a feed's editor",
     [](RootViewController* root, const QString&) {
         auto feed = Store::shared().viewContext()->insert<FeedObject>(QStringLiteral("FeedObject"));
         feed->setString(QStringLiteral("id"), QStringLiteral("https://www.example.com/feed.xml"));
         feed->setString(QStringLiteral("title"), QStringLiteral("Soups of the week"));
         ASSERT_TRUE(Store::shared().saveViewContext().ok());
         present(root, AppServices::shared().makeFeedEditor(feed));
     }},
    {"adding a feed",
     [](RootViewController* root, const QString&) { present(root, AppServices::shared().makeAddFeed()); }},
    {"the scanner", [](RootViewController* root, const QString&) { root->scanRecipe(); }},
    {"the settings", [](RootViewController* root, const QString&) { root->settings(); }},
    {"the settings' General page, by its link", [](RootViewController*, const QString&) { openLink("general"); }},
    {"the settings' Groceries page, by its link", [](RootViewController*, const QString&) { openLink("groceries"); }},
    {"the settings' Plan page, by its link", [](RootViewController*, const QString&) { openLink("plan"); }},
    {"the settings' calendars, by their link", [](RootViewController*, const QString&) { openLink("calendars"); }},
    {"the settings' Help, by its link", [](RootViewController*, const QString&) { openLink("help"); }},
    {"the settings' Sync page with its warning, by its link",
     [](RootViewController*, const QString&) {
         switchSyncOnWithoutAccount();
         openLink("sync");
     }},
    {"the settings' Sync page with its warning, as the program opens it by itself",
     [](RootViewController*, const QString&) {
         switchSyncOnWithoutAccount();
         presentPreferences(QStringLiteral("sync"));
     }},
    {"the settings' Sync page with its warning, chosen on the settings",
     [](RootViewController* root, const QString&) {
         switchSyncOnWithoutAccount();
         // The index looks its entries up by this name, while the link to the same page says just
         // "sync".
         openFromTheSettings(root, QStringLiteral("SyncPrefsViewController"));
     }},
    {"printing a recipe",
     [](RootViewController* root, const QString&) {
         AppServices::shared().printRecipe(std::make_shared<pantry::Recipe>(savedRecipe(), false), root);
     }},
    {"planning a recipe",
     [](RootViewController*, const QString&) { chooseFromRecipeMenu(QStringLiteral("Add to Calendar…")); }},
    {"adding to the groceries",
     [](RootViewController*, const QString&) {
         AppServices::shared().addToGroceries(QStringLiteral("1 onion\n2 l water"), std::nullopt);
     }},
};

class SheetsFixture : public test::ProgramFixture {
protected:
    void TearDown() override
    {
        // Undoes switchSyncOnWithoutAccount before the base class tears down. GoogleTest calls
        // TearDown even when SetUp skipped the test, so this also runs where the base SetUp never
        // did.
        pantry::Settings::shared().setICloudSyncEnabled(false);
        test::ProgramFixture::TearDown();
    }

    // Opens each sheet over the window at that size, checks it and closes it.
    void expectEverySheetShowsItsContent(QSize size);

    test::TempFolder files;
};

// The visible texts of the sheet that do not fit their widgets, or reach past the sheet's edge.
QStringList cutTexts(QWidget* sheet)
{
    QStringList cut;
    // Positions are mapped to the sheet, however deeply the widget is nested. Only the left and
    // right edges count: on a sheet 390 wide, a label at 300 with a width of 100 ends at 400 and
    // is reported.
    const auto outside = [sheet](QWidget* widget) {
        const int left = widget->mapTo(sheet, QPoint()).x();
        return left < 0 || left + widget->width() > sheet->width();
    };
    for (QLabel* label : sheet->findChildren<QLabel*>()) {
        const QString text = label->text();
        // Rich text is left out because measuring it would count its tags as visible characters.
        if (!label->isVisibleTo(sheet) || text.isEmpty() || label->textFormat() == Qt::RichText)
            continue;
        // A wrapping label breaks into lines, so the length of its text says nothing; it must
        // still lie between the sheet's edges. For the others the text is measured against the
        // room inside the label's frame and margins.
        const bool fits =
            label->wordWrap() || label->fontMetrics().horizontalAdvance(text) <= label->contentsRect().width();
        if (!fits || outside(label))
            cut << text;
    }
    // Buttons are judged by their size hint, which counts the icon and padding beside the text.
    // Buttons without text are skipped.
    for (QAbstractButton* button : sheet->findChildren<QAbstractButton*>())
        if (button->isVisibleTo(sheet) && !button->text().isEmpty() &&
            (button->sizeHint().width() > button->width() || outside(button)))
            cut << button->text();
    return cut;
}

// The lists and texts of the sheet that show less of their content than a sheet must: all of
// it, or at least a few rows' worth of a long one.
QStringList hiddenContent(QWidget* sheet)
{
    constexpr int leastShown = 200;
    QStringList hidden;
    for (QAbstractScrollArea* area : sheet->findChildren<QAbstractScrollArea*>()) {
        if (!area->isVisibleTo(sheet))
            continue;
        const int shown = area->viewport()->height();
        const QScrollBar* bar = area->verticalScrollBar();
        // The scroll range is what lies beyond the viewport, so the two add up to the whole
        // content. A viewport of 150 with a range of 300 has 450 of content, and 150 is less than
        // the 200 required, so it is reported; one of 80 with no range shows all it has and
        // passes. This holds for bars that count in pixels, not in rows.
        const int content = shown + bar->maximum() - bar->minimum();
        if (shown < std::min(content, leastShown))
            hidden
                << QStringLiteral("%1 shows %2 of %3 px").arg(area->metaObject()->className()).arg(shown).arg(content);
    }
    return hidden;
}

void SheetsFixture::expectEverySheetShowsItsContent(QSize size)
{
    for (const SheetCase& c : sheets) {
        SCOPED_TRACE(c.what);
        QMainWindow* window = program->window();
        window->resize(size);
        // Lets the window take its new size before a sheet is laid out over it.
        QApplication::processEvents();
        RootViewController* root = program->root();
        // Each round starts with no sheet open. A sheet left over from the row before ends the
        // whole run here, since it would otherwise be mistaken for the new one.
        ASSERT_FALSE(root->isPresenting());
        c.open(root, files.path());
        QWidget* sheet = shownSheet();
        ASSERT_TRUE(sheet);
        // What the sheet shows once its content has come in (the plan's days come a turn later).
        for (int turn = 0; turn < 5; ++turn)
            QApplication::processEvents();
        // Read after the sheet has opened. Both rectangles are in screen coordinates because the
        // sheet is a window of its own, and the desktop's title bar and borders are not counted.
        const QRect frame = window->geometry();
        EXPECT_TRUE(frame.contains(sheet->geometry()))
            << "the window at " << frame.x() << "," << frame.y() << " " << frame.width() << "x" << frame.height()
            << ", the sheet at " << sheet->x() << "," << sheet->y() << " " << sheet->width() << "x" << sheet->height();
        // Checked apart from the window, which may itself reach past the screen's usable area.
        EXPECT_TRUE(window->screen()->availableGeometry().contains(sheet->geometry()));
        if (size.width() == narrow) {
            EXPECT_EQ(sheet->width(), frame.width()) << "a narrow window's sheet covers its width";
        }
        const QStringList cut = cutTexts(sheet);
        EXPECT_TRUE(cut.isEmpty()) << cut.join(QStringLiteral(" | ")).toStdString();
        const QStringList hidden = hiddenContent(sheet);
        EXPECT_TRUE(hidden.isEmpty()) << hidden.join(QStringLiteral(" | ")).toStdString();
        sheet->close();
        // Closing may take some turns of the loop. The result is not looked at here, as the next
        // round asserts that nothing is presented.
        test::waitFor([&] { return !root->isPresenting(); });
    }
    // Looked at once after all rows, so a failure here does not name the sheet that raised the
    // alert.
    EXPECT_TRUE(alerts->shown.empty());
}

class SheetsTest : public SheetsFixture, public ::testing::WithParamInterface<int> { };

TEST_P(SheetsTest, everySheetLiesInsideTheWindowWithItsTextsWholeAndItsRowsShown)
{
    expectEverySheetShowsItsContent(QSize(GetParam(), 700));
}

INSTANTIATE_TEST_SUITE_P(Widths, SheetsTest, ::testing::Values(narrow, wide));

// Tells a child program from the normal run. When it is set, the SheetsOnAScreen tests run and the
// test that starts children skips; when it is empty, the reverse.
constexpr char screenVariable[] = "NIMO_SHEETS_ON_SCREEN";

class SheetsOnAScreen : public SheetsFixture {
protected:
    void SetUp() override
    {
        // Skipping before the base SetUp means that the normal run does not set up the program for
        // a test whose body will not run.
        if (qEnvironmentVariableIsEmpty(screenVariable))
            GTEST_SKIP() << "runs in the child programs of Sheets.showTheirContentOnSmallAndCommonScreens";
        SheetsFixture::SetUp();
    }
};

// The window as the program opens it on the screen, then narrowed to the compact layout.
TEST_F(SheetsOnAScreen, everySheetShowsItsContentOnTheScreen)
{
    // Read before the first pass, which resizes the window. The second pass keeps this height and
    // changes only the width.
    const QSize opened = program->window()->size();
    for (const QSize size : {opened, QSize(narrow, opened.height())}) {
        SCOPED_TRACE(size.width());
        expectEverySheetShowsItsContent(size);
    }
}

TEST(Sheets, showTheirContentOnSmallAndCommonScreens)
{
    if (!qEnvironmentVariableIsEmpty(screenVariable))
        GTEST_SKIP() << "the child program's own run";
    for (const QRect screen : {QRect(0, 0, 1024, 600), QRect(0, 0, 1366, 768)}) {
        SCOPED_TRACE(screen.width());
        // The filter names the test class as text, so renaming the class means changing it here
        // too; otherwise the child would find no test to run.
        test::runOnScreens({{QStringLiteral("Screen"), screen}}, 1.0, QStringLiteral("SheetsOnAScreen.*"),
                           screenVariable, QStringLiteral("1"));
    }
}

TEST_F(SheetsFixture, aSheetFollowsItsWindowAcrossTheCompactWidthAndBack)
{
    QMainWindow* window = program->window();
    window->resize(wide, 700);
    QApplication::processEvents();
    RootViewController* root = program->root();
    present(root, AppServices::shared().makeCategoryEditor(nullptr, {}));
    QWidget* sheet = shownSheet();
    ASSERT_TRUE(sheet);
    const QRect first = sheet->geometry();
    // The sheet must start out narrower than the window, or its later width of 390 and its return
    // to the first size would prove little.
    ASSERT_LT(first.width(), wide);

    // The sheet stays open through both changes of width, so it has to follow the window by itself
    // instead of being laid out anew on opening.
    window->resize(narrow, 700);
    QApplication::processEvents();
    EXPECT_TRUE(window->geometry().contains(sheet->geometry()));
    EXPECT_EQ(sheet->width(), narrow);
    const QStringList cut = cutTexts(sheet);
    EXPECT_TRUE(cut.isEmpty()) << cut.join(QStringLiteral(" | ")).toStdString();

    window->resize(wide, 700);
    QApplication::processEvents();
    // Compares position as well as size. The test does not move the window in between, so the same
    // rectangle is expected to the pixel.
    EXPECT_EQ(sheet->geometry(), first) << "back at its own size, centred";
}

} // namespace

namespace {

// The recipe's menu, opened with the round button at the window's right edge, opens inside the
// window, wide and narrow: where the desktop does not tell the program where its window lies
// (Wayland), a menu that leaves the window runs past the screen when the window is at its edge.
TEST_F(SheetsFixture, theRecipesMenuOpensInsideTheWindow)
{
    QMainWindow* window = program->window();
    for (const int width : {wide, narrow}) {
        SCOPED_TRACE(width);
        // Placed away from the screen's left edge, so that a menu could run past the window on
        // that side too and be caught by the first check below.
        window->setGeometry(QRect(300, 100, width, 700));
        QApplication::processEvents();
        Content::setCurrent(Content::recipes());
        auto& recipes = static_cast<RecipesContent&>(Content::recipes());
        recipes.list()->select(savedRecipe());
        RecipeController* screen = recipes.recipe();
        ASSERT_TRUE(test::waitFor([&] { return screen->menuButton()->isVisible(); }, 5000));
        QRect shown;
        ASSERT_TRUE(test::withMenu([&] { QTest::mouseClick(screen->menuButton(), Qt::LeftButton); },
                                   [&](QMenu* menu) {
                                       // Copied while the menu is open, because the checks come
                                       // after it has closed and may no longer exist.
                                       shown = menu->geometry();
                                       menu->close();
                                   }));
        // Only the sides are compared. In Qt right() is the last pixel inside, so a window at 300
        // with a width of 1100 ends at 1399, and a menu may reach that pixel but not 1400.
        const QRect frame = window->geometry();
        EXPECT_GE(shown.left(), frame.left());
        EXPECT_LE(shown.right(), frame.right()) << "the menu reaches " << shown.right() << ", the window "
                                                << frame.right();
    }
}

} // namespace
