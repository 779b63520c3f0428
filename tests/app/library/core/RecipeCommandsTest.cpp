// The one table of recipe commands that the row's menu, its hover buttons, its shortcuts and
// the recipe screen's menu share, checked without a widget.
#include "app/library/RecipeCommands.h"

#include <gtest/gtest.h>

using namespace nimo;
using RecipeCommands::Command;
using RecipeCommands::Facts;

namespace {

// A library recipe with everything, in an app that carries every part.
Facts full()
{
    // planned, favorite and inFeed keep their defaults, and the tests switch them on one at a
    // time.
    Facts facts;
    facts.inLibrary = facts.hasId = facts.hasIngredients = facts.browsableLink = true;
    facts.calendar = facts.groceries = facts.printing = facts.sharing = facts.exporting = facts.browser = true;
    return facts;
}

bool offered(Command command, const Facts& facts)
{
    return RecipeCommands::validate(command, facts).offered;
}

TEST(RecipeCommandsTest, eachCommandIsOfferedOnlyWhenItsRecipeAndItsPartAllowIt)
{
    // Nothing may be refused from full(). Only then does a refusal in the cases below come from
    // the one change that the case makes.
    for (const Command command : RecipeCommands::all())
        EXPECT_TRUE(offered(command, full())) << int(command);

    // refused names all the commands that a change takes away, and the loop checks that the others
    // stay offered. A new command therefore has to be added to the rows in which it should
    // disappear.
    const struct {
        const char* why;
        void (*change)(Facts&);
        QList<Command> refused;
    } cases[] = {
        {"blank ingredients", [](Facts& f) { f.hasIngredients = false; }, {Command::addToGroceries}},
        {"no groceries list", [](Facts& f) { f.groceries = false; }, {Command::addToGroceries}},
        {"no meal plan", [](Facts& f) { f.calendar = false; }, {Command::addToCalendar}},
        {"no id yet", [](Facts& f) { f.hasId = false; }, {Command::copyNimoLink}},
        {"no web page", [](Facts& f) { f.browsableLink = false; }, {Command::openInBrowser}},
        {"no browser", [](Facts& f) { f.browser = false; }, {Command::openInBrowser}},
        {"no print panel", [](Facts& f) { f.printing = false; }, {Command::print}},
        {"a planned meal", [](Facts& f) { f.planned = true; }, {Command::duplicate}},
        {"a recipe outside the library",
         [](Facts& f) { f.inLibrary = false; },
         {Command::wantToCook, Command::favorite, Command::categories, Command::addToCalendar, Command::addToGroceries,
          Command::copyNimoLink, Command::duplicate, Command::delete_}},
        {"a feed's recipe",
         [](Facts& f) {
             // Compared with the row above, only delete_ remains on offer, because a feed's recipe
             // can be removed from its feed without being in the library.
             f.inLibrary = false;
             f.inFeed = true;
         },
         {Command::wantToCook, Command::favorite, Command::categories, Command::addToCalendar, Command::addToGroceries,
          Command::copyNimoLink, Command::duplicate}},
    };
    for (const auto& each : cases) {
        SCOPED_TRACE(each.why);
        // Each case starts from a full set again, so changes do not add up.
        Facts facts = full();
        each.change(facts);
        for (const Command command : RecipeCommands::all())
            EXPECT_EQ(offered(command, facts), !each.refused.contains(command)) << int(command);
    }
}

TEST(RecipeCommandsTest, blankIngredientsGoToTheGroceriesFromNowhere)
{
    Facts blank = full();
    blank.hasIngredients = false;
    const auto places = RecipeCommands::hoverCommands(false) + RecipeCommands::shortcutCommands();
    // Without this the refusal below would prove little: the command has to be among those that
    // the places list before validate() turns it down.
    ASSERT_TRUE(places.contains(Command::addToGroceries));
    EXPECT_FALSE(offered(Command::addToGroceries, blank)) << "neither in a menu, on a button nor by key";
}

TEST(RecipeCommandsTest, marksShowTheirStateAndButtonsWhatAClickDoes)
{
    Facts facts = full();
    facts.favorite = true;
    // The check mark tells the state and the symbol what a click will do: a favorite is checked
    // and shows the struck-out heart, while an unmarked Want to Cook is unchecked and shows the
    // plain flag.
    const auto favorite = RecipeCommands::validate(Command::favorite, facts);
    EXPECT_EQ(favorite.checked, true);
    EXPECT_EQ(favorite.buttonSymbol, QStringLiteral("heart.slash.fill"));
    const auto wantToCook = RecipeCommands::validate(Command::wantToCook, facts);
    EXPECT_EQ(wantToCook.checked, false);
    EXPECT_EQ(wantToCook.buttonSymbol, QStringLiteral("flag.fill"));
    EXPECT_FALSE(RecipeCommands::validate(Command::print, facts).checked);

    EXPECT_EQ(RecipeCommands::hoverCommands(true), QList<Command>({Command::wantToCook, Command::favorite}));
    EXPECT_TRUE(RecipeCommands::validate(Command::delete_, facts).destructive);
    EXPECT_EQ(RecipeCommands::validate(Command::delete_, facts).titleKey, QStringLiteral(".Delete"));
    // A planned meal changes the title of delete_ although the recipe is still in the library.
    facts.planned = true;
    const auto removal = RecipeCommands::validate(Command::delete_, facts);
    EXPECT_EQ(removal.titleKey, QStringLiteral("plan.DeleteRecipe")) << "a planned meal leaves the plan, not the library";
    EXPECT_FALSE(removal.ellipsis) << "it asks nothing";
    EXPECT_TRUE(removal.destructive);
    // planned has to be off again, or the title for the plan could stand in the way of the one for
    // a feed.
    facts.planned = false;
    facts.inLibrary = false;
    facts.inFeed = true;
    EXPECT_EQ(RecipeCommands::validate(Command::delete_, facts).titleKey, QStringLiteral("feeds.DeleteRecipe"))
        << "a feed's recipe leaves its feed";
    EXPECT_EQ(RecipeCommands::shortcutCommands(), QList<Command>({Command::addToCalendar, Command::addToGroceries}));
    // The facts now describe a feed's recipe, for which this command is refused; its shortcut is
    // given all the same.
    EXPECT_EQ(RecipeCommands::validate(Command::addToGroceries, facts).shortcut,
              QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_G));
}

} // namespace
