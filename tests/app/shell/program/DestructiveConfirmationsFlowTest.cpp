// The questions before something that cannot be undone, as the whole program asks them: a
// stray Return or Enter answers Cancel and deletes nothing, Escape cancels, and only a click on
// the destructive button deletes. A recipe's question names it as the library holds it.
#include "app/library/RowHoverButtons.h"
#include "app/shell/Localized.h"
#include "app/store/FeedObjects.h"
#include "app/store/RecipeObject.h"
#include "app/store/Store.h"
#include "framework/ui/Button.h"
#include "tests/app/shell/program/WholeProgram.h"

#include <QAbstractButton>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>

using namespace nimo;

namespace {

class DestructiveConfirmations : public test::WholeProgram {
protected:
    // A question the program asks: how the user brings it up, whether what it would delete is
    // still there, and the title of its destructive button.
    struct Question {
        const char* name;
        std::function<void()> ask;
        std::function<bool()> kept;
        QString deleteTitle = QStringLiteral("Delete");
    };

    // A key typed while the question is up, taken by the widget of the question that has the
    // keyboard, as the desktop delivers it.
    static void answerWith(int key)
    {
        QMessageBox* box = shownWindow<QMessageBox>();
        ASSERT_TRUE(box) << "no question came";
        box->activateWindow();
        QApplication::setActiveWindow(box);
        QWidget* focused = QApplication::focusWidget();
        QTest::keyClick(focused && focused->window() == box ? focused : box, Qt::Key(key));
        EXPECT_TRUE(test::waitFor([&] { return !box->isVisible(); })) << "the question stayed";
        settle();
    }

    // Every way of answering with the keyboard keeps what was asked about; a click on Delete
    // then deletes it.
    void expectOnlyAClickDeletes(const Question& question)
    {
        SCOPED_TRACE(question.name);
        for (const int key : {int(Qt::Key_Return), int(Qt::Key_Enter), int(Qt::Key_Escape)}) {
            SCOPED_TRACE(QKeySequence(key).toString().toStdString());
            question.ask();
            answerWith(key);
            ASSERT_TRUE(question.kept()) << "deleted";
        }
        question.ask();
        clickAnswer(question.deleteTitle);
        EXPECT_TRUE(test::waitFor([&] { return !question.kept(); })) << "Delete deleted nothing";
    }

    // The pointer moved onto a point of the window, as the desktop moves it.
    void moveTo(QWidget* widget, QPoint at)
    {
        QTest::mouseMove(window->windowHandle(), widget->mapTo(window, at));
        QApplication::processEvents();
    }

    static bool exists(const std::shared_ptr<platform::ManagedObject>& object)
    {
        return object && !object->isDeleted();
    }

    // The recipe's row with the pointer on it, and the Delete button it then offers.
    Question deleteFromRow(const std::shared_ptr<RecipeObject>& recipe)
    {
        return {"a recipe, from its row's button",
                [this, recipe] {
                    showList();
                    auto* view = recipes().list()->rows()->collectionView();
                    // The hand comes to the row from elsewhere, as after the last question.
                    moveTo(window, QPoint(window->width() - 10, window->height() - 10));
                    moveTo(view->viewport(), rowCentre(recipe));
                    RowHoverButtons* bar = recipes().list()->hoverButtons();
                    ASSERT_TRUE(test::waitFor([&] { return bar->isVisible(); })) << "no buttons on the row";
                    for (QAbstractButton* each : bar->buttons())
                        if (each->toolTip().startsWith(QStringLiteral("Delete"))) {
                            QTest::mouseClick(each, Qt::LeftButton);
                            return;
                        }
                    ADD_FAILURE() << "no Delete button on the row";
                },
                [recipe] { return exists(recipe); }};
    }

    // Every recipe of the list chosen with Select All, then Delete… of the floating bar.
    Question deleteSelected(const std::vector<std::shared_ptr<RecipeObject>>& chosen)
    {
        return {"several recipes, from the selection",
                [this] {
                    showList();
                    RecipeListController* list = recipes().list();
                    ASSERT_TRUE(choose([&] { QTest::mouseClick(list->countButton(), Qt::LeftButton); },
                                       QStringLiteral("Edit…")));
                    ASSERT_TRUE(test::waitFor([&] { return list->selectAllButton()->isVisible(); }));
                    QTest::mouseClick(list->selectAllButton(), Qt::LeftButton);
                    QTest::mouseClick(list->deleteButton(), Qt::LeftButton);
                },
                [chosen] {
                    return std::all_of(chosen.begin(), chosen.end(), [](const auto& each) { return exists(each); });
                }};
    }

