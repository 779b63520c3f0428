// Switching between light and dark while the program shows a recipe: every text and symbol in
// the window is drawn in the new appearance's colours, readable against what lies behind it.
#include "app/library/RecipeListController.h"
#include "app/library/RecipesContent.h"
#include "app/shell/RegularViewController.h"
#include "app/shell/SourceViewController.h"
#include "app/store/RecipeObject.h"
#include "app/store/Store.h"
#include "framework/model/DateTime.h"
#include "framework/model/Recipe.h"
#include "framework/model/Settings.h"
#include "framework/services/Planning.h"
#include "framework/ui/Color.h"
#include "platform/calendar/EventStore.h"
#include "platform/objects/Context.h"
#include "platform/ui/SplitView.h"
#include "platform/ui/SnapshotListView.h"
#include "tests/app/shell/program/EmptyLibrary.h"
#include "tests/app/shell/program/ProgramFixture.h"
#include "tests/support/DrawnItems.h"
#include "tests/support/TempFolder.h"
#include "tests/support/Wait.h"

#include <QToolButton>

using namespace nimo;

namespace {

constexpr int light = 2, dark = 1, automatic = 0;

class AppearanceFlow : public test::ProgramFixture {
protected:
    void SetUp() override
    {
        pantry::Planning::replaceShared(std::make_unique<pantry::Planning>(
            platform::EventStore::make(calendars.file(QStringLiteral("Calendars")))));
        pantry::Settings::shared().setAppAppearance(light);
        ProgramFixture::SetUp();
        test::emptyLibrary();
        recipe = Store::shared().viewContext()->insert<RecipeObject>(QStringLiteral("RecipeObject"));
        Store::shared().viewContext()->assign(recipe, Store::shared().activePersistentStore());
        const std::pair<const char*, const char*> fields[] = {
            {"id", "barley-soup"},
            {"title", "Barley soup"},
            {"link", "https://www.example.com/barley-soup"},
            {"yield", "4"},
            {"prepTime", "10 min"},
            {"cookTime", "50 min"},
            {"totalTime", "1 h"},
            {"ingredients", "200 g barley\n2 leeks\n1 l stock"},
            {"instructions", "Soak the barley.\nSimmer it with the leeks."},
        };
        for (const auto& [key, value] : fields)
            recipe->setString(QString::fromLatin1(key), QString::fromUtf8(value));
        ASSERT_TRUE(Store::shared().saveViewContext().ok());
        ASSERT_TRUE(test::waitFor([] { return pantry::Planning::shared().granted(); }));
        pantry::Planning::shared().create(*recipe,
                                          pantry::Date::day(QDateTime::currentDateTime()).addDays(1).addSecs(3600 * 19));
        ASSERT_TRUE(test::waitFor([] { return !pantry::Planning::shared().events().isEmpty(); }));
        showRecipe();
    }

    void TearDown() override
    {
        pantry::Settings::shared().setAppAppearance(automatic);
        Store::shared().viewContext()->delete_(recipe);
        EXPECT_TRUE(Store::shared().saveViewContext().ok());
        ProgramFixture::TearDown();
        pantry::Planning::replaceShared(nullptr);
    }

    // Clicks the recipe's row, as the user opens it.
    void showRecipe()
    {
        auto* content = dynamic_cast<RecipesContent*>(&Content::recipes());
        ASSERT_TRUE(content);
        Content::setCurrent(*content);
        content->setSelectedItem(*content->item(QStringLiteral("recipes.all")));
        RecipeListController* list = content->list();
        QString uri;
        ASSERT_TRUE(test::waitFor([&] {
            for (const QString& each : list->rows()->snapshot().itemIdentifiers())
                if (list->object(each) && list->object(each)->title() == QStringLiteral("Barley soup"))
                    uri = each;
            return !uri.isEmpty();
        }));
        auto* view = list->rows()->collectionView();
        view->scrollTo(list->rows()->modelIndex(uri));
        click(view->viewport(), view->visualRect(list->rows()->modelIndex(uri)).center());
        ASSERT_TRUE(test::waitFor([&] {
            return content->recipe()->recipe() && content->recipe()->recipe()->title() == QStringLiteral("Barley soup");
        }));
    }

