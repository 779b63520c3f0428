// A right-click on any text of a recipe, in every section that shows one, brings up a menu that
// Escape closes, and the program goes on: while the recipe is read (the recipe screen's menu of
// what that recipe may do) and while it is edited (the text's own editing menu), in the wide
// window and the narrow one.
#include "app/browser/BrowserContent.h"
#include "app/browser/BrowserViewController.h"
#include "app/browser/CompactBrowserViewController.h"
#include "app/browser/FeedRecipesController.h"
#include "app/browser/FeedsContent.h"
#include "app/library/RecipeBar.h"
#include "app/library/RecipeController.h"
#include "app/store/FeedObjects.h"
#include "app/store/LocalStore.h"
#include "framework/textviews/IngredientsTextView.h"
#include "framework/ui/Button.h"
#include "framework/ui/ScrollView.h"
#include "framework/viewer/RecipeViewController.h"
#include "tests/app/shell/program/WholeProgram.h"
#include "tests/support/LocalHttpServer.h"

#include <QGlyphRun>
#include <QTextLayout>

using namespace nimo;

namespace {

const QString ingredients = QStringLiteral("200 g flour\n2 eggs\n300 ml milk");
const QString instructions = QStringLiteral("Whisk everything into a smooth batter.\nFry thin pancakes.");

class TextMenusFlow : public test::WholeProgram {
protected:
    // What a right-click on the middle of the text's part on screen shows: the entries of the
    // menu, closed with Escape once it is up; none when no menu came.
    QStringList rightClickMenu(pantry::TextView* text)
    {
        pantry::ColumnStackView* column = pantry::enclosingColumnStackView(text);
        EXPECT_TRUE(column);
        if (!column)
            return {};
        column->ensureWidgetVisible(text, 0, 0);
        settle();
        const QRect inColumn(text->viewport()->mapTo(column->viewport(), QPoint(0, 0)), text->viewport()->size());
        const QRect seen = inColumn & column->viewport()->rect();
        EXPECT_FALSE(seen.isEmpty()) << "the text is not on screen";
        QStringList entries;
        // The editing menu holds the event loop until it closes; the others do not.
        withMenu([&] { rightClick(text->viewport(), text->viewport()->mapFrom(column->viewport(), seen.center())); },
                 [&](QMenu* menu) {
                     for (const QAction* action : menu->actions())
                         if (!action->isSeparator()) {
                             entries.append(action->text().remove(u'&').section(u'\t', 0, 0));
                             EXPECT_TRUE(!action->icon().isNull() || drawsWhole(action->text(), menu->font()))
                                 << "the entry \"" << action->text().toStdString() << "\" shows an empty box";
                         }
                     QTest::keyClick(menu, Qt::Key_Escape);
                 });
        EXPECT_TRUE(test::waitFor([] { return QApplication::activePopupWidget() == nullptr; }))
            << "Escape left the menu open";
        settle();
        return entries;
    }

    // Whether the text has something to show and every character of it has a glyph in the font
    // or in one the font falls back on: none is drawn as the empty box of a missing glyph.
    static bool drawsWhole(const QString& text, const QFont& font)
    {
        QTextLayout layout(text, font);
        layout.beginLayout();
        layout.createLine();
        layout.endLayout();
        bool drawn = false;
        for (const QGlyphRun& run : layout.glyphRuns())
            for (quint32 glyph : run.glyphIndexes()) {
                if (glyph == 0)
                    return false;
                drawn = true;
            }
        return drawn;
    }

    // Right-clicks every text of the screen that shows text, reading and then editing it.
    void rightClickEveryText(pantry::RecipeViewController* screen, const QStringList& readingEntry,
                             const std::function<bool()>& isEditing, const std::function<void()>& endEditing)
    {
        const QList<pantry::TextView*> texts = {screen->titleView(),       screen->descriptionView(),
                                                screen->ingredientsView(), screen->instructionsView(),
                                                screen->notesView(),       screen->nutritionView()};
        QStringList clicked;
        for (pantry::TextView* text : texts) {
            if (!text->isVisible() || text->height() == 0 || text->string().trimmed().isEmpty())
                continue;
            SCOPED_TRACE(text->string().left(20).toStdString());
            clicked.append(text->string());
            const QStringList entries = rightClickMenu(text);
            for (const QString& entry : readingEntry)
                EXPECT_TRUE(entries.contains(entry)) << entries.join(u'|').toStdString();
            ASSERT_TRUE(window->isVisible());
        }
        EXPECT_TRUE(clicked.contains(ingredients) && clicked.contains(instructions));

        key(Qt::Key_E, Qt::ControlModifier);
        ASSERT_TRUE(test::waitFor(isEditing));
        settle();
        for (pantry::TextView* text : texts) {
            SCOPED_TRACE(text->string().left(20).toStdString());
            ASSERT_TRUE(text->isEditable());
            const QStringList entries = rightClickMenu(text);
            EXPECT_TRUE(entries.contains(QStringLiteral("Paste")) && entries.contains(QStringLiteral("Select All")))
                << entries.join(u'|').toStdString();
            ASSERT_TRUE(window->isVisible());
        }
        endEditing();
        EXPECT_TRUE(test::waitFor([&] { return !isEditing(); }));
        settle();
    }