    // A row of the sidebar, right-clicked, and the entry of its menu.
    Question deleteFromSidebar(const char* name, const QString& rowTitle, const QString& entry,
                               std::shared_ptr<platform::ManagedObject> object)
    {
        return {name,
                [this, rowTitle, entry] {
                    const auto row = sidebarRow(rowTitle);
                    ASSERT_TRUE(row.second.isValid()) << "no row " << rowTitle.toStdString() << " in the sidebar";
                    const QPoint at = row.first->visualRect(row.second).center();
                    ASSERT_TRUE(choose([&] { rightClick(row.first->viewport(), at); }, entry));
                },
                [object] { return exists(object); }};
    }
};

TEST_F(DestructiveConfirmations, returnAndEnterNeverDeleteARecipeSeveralACategoryOrAFeed)
{
    expectOnlyAClickDeletes(deleteFromRow(libraryRecipe(QStringLiteral("Barley soup"))));
    expectOnlyAClickDeletes(
        deleteSelected({libraryRecipe(QStringLiteral("Carrot cake")), libraryRecipe(QStringLiteral("Damson jam"))}));
    expectOnlyAClickDeletes(deleteFromSidebar("a category", QStringLiteral("Soups"), QStringLiteral("Delete Category…"),
                                              libraryCategory(QStringLiteral("Soups"))));
    expectOnlyAClickDeletes(deleteFromSidebar("a feed", QStringLiteral("Weeknight Soups"),
                                              QStringLiteral("Delete Feed…"),
                                              subscribedFeed(QStringLiteral("Weeknight Soups"))));
}

TEST_F(DestructiveConfirmations, theNarrowWindowAsksTheSameWayAndSoDoesTheWideOneAfterAResize)
{
    resize(narrow, 800);
    expectOnlyAClickDeletes(deleteFromRow(libraryRecipe(QStringLiteral("Barley soup"))));
    expectOnlyAClickDeletes(deleteSelected({libraryRecipe(QStringLiteral("Carrot cake"))}));
    resize(wide, 800);
    expectOnlyAClickDeletes(deleteFromRow(libraryRecipe(QStringLiteral("Elderflower cordial"))));
}

// A recipe deleted while its editor holds unsaved changes: the question says so, and the delete
// ends the edit, so that no Save brings the recipe back. From its row's button in the wide
// window and from the Recipe menu in both.
TEST_F(DestructiveConfirmations, deletingARecipeOpenInTheEditorSaysSoAndEndsTheEdit)
{
    const QString editing = localized::text(QStringLiteral("alert.cancelediting.Title"));
    int made = 0;
    for (int width : {wide, narrow}) {
        SCOPED_TRACE(width == wide ? "wide" : "narrow");
        resize(width, 800);
        const std::vector<std::pair<const char*, std::function<void(const std::shared_ptr<RecipeObject>&)>>> ways{
            {"the row's button", [this](const auto& recipe) { deleteFromRow(recipe).ask(); }},
            {"the recipe menu",
             [this](const auto&) {
                 ASSERT_TRUE(chooseFromMenuBar(localized::text(QStringLiteral(".Recipe")), QStringLiteral("Delete…")));
             }},
        };
        for (const auto& [way, ask] : ways) {
            // The narrow window's recipe covers the list while it is edited.
            if (width == narrow && way == ways.front().first)
                continue;
            SCOPED_TRACE(way);
            const QString title = QStringLiteral("Soup %1").arg(++made);
            const auto recipe = libraryRecipe(title);
            openRecipe(recipe);
            editTitle(QStringLiteral(" Stew"));
            ask(recipe);
            auto* question = shownWindow<QMessageBox>();
            ASSERT_TRUE(question) << "no question came";
            EXPECT_TRUE(question->informativeText().contains(editing))
                << "the question does not name the open edit: " << question->informativeText().toStdString();
            // One name from every way: the recipe's as the library holds it and its row shows it.
            EXPECT_TRUE(question->informativeText().startsWith(title + u'\n'))
                << question->informativeText().toStdString();
            EXPECT_FALSE(question->informativeText().contains(QStringLiteral(" Stew")));
            clickAnswer(QStringLiteral("Delete"));
            EXPECT_TRUE(test::waitFor([&] { return !RecipeObject::findTitle(title); })) << "not deleted";
            EXPECT_FALSE(recipeScreen()->isEditingRecipe()) << "the edit stayed open";
            // A Save now has nothing to store.
            key(Qt::Key_S, Qt::ControlModifier);
            Store::shared().finishPendingWork();
            settle();
            EXPECT_FALSE(RecipeObject::findTitle(title) || RecipeObject::findTitle(title + QStringLiteral(" Stew")))
                << "the deleted recipe came back";
        }
    }
}

// A recipe titled with one word wider than the screen: its delete question breaks the word and
// stays on the screen with both its buttons, wide and narrow.
TEST_F(DestructiveConfirmations, theQuestionForATitleOfOneLongWordStaysOnTheScreen)
{
    for (int width : {wide, narrow}) {
        SCOPED_TRACE(width == wide ? "wide" : "narrow");
        resize(width, 800);
        const auto recipe = libraryRecipe(QStringLiteral("Suppe").repeated(60) + QString::number(width));
        openRecipe(recipe);
        ASSERT_TRUE(chooseFromMenuBar(localized::text(QStringLiteral(".Recipe")), QStringLiteral("Delete…")));
        auto* question = shownWindow<QMessageBox>();
        ASSERT_TRUE(question) << "no question came";
        settle();
        const QRect screen = window->screen()->availableGeometry();
        EXPECT_TRUE(screen.contains(question->frameGeometry())) << question->width() << " wide";
        for (QAbstractButton* button : question->buttons())
            EXPECT_TRUE(screen.contains(QRect(button->mapToGlobal(QPoint()), button->size())))
                << button->text().toStdString();
        clickAnswer(QStringLiteral("Cancel"));
        EXPECT_TRUE(exists(recipe));
    }
}

} // namespace
