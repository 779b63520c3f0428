#pragma once

#include <QKeySequence>
#include <QList>
#include <QString>
#include <functional>
#include <memory>
#include <optional>

class QMenu;
class QObject;

namespace pantry {
class Recipe;
}

namespace nimo {

class RecipeObject;

// The commands on one recipe, from one table: the row's context menu, its hover buttons, the
// row's shortcuts and the recipe screen's menu all ask validate() what to offer, so that no
// place offers what another refuses.
namespace RecipeCommands {

enum class Command {
    wantToCook,
    favorite,
    categories,
    addToCalendar,
    addToGroceries,
    print,
    share,
    export_,
    copyNimoLink,
    openInBrowser,
    duplicate,
    delete_,
};

// What validation reads of the recipe and of the app.
struct Facts {
    // A recipe of the library (not a feed's or a page's), and its marks.
    bool inLibrary = false;
    // A feed's recipe: it is deleted from its feed.
    bool inFeed = false;
    bool wantToCook = false;
    bool favorite = false;
    bool hasId = false;
    // Ingredients that are more than white space.
    bool hasIngredients = false;
    // A web page to open, where the place may open one.
    bool browsableLink = false;
    // Shown as a meal of the plan: removing takes it off the plan, and it is not copied there.
    bool planned = false;
    // The parts of the app that carry a command (their AppServices slots are filled).
    bool calendar = false;
    bool groceries = false;
    bool printing = false;
    bool sharing = false;
    bool exporting = false;
    bool browser = false;
};

struct Validation {
    bool offered = false;
    // A title key, and whether a menu puts the ellipsis after it.
    QString titleKey;
    bool ellipsis = false;
    // The symbol in menus, and the one on a hover button (it shows what a click does).
    QString symbol;
    QString buttonSymbol;
    std::optional<bool> checked;
    bool destructive = false;
    // The row's key for it; empty for none.
    QKeySequence shortcut;
};

Validation validate(Command command, const Facts& facts);

// The facts of a recipe: the library object behind it (none for another recipe) and the
// recipe's texts; the app's parts as AppServices has them.
Facts facts(const std::shared_ptr<RecipeObject>& object, const pantry::Recipe* recipe);
Facts facts(const std::shared_ptr<RecipeObject>& object);

// Every command in menu order.
QList<Command> all();
// The commands a row's hover buttons show: leading the marks, trailing the rest.
QList<Command> hoverCommands(bool leading);
// The commands with a row shortcut.
QList<Command> shortcutCommands();

// Fills the menu with the offered commands in menu order, a separator between groups; `run`
// performs one while the context lives. Submenus (categories, share, export) come from
// `submenu`, which may give none.
void fillMenu(QMenu* menu, const Facts& facts, QObject* context, std::function<void(Command)> run,
              const std::function<QMenu*(Command)>& submenu);

// A hover button's title: the menu title without ellipsis (but for a destructive one), then
// the shortcut's keys.
QString buttonTitle(const Validation& validation);

} // namespace RecipeCommands

} // namespace nimo