    // The wide window's sidebar, which choosing the section closed, opened with its button.
    void showSidebar()
    {
        RegularViewController* regular = program->root()->regularController();
        ASSERT_TRUE(regular);
        if (!regular->splitView()->isSidebarVisible())
            QTest::mouseClick(sidebarButton(), Qt::LeftButton);
        ASSERT_TRUE(test::waitFor([&] { return regular->splitView()->isSidebarVisible(); }));
    }

    // The texts and symbols of the window that cannot be told from what lies behind them.
    QStringList unreadable() const
    {
        QApplication::processEvents();
        QWidget* window = program->window();
        const QImage shown = window->grab().toImage();
        QStringList faults;
        for (const test::DrawnItem& item : test::drawnItems(window)) {
            const QColor behind = test::colourBehind(shown, item);
            const double contrast = test::contrastOf(item, behind);
            if (contrast >= test::readableContrast)
                continue;
            const QRect at = item.rect.toAlignedRect();
            faults << QStringLiteral("%1 at %2,%3 in %4 over %5 (%6)")
                          .arg(item.kind == test::DrawnItem::Kind::text ? QStringLiteral("\"%1\"").arg(item.text)
                                                                        : QStringLiteral("a symbol"))
                          .arg(at.x())
                          .arg(at.y())
                          .arg(item.kind == test::DrawnItem::Kind::text ? item.color.name(QColor::HexArgb) : QStringLiteral("its colours"), behind.name())
                          .arg(contrast, 0, 'f', 2);
        }
        return faults;
    }

    QStringList drawnTexts() const
    {
        QStringList texts;
        for (const test::DrawnItem& item : test::drawnItems(program->window()))
            if (item.kind == test::DrawnItem::Kind::text)
                texts << item.text;
        return texts;
    }

