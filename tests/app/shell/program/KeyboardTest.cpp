// The keyboard as a user works with it: in a new recipe the title takes the first words typed
// and Tab goes on from field to field through the whole form; in Settings › Sync, Tab walks
// the sign-in form to Sign In, each field scrolled into sight, and Return sends it; in the
// review of opened files Return presses Import and Space ticks the marked recipe.
#include "app/filescreens/DocumentRecipesViewController.h"
#include "app/filescreens/Importer.h"
#include "app/preferences/PreferencesController.h"
#include "app/preferences/SyncPrefsViewController.h"
#include "app/shell/Localized.h"
#include "app/store/RecipeObject.h"
#include "framework/model/Recipe.h"
#include "framework/model/RecipeJSON.h"
#include "framework/textviews/IngredientsTextView.h"
#include "framework/textviews/TextView.h"
#include "framework/ui/Button.h"
#include "framework/viewer/InfoView.h"
#include "platform/ui/SnapshotListView.h"
#include "tests/app/shell/program/RecipeFiles.h"
#include "tests/app/shell/program/WholeProgram.h"
#include "tests/support/TempFolder.h"

#include <QFile>
#include <QMessageBox>

using namespace nimo;

namespace {

class KeyboardTest : public test::WholeProgram {
protected:
    // A key pressed where the keyboard is, in whichever window has it.
    static void press(int key, Qt::KeyboardModifiers modifiers = {})
    {
        QWidget* focused = QApplication::focusWidget();
        ASSERT_TRUE(focused) << "nothing has the keyboard";
        QTest::keyClick(focused, Qt::Key(key), modifiers);
        settle();
    }

    // The window holding the widget takes the keyboard, as when the user brings it to the front.
    static void activate(QWidget* widget)
    {
        QApplication::setActiveWindow(widget->window());
        ASSERT_TRUE(QTest::qWaitForWindowActive(widget->window()));
    }

    // The alert that came up, once answered with Return as the keyboard answers it.
    static QString answeredAlert()
    {
        QPointer<QMessageBox> alert = shownWindow<QMessageBox>();
        if (!alert)
            return {};
        const QString title = alert->text();
        activate(alert);
        QTest::keyClick(alert, Qt::Key_Return);
        test::waitFor([&] { return !alert || !alert->isVisible(); });
        settle();
        return title;
    }

    // Where the widget lies in the list's visible part; false when any of it is out of sight.
    static bool inSight(const QWidget* widget, const QAbstractItemView* list)
    {
        const QRect shown(widget->mapTo(list->viewport(), QPoint(0, 0)), widget->size());
        return list->viewport()->rect().contains(shown);
    }

    QUrl recipeFile(const QString& title) { return test::recipeFile(files.path(), title, QStringLiteral("keys-")); }

    test::TempFolder files;
};

TEST_F(KeyboardTest, aNewRecipesTitleTakesTheTypingAndTabMovesOn)
{
    for (int width : {narrow, wide}) {
        SCOPED_TRACE(width == narrow ? "narrow" : "wide");
        resize(width, 800);
        key(Qt::Key_N, Qt::ControlModifier);
        RecipeController* screen = recipeScreen();
        ASSERT_TRUE(test::waitFor([&] { return screen->isVisible() && screen->isEditingRecipe(); }));
        pantry::TextView* title = screen->titleView();
        ASSERT_TRUE(test::waitFor([&] { return QApplication::focusWidget() == title; })) << "the title has no keyboard";
        QTest::keyClicks(title, QStringLiteral("Leek Soup"));
        key(Qt::Key_Tab);
        EXPECT_EQ(title->string(), QStringLiteral("Leek Soup"));
        // The field below the title: where the recipe comes from.
        EXPECT_EQ(QApplication::focusWidget(), screen->infoView()->link->textField());
        QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("Grandmother"));
        EXPECT_EQ(screen->recipe()->link(), QStringLiteral("Grandmother"));
        // On through the form: Tab reaches every text of the recipe and none of them takes it
        // as a character; Shift+Tab goes back.
        const std::pair<const char*, pantry::TextViewBase*> texts[] = {{"description", screen->descriptionView()},
                                                                       {"ingredients", screen->ingredientsView()},
                                                                       {"instructions", screen->instructionsView()},
                                                                       {"notes", screen->notesView()},
                                                                       {"nutrition", screen->nutritionView()}};
        QList<QWidget*> reached;
        for (int i = 0; i < 30; ++i) {
            key(Qt::Key_Tab);
            reached.append(QApplication::focusWidget());
        }
        for (const auto& [name, text] : texts) {
            EXPECT_TRUE(reached.contains(text)) << "Tab never reached the " << name;
            EXPECT_FALSE(text->string().contains(QLatin1Char('\t'))) << "the " << name << " took a tab";
        }
        QTest::mouseClick(screen->descriptionView()->viewport(), Qt::LeftButton);
        settle();
        ASSERT_EQ(QApplication::focusWidget(), screen->descriptionView());
        key(Qt::Key_Tab);
        EXPECT_NE(QApplication::focusWidget(), screen->descriptionView());
        EXPECT_TRUE(screen->descriptionView()->string().isEmpty());
        key(Qt::Key_Tab, Qt::ShiftModifier);
        EXPECT_EQ(QApplication::focusWidget(), screen->descriptionView());
        screen->cancel();
        settle();
    }
}

