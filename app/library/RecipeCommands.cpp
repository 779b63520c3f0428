#include "app/library/RecipeCommands.h"

#include "app/library/RecipeActions.h"
#include "app/shell/AppServices.h"
#include "app/shell/Localized.h"
#include "app/shell/SidebarDrop.h"
#include "app/store/FeedObjects.h"
#include "app/store/RecipeObject.h"
#include "framework/model/Recipe.h"

#include <QMenu>

namespace nimo::RecipeCommands {

namespace {

struct Entry {
    Command command;
    // Menus put a separator between groups.
    int group;
    const char* titleKey;
    bool ellipsis;
    const char* symbol;
    // On a hover button: the symbol while the mark is off, and while it is on.
    const char* buttonSymbol;
    const char* buttonSymbolOn;
    QKeySequence shortcut;
};

const Entry table[] = {
    {Command::wantToCook, 0, "recipe.WantToCook", false, "flag", "flag.fill", "flag.slash.fill", {}},
    {Command::favorite, 0, "recipe.Favorite", false, "heart", "heart.fill", "heart.slash.fill", {}},
    {Command::categories, 0, "recipe.Categories", true, "tag", "", "", {}},
    {Command::addToCalendar, 1, "recipe.AddToCalendar", true, "calendar", "calendar.badge.plus", "",
     QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_P)},
    {Command::addToGroceries, 1, "recipe.AddToGroceries", true, "bag", "bag.badge.plus", "",
     QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_G)},
    {Command::print, 2, ".Print", true, "printer", "", "", {}},
    {Command::share, 2, ".Share", false, "square.and.arrow.up", "", "", {}},
    {Command::export_, 2, ".Export", false, "tray.and.arrow.up", "", "", {}},
    {Command::copyNimoLink, 2, "recipe.CopyNimoLink", false, "link", "", "", {}},
    {Command::openInBrowser, 2, "recipe.OpenInBrowser", false, "safari", "", "", {}},
    {Command::duplicate, 3, ".Duplicate", true, "plus.square.on.square", "", "", {}},
    {Command::delete_, 4, ".Delete", true, "trash", "trash", "", {}},
};

const Entry& entry(Command command)
{
    for (const Entry& each : table)
        if (each.command == command)
            return each;
    return table[0];
}

bool offered(Command command, const Facts& facts)
{
    switch (command) {
    case Command::wantToCook:
    case Command::favorite:
    case Command::categories:
        return facts.inLibrary;
    case Command::delete_:
        return facts.inLibrary || facts.inFeed;
    case Command::duplicate:
        return facts.inLibrary && !facts.planned;
    case Command::addToCalendar:
        return facts.inLibrary && facts.calendar;
    case Command::addToGroceries:
        return facts.inLibrary && facts.hasIngredients && facts.groceries;
    case Command::print:
        return facts.printing;
    case Command::share:
        return facts.sharing;
    case Command::export_:
        return facts.exporting;
    case Command::copyNimoLink:
        return facts.inLibrary && facts.hasId;
    case Command::openInBrowser:
        return facts.browsableLink && facts.browser;
    }
    return false;
}

std::optional<bool> checked(Command command, const Facts& facts)
{
    if (command == Command::wantToCook)
        return facts.wantToCook;
    if (command == Command::favorite)
        return facts.favorite;
    return std::nullopt;
}

bool isSubmenu(Command command)
{
    return command == Command::categories || command == Command::share || command == Command::export_;
}

} // namespace

Validation validate(Command command, const Facts& facts)
{
    const Entry& each = entry(command);
    Validation result;
    result.offered = offered(command, facts);
    const bool removesMeal = command == Command::delete_ && facts.planned;
    result.titleKey = removesMeal ? QStringLiteral("plan.DeleteRecipe") : QString::fromLatin1(each.titleKey);
    if (command == Command::delete_ && facts.inFeed)
        result.titleKey = QStringLiteral("feeds.DeleteRecipe");
    result.ellipsis = each.ellipsis && !removesMeal;
    result.symbol = QString::fromLatin1(each.symbol);
    result.checked = checked(command, facts);
    const bool on = result.checked.value_or(false);
    result.buttonSymbol = QString::fromLatin1(on && *each.buttonSymbolOn ? each.buttonSymbolOn : each.buttonSymbol);
    result.destructive = command == Command::delete_;
    result.shortcut = each.shortcut;
    return result;
}

Facts facts(const std::shared_ptr<RecipeObject>& object, const pantry::Recipe* recipe)
{
    const AppServices& services = AppServices::shared();
    Facts facts;
    facts.inLibrary = object != nullptr;
    facts.inFeed = recipe && std::dynamic_pointer_cast<FeedRecipeObject>(recipe->store());
    if (object) {
        facts.wantToCook = object->wantToCook();
        facts.favorite = object->favorite();
        facts.hasId = object->id().has_value();
    }
    const auto ingredients = recipe ? recipe->ingredients() : object ? object->ingredients() : std::nullopt;
    facts.hasIngredients = ingredients && !ingredients->trimmed().isEmpty();
    facts.browsableLink = SidebarDrop::isBrowsable(recipe ? recipe->link() : object ? object->link() : std::nullopt);
    facts.calendar = bool(services.addToCalendar);
    facts.groceries = bool(services.addToGroceries);
    facts.printing = bool(services.printRecipe);
    facts.sharing = bool(services.shareRecipe);
    facts.exporting = bool(services.exportRecipe);
    facts.browser = bool(services.openURLInBrowser);
    return facts;
}

Facts facts(const std::shared_ptr<RecipeObject>& object)
{
    return facts(object, nullptr);
}

QList<Command> all()
{
    QList<Command> commands;
    for (const Entry& each : table)
        commands.append(each.command);
    return commands;
}

QList<Command> hoverCommands(bool leading)
{
    if (leading)
        return {Command::wantToCook, Command::favorite};
    return {Command::delete_, Command::addToGroceries, Command::addToCalendar};
}

QList<Command> shortcutCommands()
{
    QList<Command> commands;
    for (const Entry& each : table)
        if (!each.shortcut.isEmpty())
            commands.append(each.command);
    return commands;
}

void fillMenu(QMenu* menu, const Facts& facts, QObject* context, std::function<void(Command)> run,
              const std::function<QMenu*(Command)>& submenu)
{
    std::optional<int> group;
    for (const Entry& each : table) {
        const Validation validation = validate(each.command, facts);
        if (!validation.offered)
            continue;
        if (group && *group != each.group)
            menu->addSeparator();
        group = each.group;
        if (isSubmenu(each.command)) {
            RecipeActions::addSubmenu(menu, submenu ? submenu(each.command) : nullptr);
            continue;
        }
        const QString title = validation.ellipsis ? localized::withEllipsis(validation.titleKey)
                                                  : localized::text(validation.titleKey);
        QAction* action = RecipeActions::addMenuAction(menu, title, validation.symbol, context,
                                                       [run, command = each.command] { run(command); });
        if (validation.checked) {
            action->setCheckable(true);
            action->setChecked(*validation.checked);
        }
    }
}

QString buttonTitle(const Validation& validation)
{
    QString title = validation.destructive ? localized::withEllipsis(validation.titleKey)
                                           : localized::text(validation.titleKey);
    if (!validation.shortcut.isEmpty())
        title += QStringLiteral(" (") + validation.shortcut.toString(QKeySequence::NativeText) + u')';
    return title;
}

} // namespace nimo::RecipeCommands
