// Links to other recipes in a recipe being read, clicked in the whole program: a link that names
// a recipe by its title and the program's own link to a recipe both open it as a tab beside the
// recipe read; a title the collection does not hold is told in an alert that Return or Escape
// closes, and the recipe read stays.
#include "framework/services/AppLinks.h"
#include "framework/ui/Button.h"
#include "framework/ui/SegmentedControl.h"
#include "tests/app/shell/program/EmptyLibrary.h"
#include "tests/app/shell/program/WholeProgram.h"

#include <QMessageBox>

using namespace nimo;

namespace {

class RecipeLinksFlow : public test::WholeProgram {
protected:
    // The sections start with the program, not with what a test before left of them.
    void SetUp() override
    {
        Content::reset();
        WholeProgram::SetUp();
    }

    // Clicks the instructions' text where `words` begin, as the pointer does.
    static void clickInstructions(const QString& words)
    {
        pantry::TextView* view = recipeScreen()->instructionsView();
        const qsizetype at = view->string().indexOf(words);
        ASSERT_GE(at, 0) << words.toStdString();
        const QPoint point = view->caretRect(at).center().toPoint() + QPoint(3, 0) - view->viewport()->pos();
        QTest::mouseMove(view->viewport(), point);
        QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, point);
        settle();
    }

    // The titles of the tabs the screen shows; none while the tab control is hidden.
    static QStringList shownTabs()
    {
        QStringList titles;
        pantry::FullScreenSegmentedControl* tabs = recipeScreen()->tabs();
        if (recipeScreen()->tabsHidden() || !tabs->isVisible())
            return titles;
        for (pantry::Button* each : tabs->buttons())
            titles << each->text().trimmed();
        return titles;
    }
};

TEST_F(RecipeLinksFlow, bothKindsOfRecipeLinkOpenTheirRecipeAsATabAndAnUnknownTitleIsTold)
{
    // The rows the flow clicks are its own.
    test::emptyLibrary();
    const auto syrup = libraryRecipe(QStringLiteral("Maple syrup for the links test"));
    const auto butter = libraryRecipe(QStringLiteral("Brown butter for the links test"));
    const auto pancakes = libraryRecipe(QStringLiteral("Pancakes with links"));
    const auto toast = libraryRecipe(QStringLiteral("Toast without links"));
    pancakes->setString(QStringLiteral("instructions"),
                        QStringLiteral("Pour [recipe:Maple syrup for the links test] over them.\n"
                                       "Or spoon [melted butter](%1) on top.\n"
                                       "Skip [recipe:Lemon curd nobody wrote down].")
                            .arg(pantry::URL::url(*butter->id())->toString()));
    ASSERT_TRUE(Store::shared().saveViewContext().ok());
    // The whole library is listed, whatever entry an earlier flow left chosen.
    recipes().setSelectedItem(*recipes().item(QStringLiteral("recipes.all")));

    struct Link {
        const char* words;
        std::shared_ptr<RecipeObject> opens;
    };
    const Link links[] = {{"Maple syrup", syrup}, {"melted butter", butter}};
    for (const auto& [width, closeKey] : {std::pair{wide, Qt::Key_Return}, std::pair{narrow, Qt::Key_Escape}}) {
        SCOPED_TRACE(width == wide ? "wide" : "narrow");
        resize(width, 800);
        // A recipe chosen in the list replaces the tabs.
        openRecipe(toast);
        openRecipe(pancakes);
        EXPECT_TRUE(shownTabs().isEmpty()) << "a single recipe shows no tabs";
        QStringList tabs = {*pancakes->title()};
        for (const Link& link : links) {
            SCOPED_TRACE(link.words);
            ASSERT_NO_FATAL_FAILURE(clickInstructions(QString::fromLatin1(link.words)));
            ASSERT_TRUE(test::waitFor([&] { return showsRecipe(link.opens); })) << "the link opened nothing";
            tabs << *link.opens->title();
            EXPECT_TRUE(test::waitFor([&] { return shownTabs() == tabs; })) << shownTabs().join(u'|').toStdString();

            // The first tab leads back to the recipe that holds the link.
            QTest::mouseClick(recipeScreen()->tabs()->buttons().first(), Qt::LeftButton);
            ASSERT_TRUE(test::waitFor([&] { return showsRecipe(pancakes); }));
        }

        ASSERT_NO_FATAL_FAILURE(clickInstructions(QStringLiteral("Lemon curd")));
        QMessageBox* alert = shownWindow<QMessageBox>();
        ASSERT_TRUE(alert) << "an unknown title opened no alert";
        EXPECT_TRUE(alert->text().contains(QStringLiteral("This recipe was not found in your collection.")))
            << alert->text().toStdString();
        alert->activateWindow();
        QApplication::setActiveWindow(alert);
        QWidget* focused = QApplication::focusWidget();
        QTest::keyClick(focused && focused->window() == alert ? focused : alert, closeKey);
        EXPECT_TRUE(test::waitFor([&] { return !alert->isVisible(); })) << "the key left the alert open";
        EXPECT_TRUE(showsRecipe(pancakes)) << "the recipe read stays";
    }
}

// A link handed over by a later start opens its recipe only as the program writes it: with the
// scheme or the host in capitals it is none of the program's, and the next link counts.
TEST_F(RecipeLinksFlow, aHandedOverLinkCountsOnlyAsWritten)
{
    const auto soup = libraryRecipe(QStringLiteral("Soup linked as written"));
    const auto stew = libraryRecipe(QStringLiteral("Stew linked in capitals"));
    const auto bread = libraryRecipe(QStringLiteral("Bread read before the links"));
    const QString stewId = *stew->id();
    for (const int width : {wide, narrow}) {
        resize(width, 800);
        for (const QString& capitals :
             {QStringLiteral("NIMO://recipe/") + stewId, QStringLiteral("nimo://RECIPE/") + stewId}) {
            SCOPED_TRACE((width == wide ? "wide, " : "narrow, ") + capitals.toStdString());
            openRecipe(bread);
            ASSERT_TRUE(test::secondStart(runtime, {capitals, pantry::URL::url(*soup->id())->toString()}));
            EXPECT_TRUE(test::waitFor([&] { return showsRecipe(soup) || showsRecipe(stew); }));
            EXPECT_TRUE(showsRecipe(soup)) << "the link in capitals was taken for the program's";
        }
    }
}

} // namespace
