// The recipe screen's details as a user meets them, wide and narrow: a copy made from its menu,
// the empty screen, clicks on a section being edited, the info bar's values and source menu,
// the conversion toggles, the categories' completions and the units of ingredient lines pasted
// decomposed.
#include "app/library/RecipeBar.h"
#include "app/shell/Localized.h"
#include "framework/textviews/IngredientsTextView.h"
#include "framework/textviews/TextView.h"
#include "framework/ui/TokenField.h"
#include "framework/viewer/LabeledStackView.h"
#include "framework/viewer/ScaleEntry.h"
#include "platform/ui/Popover.h"
#include "platform/ui/Symbols.h"
#include "tests/app/shell/program/WholeProgram.h"

#include <QClipboard>
#include <QLineEdit>

using namespace nimo;
using test::waitFor;

namespace {

// Drives the running program with simulated clicks and keys, then reads the results back from the
// recipe screen's own widgets. A test first puts its recipe into the shared store, opens it, and
// takes the widgets from recipeScreen(). Because the screen changes in its own time, a test waits
// for a state with waitFor before it acts on it. The parameterised tests run twice, in a window
// 1100 and one 420 pixels wide, so they may not assume that a given button or column is shown. The
// tests that begin an edit leave it through Cancel.
class RecipeScreenDetailsFlow : public test::WholeProgram, public ::testing::WithParamInterface<int> {
protected:
    void SetUp() override
    {
        WholeProgram::SetUp();
        // A failed ASSERT in the base SetUp returns only from that function, so without this check
        // the resize would run on a program that may not have started.
        if (!HasFatalFailure())
            resize(GetParam(), 700);
    }

    // The recipe open and in editing, started with its shortcut.
    void edit(const std::shared_ptr<RecipeObject>& recipe)
    {
        openRecipe(recipe);
        key(Qt::Key_E, Qt::ControlModifier);
        // ASSERT_TRUE needs a function that returns void, which is why the helper hands nothing
        // back and tests fetch recipeScreen() themselves.
        ASSERT_TRUE(waitFor([&] { return recipeScreen()->isEditingRecipe(); }));
    }