// Settings › Sync in a window too short for the whole form: Tab goes from field to field, each
// scrolled into sight as it takes the keyboard, and from the password on to Sign In, which
// Return presses; Return in the password field presses it too. The server typed is not one, so
// each press ends in the alert that says why nothing was saved.
TEST_F(KeyboardTest, tabWalksTheSignInFormToSignInAndReturnSendsIt)
{
    const QString notSaved = localized::text(QStringLiteral("prefs.account.NotSaved"));
    for (int width : {wide, narrow}) {
        SCOPED_TRACE(width == narrow ? "narrow" : "wide");
        resize(width, 420);
        key(Qt::Key_Comma, Qt::ControlModifier);
        PreferencesController* settings = shownWidget<PreferencesController>();
        ASSERT_TRUE(settings) << "no settings";
        activate(settings);
        PrefsViewController* index = settings->sourceList();
        clickIndex(index->collectionView(),
                   index->modelIndex({index->entry(QStringLiteral("SyncPrefsViewController"))}));
        SyncPrefsViewController* page = nullptr;
        ASSERT_TRUE(test::waitFor([&] {
            page = qobject_cast<SyncPrefsViewController*>(settings->topViewController());
            return page && page->isVisible() && page->control(QStringLiteral("cloud.server"));
        }));
        QAbstractItemView* list = page->collectionView();
        // Scrolled down to the server's field, as the user scrolls to it, and clicked.
        list->scrollTo(page->modelIndex({page->entry(QStringLiteral("cloud.server"))}));
        settle();
        QWidget* server = page->control(QStringLiteral("cloud.server"));
        ASSERT_TRUE(inSight(server, list));
        QTest::mouseClick(server, Qt::LeftButton);
        ASSERT_EQ(QApplication::focusWidget(), server);
        QTest::keyClicks(server, QStringLiteral("not a server!"));
        for (const char* id : {"cloud.user", "cloud.password"}) {
            press(Qt::Key_Tab);
            QWidget* field = page->control(QString::fromLatin1(id));
            ASSERT_EQ(QApplication::focusWidget(), field) << "Tab did not reach " << id;
            EXPECT_TRUE(inSight(field, list)) << id << " has the keyboard out of sight";
            QTest::keyClicks(field, QStringLiteral("bob"));
        }
        press(Qt::Key_Tab);
        const QModelIndex signIn = page->modelIndex({page->entry(QStringLiteral("cloud.account.save"))});
        EXPECT_EQ(QApplication::focusWidget(), list) << "Tab from the password did not reach Sign In";
        EXPECT_EQ(list->currentIndex(), signIn);
        EXPECT_TRUE(list->viewport()->rect().contains(list->visualRect(signIn))) << "Sign In is out of sight";
        press(Qt::Key_Return);
        EXPECT_EQ(answeredAlert(), notSaved) << "Return on Sign In did not press it";

        activate(settings);
        QWidget* password = page->control(QStringLiteral("cloud.password"));
        QTest::mouseClick(password, Qt::LeftButton);
        ASSERT_EQ(QApplication::focusWidget(), password);
        press(Qt::Key_Return);
        EXPECT_EQ(answeredAlert(), notSaved) << "Return in the password field did not press Sign In";
        settings->window()->close();
        ASSERT_TRUE(test::waitFor([&] { return !shownWidget<PreferencesController>(0); }));
    }
}

// The review of opened files comes up with the keyboard on its first recipe: Space unticks it and
// ticks it again, and Return presses Import, which imports both recipes.
TEST_F(KeyboardTest, returnInTheReviewImportsAndSpaceTicksTheMarkedRecipe)
{
    for (int width : {wide, narrow}) {
        const QString tag = width == narrow ? QStringLiteral("narrow") : QStringLiteral("wide");
        SCOPED_TRACE(tag.toStdString());
        resize(width, 800);
        const QStringList titles = {QStringLiteral("Barley soup ") + tag, QStringLiteral("Carrot cake ") + tag};
        AppServices::shared().importDocuments({recipeFile(titles[0]), recipeFile(titles[1])}, root(), {});
        ASSERT_TRUE(test::waitFor([] { return Importer::currentReview() && Importer::currentReview()->isVisible(); }));
        DocumentRecipesViewController* review = Importer::currentReview();
        ASSERT_TRUE(test::waitFor([&] { return review->rows().size() == 2; }));
        activate(review);
        ASSERT_TRUE(review->isAncestorOf(QApplication::focusWidget())) << "the review has no keyboard";
        pantry::BarButton* import = review->importButton();
        // The row Space ticks is marked as the keyboard's, and the other is not.
        QAbstractItemView* rows = review->collectionView();
        const QImage shown = rows->viewport()->grab().toImage();
        const auto edge = [&](int row) {
            const QRect rect = rows->visualRect(rows->model()->index(row, 0));
            return shown.pixelColor(rect.left() + 1, rect.center().y());
        };
        EXPECT_EQ(rows->currentIndex().row(), 0);
        EXPECT_NE(edge(0), edge(1)) << "the row that has the keyboard is not marked";
        press(Qt::Key_Space);
        EXPECT_EQ(import->title(), DocumentRecipesViewController::importButtonTitle(1));
        press(Qt::Key_Space);
        EXPECT_EQ(import->title(), DocumentRecipesViewController::importButtonTitle(2));
        press(Qt::Key_Return);
        EXPECT_EQ(answeredAlert(), localized::formatted(QStringLiteral("document.ImportedMultiple"), 2))
            << "Return did not import";
        for (const QString& title : titles)
            EXPECT_TRUE(RecipeObject::findTitle(title)) << title.toStdString() << " is not in the library";
    }
}

} // namespace