    static std::shared_ptr<RecipeObject> fullRecipe()
    {
        auto recipe = libraryRecipe(QStringLiteral("Pancakes with every part"));
        recipe->setString(QStringLiteral("text"), QStringLiteral("Thin pancakes for a weekend morning."));
        recipe->setString(QStringLiteral("ingredients"), ingredients);
        recipe->setString(QStringLiteral("instructions"), instructions);
        recipe->setString(QStringLiteral("notes"), QStringLiteral("Rest the batter for half an hour."));
        recipe->setString(QStringLiteral("nutrition"), QStringLiteral("300 kcal"));
        EXPECT_TRUE(Store::shared().saveViewContext().ok());
        return recipe;
    }

    test::LocalHttpServer server;
};

TEST_F(TextMenusFlow, everyTextOfALibraryRecipeHasAMenuWhileReadAndWhileEdited)
{
    const auto recipe = fullRecipe();
    for (const int width : {wide, narrow}) {
        SCOPED_TRACE(width);
        resize(width, 900);
        openRecipe(recipe);
        rightClickEveryText(
            recipeScreen(), {QStringLiteral("Copy Nimo Link")}, [] { return recipeScreen()->isEditingRecipe(); },
            [] { QTest::mouseClick(recipeScreen()->barView()->buttonCancel(), Qt::LeftButton); });
    }
}

TEST_F(TextMenusFlow, everyTextOfAFeedRecipeHasAMenu)
{
    const auto feed = subscribedFeed(QStringLiteral("Pancake Feed"));
    const auto recipe =
        feedRecipe(feed, QStringLiteral("Feed pancakes"),
                   {{QStringLiteral("ingredients"), ingredients}, {QStringLiteral("instructions"), instructions}});

    auto& feeds = static_cast<FeedsContent&>(Content::feeds());
    // Narrow first: its list is in front until a row pushes the recipe over it.
    for (const int width : {narrow, wide}) {
        SCOPED_TRACE(width);
        resize(width, 900);
        Content::setCurrent(feeds);
        settle();
        FeedRecipesController* list = nullptr;
        ASSERT_TRUE(test::waitFor([&] {
            list = feeds.list();
            return list && list->isVisible() &&
                   std::any_of(list->recipes().begin(), list->recipes().end(),
                               [&](const auto& each) { return each == recipe; });
        }));
        const auto at = std::find(list->recipes().begin(), list->recipes().end(), recipe) - list->recipes().begin();
        clickIndex(list->rows()->collectionView(),
                   list->rows()->modelIndex(list->rows()->snapshot().itemIdentifiers().value(int(at))));
        RecipeController* screen = feeds.recipe();
        ASSERT_TRUE(test::waitFor([&] { return screen->isVisible() && screen->recipe(); }));
        settle();
        rightClickEveryText(
            screen, {QStringLiteral("Delete from Feed…")}, [&] { return screen->isEditingRecipe(); },
            [&] { screen->cancel(); });
    }
    LocalStore::shared().viewContext()->delete_(recipe);
    EXPECT_TRUE(LocalStore::shared().saveViewContext().ok());
    Store::shared().viewContext()->delete_(feed);
    EXPECT_TRUE(Store::shared().saveViewContext().ok());
}

TEST_F(TextMenusFlow, everyTextOfARecipeFoundOnAPageHasAMenu)
{
    server.route("/pancakes", 200, "text/html; charset=utf-8",
                 "<html><head><title>Found pancakes</title><script type=\"application/ld+json\">"
                 "{\"@context\":\"https://schema.org\",\"@type\":\"Recipe\",\"name\":\"Found pancakes\","
                 "\"description\":\"Thin pancakes for a weekend morning.\","
                 "\"recipeIngredient\":[\"200 g flour\",\"2 eggs\",\"300 ml milk\"],"
                 "\"recipeInstructions\":[\"Whisk everything into a smooth batter.\",\"Fry thin pancakes.\"]}"
                 "</script></head><body><h1>Found pancakes</h1></body></html>");
    auto& browser = static_cast<BrowserContent&>(Content::browser());
    for (const int width : {wide, narrow}) {
        SCOPED_TRACE(width);
        resize(width, 900);
        AppServices::shared().openURLInBrowser(QUrl(QString::fromLatin1(server.url("/pancakes"))));
        RecipeController* screen = browser.recipe();
        ASSERT_TRUE(test::waitFor(
            [&] { return screen->recipe() && screen->recipe()->title() == QStringLiteral("Found pancakes"); }, 60000))
            << "no recipe found on the page";
        settle();
        if (CompactBrowserViewController* pager = browser.pager(); pager && pager->isVisible()) {
            pantry::ProminentButton* found = browser.browser()->foundRecipeButton();
            ASSERT_TRUE(test::waitFor([&] { return found->isVisible(); }));
            QTest::mouseClick(found, Qt::LeftButton);
            ASSERT_TRUE(test::waitFor([&] { return pager->showsRecipe(); }));
        }
        ASSERT_TRUE(test::waitFor([&] { return screen->isVisible(); }));
        settle();
        rightClickEveryText(
            screen, {QStringLiteral("Export")}, [&] { return screen->isEditingRecipe(); }, [&] { screen->cancel(); });
    }
}

} // namespace