    // Starts from the recipe libraryRecipe makes and overwrites only the given fields, so the rest
    // keep the values they had. The save comes last and covers all the fields at once.
    static std::shared_ptr<RecipeObject> recipeWith(const QString& title, const QMap<QString, QString>& fields)
    {
        auto recipe = libraryRecipe(title);
        for (auto field = fields.begin(); field != fields.end(); ++field)
            recipe->setString(field.key(), field.value());
        // EXPECT rather than ASSERT, since a function that returns a value cannot use ASSERT; the
        // recipe is returned even when the save fails.
        EXPECT_TRUE(Store::shared().saveViewContext().ok());
        return recipe;
    }
};

TEST_P(RecipeScreenDetailsFlow, duplicateInTheScreensMenuEditsAWholeCopy)
{
    const auto pie = recipeWith(QStringLiteral("Apple Pie to Copy"), {{"notes", "Bake it golden"}});
    openRecipe(pie);
    RecipeController* screen = recipeScreen();
    ASSERT_TRUE(waitFor([&] { return screen->menuButton()->isVisible(); }));
    ASSERT_TRUE(choose([&] { QTest::mouseClick(screen->menuButton(), Qt::LeftButton); },
                       localized::withEllipsis(QStringLiteral(".Duplicate"))));
    ASSERT_TRUE(waitFor([&] { return screen->isEditingRecipe(); }));
    settle();
    EXPECT_TRUE(screen->isVisible());
    EXPECT_EQ(screen->titleView()->string(), QStringLiteral("Apple Pie to Copy"));
    // These lines are not set by this test; they come with the recipe from libraryRecipe, so they
    // show that fields nobody touched are copied too.
    EXPECT_EQ(screen->ingredientsView()->string(), QStringLiteral("1 onion\n2 l water"));
    EXPECT_TRUE(screen->notesViewStack()->textView()->string().contains(QStringLiteral("Bake it golden")));
    EXPECT_TRUE(screen->barView()->buttonSave()->isEnabled());
    EXPECT_NE(screen->recipe()->store(), pie) << "the copy belongs to no store until it is saved";
    QTest::mouseClick(screen->barView()->buttonCancel(), Qt::LeftButton);
    settle();
}

// Edit… shows the ellipsis in every menu of a library recipe's screen: the round button's, the
// bar's and the pointer's.
TEST_P(RecipeScreenDetailsFlow, editShowsTheEllipsisInEveryMenuOfTheScreen)
{
    openRecipe(libraryRecipe(QStringLiteral("Barley Stew")));
    RecipeController* screen = recipeScreen();
    const QString edit = localized::withEllipsis(QStringLiteral(".Edit"));
    // QIcon has no comparison of its own, so symbols are compared as images, both rendered at 16
    // pixels.
    const QImage ellipsis = platform::Symbols::icon(QStringLiteral("ellipsis")).pixmap(16).toImage();
    const auto showsEllipsis = [&](QMenu* menu) {
        const QAction* entry = test::findAction(menu, edit);
        // The null check comes first, so a missing entry fails with its own message instead of
        // being dereferenced.
        EXPECT_TRUE(entry && entry->icon().pixmap(16).toImage() == ellipsis)
            << (entry ? "Edit… shows another symbol" : "no Edit…");
        menu->close();
    };
    // Counts the buttons really tried. Either may be hidden in a given layout and is then skipped,
    // so without the count the loop could pass having opened no menu.
    int routes = 0;
    const QList<QAbstractButton*> buttons{screen->menuButton(), screen->barView()->buttonEdit()};
    for (QAbstractButton* button : buttons) {
        if (!button->isVisible())
            continue;
        SCOPED_TRACE(button == screen->menuButton() ? "the round button" : "the bar's button");
        ++routes;
        ASSERT_TRUE(withMenu([&] { QTest::mouseClick(button, Qt::LeftButton); }, showsEllipsis));
    }
    EXPECT_GE(routes, 1) << "no button shows the menu";
    SCOPED_TRACE("the pointer's menu");
    // Two pixels in from the left edge and halfway down: on a screen 600 high the click lands at
    // (2, 300).
    ASSERT_TRUE(withMenu([&] { rightClick(screen, QPoint(2, screen->height() / 2)); }, showsEllipsis));
}

TEST_P(RecipeScreenDetailsFlow, aClickOnTheSectionBeingEditedLeavesItsCaret)
{
    edit(recipeWith(QStringLiteral("Leek Soup"), {{"ingredients", "Q2 leeks\n1 l stock"}}));
    RecipeController* screen = recipeScreen();
    pantry::LabeledStackView* section = screen->ingredientsViewStack();
    pantry::TextView* text = screen->ingredientsView();
    // The caret after "Q2", then a click on the section's title.
    QTest::mouseClick(text->viewport(), Qt::LeftButton, {}, text->cursorRect(text->textCursor()).center());
    // The caret is set only after the focus has arrived, so that the click on the title starts
    // from a known state.
    ASSERT_TRUE(waitFor([&] { return text->hasFocus(); }));
    QTextCursor caret = text->textCursor();
    caret.setPosition(2);
    // The cursor taken above is a copy; moving it changes nothing in the view until it is set
    // back.
    text->setTextCursor(caret);
    QWidget* title = section->label();
    ASSERT_TRUE(title->isVisible());
    QTest::mouseClick(title, Qt::LeftButton, {}, title->rect().center());
    settle();
    EXPECT_TRUE(text->hasFocus());
    // Position 2 is neither the start, 0, nor the end of the text, 18, so a caret reset to either
    // end is noticed.
    EXPECT_EQ(text->textCursor().position(), 2);
    EXPECT_EQ(text->string(), QStringLiteral("Q2 leeks\n1 l stock"));
    QTest::mouseClick(screen->barView()->buttonCancel(), Qt::LeftButton);
    settle();
}

TEST_P(RecipeScreenDetailsFlow, theInfoBarShowsValuesOfSeveralWordsOnOneLine)
{
    const auto pie = recipeWith(QStringLiteral("Family Pie"),
                                {{"link", "Grandma's red book"}, {"yield", "4 to 6 hungry people"}});
    for (const char* category : {"Baking", "Family", "Pies"})
        pie->addTo(QString::fromLatin1(category));
    // The categories are added after recipeWith has saved, so they need a save of their own before
    // the recipe is opened.
    ASSERT_TRUE(Store::shared().saveViewContext().ok());
    openRecipe(pie);
    pantry::InfoView* bar = recipeScreen()->infoView();
    // The entries have different types, and a braced list in a loop needs a single one, hence the
    // casts to the common base.
    for (pantry::InfoEntry* entry : {static_cast<pantry::InfoEntry*>(bar->link), bar->servings,
                                     static_cast<pantry::InfoEntry*>(bar->categories)}) {
        SCOPED_TRACE(entry->title().toStdString());
        ASSERT_TRUE(waitFor([&] { return entry->isVisible(); }));
        const QLabel* value = entry->textLabel();
        // One line means less than two line heights: with a font 17 pixels high, a label of 20
        // passes and one of 34, wrapped once, fails.
        EXPECT_LT(value->height(), 2 * value->fontMetrics().height()) << value->text().toStdString();
        EXPECT_LE(entry->geometry().right(), bar->width()) << "the entry keeps inside the bar";
    }
}

TEST_P(RecipeScreenDetailsFlow, theSourceEntryIsNotLeftPressedByItsMenu)
{
    const auto linked = recipeWith(QStringLiteral("Linked Pie"), {{"link", "https://pies.example/apple"}});
    const auto other = recipeWith(QStringLiteral("Other Linked Pie"), {{"link", "https://pies.example/pear"}});
    // The second round opens another recipe after a menu has been used, so the button is fetched
    // and checked afresh there as well.
    for (const auto& recipe : {linked, other}) {
        openRecipe(recipe);
        auto* source = recipeScreen()->infoView()->link->button();
        ASSERT_TRUE(waitFor([&] { return source->isVisible() && source->isEnabled(); }));
        // The menu is closed without choosing an entry, so only opening and dismissing it can
        // affect the button.
        EXPECT_TRUE(withMenu([&] { QTest::mouseClick(source, Qt::LeftButton); }, [](QMenu* menu) { menu->close(); }));
        // Waits instead of reading once, which lets a highlight that fades over a moment reach 0;
        // the message gives the value it stuck at.
        EXPECT_TRUE(waitFor([&] { return source->highlight() == 0; })) << "pressed at " << source->highlight();
    }
}

TEST_P(RecipeScreenDetailsFlow, theConversionTogglesLeadWithTheirPictures)
{
    openRecipe(libraryRecipe(QStringLiteral("Scaled Pie")));
    pantry::ScaleEntry* scale = recipeScreen()->infoView()->scale;
    ASSERT_TRUE(waitFor([&] { return scale->button()->isVisible(); }));
    QTest::mouseClick(scale->button(), Qt::LeftButton);
    // The popover is tested for null before it is asked whether it is visible, as the wait may
    // begin before there is one.
    ASSERT_TRUE(waitFor([&] { return scale->popover() && scale->popover()->isVisible(); }));
    for (pantry::Button* toggle : {static_cast<pantry::Button*>(scale->usMetricToggle()),
                                   static_cast<pantry::Button*>(scale->metricUsToggle())}) {
        EXPECT_EQ(toggle->imageRect().left(), 0);
        // QRect::right() is the last column inside the rectangle, so a picture 20 pixels wide at 0
        // ends at 19 and the title must start at 20, with neither gap nor overlap.
        EXPECT_EQ(toggle->titleRect().left(), toggle->imageRect().right() + 1);
        EXPECT_LT(toggle->titleRect().right(), toggle->width()) << toggle->text().toStdString();
    }
    scale->popover()->close();
    settle();
}

TEST_P(RecipeScreenDetailsFlow, completionsStandAboveTheCategoriesAndNothingIsPasted)
{
    // "Side dish" contains both "d" and "de" but starts with neither, so it would be offered if
    // names were matched anywhere instead of at their start. The other two differ in case and
    // ending, and both must be offered.
    for (const char* name : {"Dessert", "desserts", "Side dish"})
        libraryCategory(QString::fromLatin1(name));
    edit(libraryRecipe(QStringLiteral("Categorised Pie")));
    auto* field = qobject_cast<pantry::TokenField*>(recipeScreen()->infoView()->categories->textField());
    ASSERT_TRUE(field);
    QLineEdit* typing = field->lineEdit();
    QTest::mouseClick(typing, Qt::LeftButton);
    ASSERT_TRUE(waitFor([&] { return typing->hasFocus(); }));
    // Taken in screen coordinates, to be compared with the geometry of the completion menu further
    // down.
    const QRect shown(field->mapToGlobal(QPoint(0, 0)), field->size());
    // The text grows from "D" to "De", and the menu is checked after each key, so it must stay in
    // place and up to date while the user types on.
    for (const char key : {'D', 'e'}) {
        SCOPED_TRACE(key);
        QTest::keyClick(typing, key);
        ASSERT_TRUE(waitFor([&] { return field->completionMenu() && field->completionMenu()->isVisible(); }));
        settle();
        const QRect menu = field->completionMenu()->geometry();
        // Screen coordinates grow downwards, so the menu is above the field when its bottom is no
        // lower than the field's top: a menu at 200, 100 high, ends at 299 and fits over a field
        // at 300.
        EXPECT_LE(menu.bottom(), shown.top()) << "the menu at " << menu.y() << ", " << menu.height()
                                              << " px high, the field at " << shown.y();
        // The tests before may have left categories of their own.
        const QString typed = typing->text();
        for (const QString& offered : field->shownCompletions())
            EXPECT_TRUE(offered.startsWith(typed, Qt::CaseInsensitive)) << offered.toStdString();
        EXPECT_TRUE(field->shownCompletions().contains(QStringLiteral("Dessert")));
        EXPECT_TRUE(field->shownCompletions().contains(QStringLiteral("desserts")));
    }
    QTest::keyClick(typing, Qt::Key_Escape);
    // Empties the field, so that whatever is found in it after the middle click can only have been
    // pasted.
    typing->clear();

    // The middle button, which pastes the desktop's selection in other fields, pastes nothing.
    QGuiApplication::clipboard()->setText(QStringLiteral("Pies,Tarts,"), QClipboard::Selection);
    // The text goes to both clipboards, so a paste from either would show, also on platforms that
    // have no selection clipboard.
    QGuiApplication::clipboard()->setText(QStringLiteral("Pies,Tarts,"), QClipboard::Clipboard);
    QTest::mouseClick(typing, Qt::MiddleButton);
    settle();
    // A pasted text with commas could end up as tokens or stay as typed text, so both are checked.
    EXPECT_TRUE(field->tokens().isEmpty());
    EXPECT_TRUE(typing->text().isEmpty());
    QTest::mouseClick(recipeScreen()->barView()->buttonCancel(), Qt::LeftButton);
    settle();
}

// Ingredient lines pasted decomposed (an accent written as a combining mark after its letter)
// show their units as the same lines written composed do: "Öl" ends in no litre, and
// "Teelöffel" is a unit.
TEST_P(RecipeScreenDetailsFlow, decomposedIngredientLinesShowTheirUnitsAsComposedOnesDo)
{
    const struct {
        const char* title;
        QString ingredients;
        // Ranges count UTF-16 units, start then length. In the first text "g" is at 9. In the
        // second the word starts at 2 and takes 10 units, not 9, because the combining mark counts
        // as one.
        QList<pantry::NSRange> units;
    } cases[] = {
        {"Dressing", QStringLiteral("Mehl 200 g\nSalz und O\u0308l"), {{9, 1}}},
        {"Sweet tea", QStringLiteral("2 Teelo\u0308ffel Zucker"), {{2, 10}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.title);
        openRecipe(recipeWith(QString::fromUtf8(c.title), {{"ingredients", c.ingredients}}));
        pantry::IngredientsTextView* shown = recipeScreen()->ingredientsView();
        // QString compares unit by unit, so this also requires the shown text to be still
        // decomposed, which the expected ranges depend on.
        ASSERT_TRUE(waitFor([&] { return shown->string() == c.ingredients; }));
        const auto& units = shown->ingredientsStorage().currentUnitRanges();
        EXPECT_EQ(units, c.units);
        // In the first text this is index 22, the "l" that follows the combining mark; in the
        // second it is 18, the "r" of "Zucker".
        const qsizetype last = c.ingredients.size() - 1;
        EXPECT_NE(shown->ingredientsStorage().attributes(last).font.weight(), QFont::DemiBold)
            << "the last letter is drawn as a unit";
    }
}

// The second argument names the runs: 1100 is above 700 and becomes "wide", 420 becomes "narrow".
INSTANTIATE_TEST_SUITE_P(Layouts, RecipeScreenDetailsFlow, ::testing::Values(1100, 420),
                         [](const auto& info) { return info.param > 700 ? "wide" : "narrow"; });

using EmptyRecipeScreen = test::WholeProgram;

// The empty screen of a wide window, its columns laid out again as the window changes.
TEST_F(EmptyRecipeScreen, showsItsPlaceholderWhole)
{
    resize(wide, 700);
    showList();
    RecipeController* screen = recipeScreen();
    auto* placeholder = screen->findChild<QWidget*>(QStringLiteral("RecipePlaceholder"));
    ASSERT_TRUE(placeholder);
    ASSERT_TRUE(waitFor([&] { return placeholder->isVisible(); }));
    // The window grows by 200 pixels and then returns to its first width, so the layout is checked
    // after a change in each direction.
    for (const int width : {wide + 200, wide}) {
        resize(width, 700);
        QWidget* separator = screen->verticalSeparator();
        // A hidden separator cannot cover the placeholder, so that width needs no further check.
        if (!separator->isVisible())
            continue;
        // childAt gives the innermost visible widget at the point, which may be a part of the
        // placeholder, so its descendants are accepted as well.
        QWidget* over = screen->childAt(separator->geometry().center());
        EXPECT_TRUE(over == placeholder || placeholder->isAncestorOf(over))
            << "the separator lies over the placeholder at " << width;
    }
}

} // namespace