    test::TempFolder calendars;
    std::shared_ptr<RecipeObject> recipe;
};

TEST_F(AppearanceFlow, everyTextAndSymbolFollowsASwitchBetweenLightAndDarkBothWays)
{
    showSidebar();
    // What the switch has to carry along is on screen.
    const QString texts = drawnTexts().join(u'\n');
    for (const char* shown : {"Recipes", "All", "Barley soup", "example.com", "10 min", "Cook", "Groceries", "Adjust"})
        EXPECT_TRUE(texts.contains(QString::fromUtf8(shown))) << shown << " is not on screen";

    const QStringList before = unreadable();
    EXPECT_TRUE(before.isEmpty()) << "light: " << before.join(QStringLiteral("\n")).toStdString();
    for (const int appearance : {dark, light}) {
        pantry::Settings::shared().setAppAppearance(appearance);
        const QStringList faults = unreadable();
        EXPECT_TRUE(faults.isEmpty()) << (appearance == dark ? "to dark: " : "back to light: ")
                                      << faults.join(QStringLiteral("\n")).toStdString();
    }
}

// A dark window that comes to fill its screen steps its backgrounds up, the recipe beside the
// list as well as the list and the sidebar, and steps them down again when it leaves full
// screen; the settings over it, a window of their own, keep theirs.
TEST_F(AppearanceFlow, theWholeWindowTakesTheFullScreenGreysAndGivesThemBack)
{
    pantry::Settings::shared().setAppAppearance(dark);
    QWidget* window = program->window();
    showSidebar();
    RegularViewController* regular = program->root()->regularController();
    QApplication::setActiveWindow(window);
    ASSERT_TRUE(QTest::qWaitForWindowActive(window));
    QTest::keyClick(window, Qt::Key_Comma, Qt::ControlModifier);
    QWidget* settings = shownSheet();
    ASSERT_TRUE(settings) << "no settings";
    auto* content = dynamic_cast<RecipesContent*>(&Content::recipes());
    QWidget* sidebar = regular->sourceViewController()->list()->view()->viewport();
    QWidget* list = content->list()->rows()->collectionView()->viewport();
    QWidget* pane = content->recipe();
    // The colour a part is drawn in near its bottom corner, away from its rows and texts.
    const auto shade = [](QWidget* part) {
        const QPoint at(part->isRightToLeft() ? 12 : part->width() - 12, part->height() - 12);
        const QImage shot = part->window()->grab().toImage();
        return shot.pixelColor((QPointF(part->mapTo(part->window(), at)) * shot.devicePixelRatio()).toPoint())
            .name()
            .toStdString();
    };
    const std::string settingsShade = shade(settings);
    const auto darkName = [](const pantry::DynamicColor& color) {
        return color.resolve(pantry::Traits{.dark = true}).name().toStdString();
    };
    const std::string black = darkName(pantry::Color::systemBackground());
    const std::string grey = darkName(pantry::Color::secondarySystemBackground());
    const std::string lighterGrey = darkName(pantry::Color::tertiarySystemBackground());
    for (const bool full : {true, false}) {
        SCOPED_TRACE(full ? "full screen" : "back in a window");
        if (full)
            window->showFullScreen();
        else
            window->showNormal();
        ASSERT_TRUE(test::waitFor([&] { return window->isFullScreen() == full; }));
        QApplication::processEvents();
        EXPECT_EQ(shade(pane), full ? grey : black) << "the recipe";
        EXPECT_EQ(shade(list), full ? grey : black) << "the list";
        EXPECT_EQ(shade(sidebar), full ? lighterGrey : grey) << "the sidebar";
        EXPECT_EQ(shade(settings), settingsShade) << "the settings";
    }
}

// The wide window's one sidebar button stands in the bar of the section in front, and stays
// there when the appearance changes, whichever sections were shown before.
TEST_F(AppearanceFlow, theListInFrontKeepsItsSidebarButtonAcrossAnAppearanceSwitch)
{
    QToolButton* button = sidebarButton();
    // The button as the window shows it, in the column of the list in front.
    const auto shownIn = [&](QWidget* column) {
        return column && column->isAncestorOf(button) && button->isVisibleTo(program->window()) &&
               program->window()->isAncestorOf(button);
    };
    QWidget* recipesColumn = nullptr;
    for (Content* section : {&Content::browser(), &Content::calendar(), &Content::feeds(), &Content::recipes()}) {
        Content::setCurrent(*section);
        QWidget* column = section->supplementaryViewController();
        EXPECT_TRUE(test::waitFor([&] { return shownIn(column); })) << section->identifier().toStdString();
        recipesColumn = column;
    }
    for (const int appearance : {dark, light}) {
        SCOPED_TRACE(appearance == dark ? "to dark" : "back to light");
        pantry::Settings::shared().setAppAppearance(appearance);
        QApplication::processEvents();
        EXPECT_TRUE(shownIn(recipesColumn));
    }
    // The narrow window has no sidebar, and the wide one takes its button back.
    QWidget* window = program->window();
    const QSize wide = window->size();
    window->resize(420, wide.height());
    ASSERT_TRUE(test::waitFor([&] { return program->root()->compactController() != nullptr; }));
    pantry::Settings::shared().setAppAppearance(dark);
    QApplication::processEvents();
    EXPECT_FALSE(button->isVisibleTo(window) && window->isAncestorOf(button)) << "in the narrow window";
    window->resize(wide);
    ASSERT_TRUE(test::waitFor([&] { return program->root()->regularController() != nullptr; }));
    pantry::Settings::shared().setAppAppearance(light);
    QApplication::processEvents();
    EXPECT_TRUE(shownIn(recipesColumn)) << "wide again";
}

} // namespace
