#include "app/shell/MainMenu.h"

#include "app/shell/AppServices.h"
#include "app/shell/CancelEditingGuard.h"
#include "app/shell/Content.h"
#include "app/shell/Localized.h"
#include "app/shell/RecipeScreen.h"
#include "app/shell/RootViewController.h"
#include "app/shell/SaveReporting.h"
#include "app/store/FeedObjects.h"
#include "app/store/RecipeObject.h"
#include "framework/model/Recipe.h"
#include "framework/model/RecipeSaving.h"
#include "framework/services/AppLinks.h"
#include "framework/services/Planning.h"
#include "framework/text/UrlStrings.h"
#include "framework/textviews/TextViewBase.h"
#include "framework/ui/Alert.h"
#include "platform/calendar/CalendarItem.h"
#include "platform/ui/Symbols.h"

#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QMenuBar>

namespace nimo {

namespace {

using Facts = MainMenu::Facts;

struct CommandSpec {
    MainMenu::Command command;
    const char* titleKey;
    bool ellipsis;
    const char* symbol;
};

const CommandSpec specs[] = {
    {MainMenu::Command::save, ".Save", false, "square.and.arrow.down"},
    {MainMenu::Command::edit, ".Edit", true, "ellipsis"},
    {MainMenu::Command::wantToCook, "recipe.WantToCook", false, "flag"},
    {MainMenu::Command::favorite, "recipe.Favorite", false, "heart"},
    {MainMenu::Command::print, ".Print", true, "printer"},
    {MainMenu::Command::copyNimoLink, "recipe.CopyNimoLink", false, "link"},
    {MainMenu::Command::openInBrowser, "recipe.OpenInBrowser", true, "safari"},
    {MainMenu::Command::delete_, ".Delete", true, "trash"},
};

const CommandSpec& commandSpec(MainMenu::Command command)
{
    for (const CommandSpec& each : specs)
        if (each.command == command)
            return each;
    return specs[0];
}

QString title(const QString& key, bool ellipsis)
{
    return ellipsis ? localized::withEllipsis(key) : localized::text(key);
}

bool isManaged(Facts::Store store)
{
    return store == Facts::Store::recipe || store == Facts::Store::feedRecipe || store == Facts::Store::otherManaged;
}

} // namespace

MainMenu::Validation MainMenu::validate(Command command, const Facts& facts)
{
    Validation result;
    const bool showable = facts.hasScreen && !facts.recipeEmpty && !facts.editing;
    switch (command) {
    case Command::edit:
        result.titleKey = QStringLiteral(".Edit");
        result.ellipsis = true;
        result.symbol = QStringLiteral("ellipsis");
        if (showable && facts.store != Facts::Store::recipe) {
            result.titleKey = QStringLiteral("recipe.AddThis");
            result.symbol = QStringLiteral("plus.circle");
        }
        result.enabled = showable && !facts.deleting;
        break;
    case Command::delete_:
        result.titleKey = QStringLiteral(".Delete");
        result.ellipsis = true;
        if (facts.store == Facts::Store::feedRecipe) {
            result.titleKey = QStringLiteral("feeds.DeleteRecipe");
        } else if (isManaged(facts.store) && facts.calendarCurrent) {
            result.titleKey = QStringLiteral("plan.DeleteRecipe");
            result.ellipsis = false;
        }
        result.enabled = isManaged(facts.store) || (facts.calendarCurrent && facts.calendarHasSelectedEvent);
        break;
    case Command::save:
        result.enabled = facts.hasScreen && facts.editing;
        break;
    case Command::favorite:
        result.enabled = facts.store == Facts::Store::recipe;
        result.checked = result.enabled && facts.favorite;
        break;
    case Command::wantToCook:
        result.enabled = facts.store == Facts::Store::recipe;
        result.checked = result.enabled && facts.wantToCook;
        break;
    case Command::print:
        result.enabled = showable;
        break;
    case Command::openInBrowser:
        result.enabled = facts.canOpenInBrowser && facts.linkIsWeb;
        break;
    case Command::copyNimoLink:
        result.enabled = facts.hasNimoLink;
        break;
    }
    if (facts.presenting)
        result.enabled = false;
    return result;
}

MainMenu::Facts MainMenu::currentFacts()
{
    Facts facts;
    RootViewController* root = RootViewController::shared();
    facts.presenting = !root || root->isPresenting();
    facts.calendarCurrent = &Content::current() == &Content::calendar();
    facts.calendarHasSelectedEvent = facts.calendarCurrent && Content::calendar().selectedEvent();
    RecipeScreen* screen = Content::currentRecipeController();
    const auto recipe = screen ? screen->recipe() : nullptr;
    facts.hasScreen = screen != nullptr;
    if (!recipe)
        return facts;
    facts.recipeEmpty = recipe->isEmpty();
    facts.editing = screen->isEditingRecipe();
    facts.canOpenInBrowser = screen->canOpenInBrowser();
    facts.linkIsWeb = recipe->link() && pantry::String::isLink(*recipe->link());
    facts.hasNimoLink = recipe->nimoLink().has_value();
    const auto& store = recipe->store();
    if (const auto object = std::dynamic_pointer_cast<RecipeObject>(store)) {
        facts.store = Facts::Store::recipe;
        facts.deleting = deleteWaits(object->objectID());
        facts.favorite = object->favorite();
        facts.wantToCook = object->wantToCook();
    } else if (std::dynamic_pointer_cast<FeedRecipeObject>(store)) {
        facts.store = Facts::Store::feedRecipe;
    } else if (std::dynamic_pointer_cast<platform::ManagedObject>(store)) {
        facts.store = Facts::Store::otherManaged;
    } else {
        facts.store = Facts::Store::notManaged;
    }
    return facts;
}

MainMenu::MainMenu(QMenuBar* bar, RootViewController* root) : QObject(bar), root_(root)
{
    QMenu* file = bar->addMenu(localized::text(QStringLiteral("menu.File")));
    export_ = new QMenu(localized::text(QStringLiteral(".Export")), file);
    export_->setIcon(platform::Symbols::icon(QStringLiteral("tray.and.arrow.up")));
    for (QAction* command : root->keyCommands()) {
        file->addAction(command);
        if (command == root->importCommand())
            file->addMenu(export_);
    }
    file->addSeparator();
    QAction* quit = file->addAction(localized::text(QStringLiteral("menu.Quit")));
    // The desktop's keys for Quit, Ctrl+Q where its key scheme has none.
    const QList<QKeySequence> quitKeys = QKeySequence::keyBindings(QKeySequence::Quit);
    quit->setShortcuts(quitKeys.isEmpty() ? QList<QKeySequence>{QKeySequence(Qt::CTRL | Qt::Key_Q)} : quitKeys);
    // Quit is the program's, not the main window's: it works from cook mode's window too.
    quit->setShortcutContext(Qt::ApplicationShortcut);
    // An unsaved edit is asked about before anything closes.
    connect(quit, &QAction::triggered, root,
            [root] { CancelEditingGuard::run(root, [] { QApplication::closeAllWindows(); }); });
    connect(file, &QMenu::aboutToShow, root, [root] { root->validateKeyCommands(true); });
    connect(file, &QMenu::aboutToShow, this, &MainMenu::fillExportMenu);
    connect(file, &QMenu::aboutToHide, root, [root] { root->validateKeyCommands(false); });

    // The format commands go to the text being edited, which answers them itself.
    format_ = bar->addMenu(localized::text(QStringLiteral("menu.Format")));
    format_->setObjectName(QStringLiteral("Recipe.Format"));
    formatAction(format_, QStringLiteral("text.Heading"), false, QStringLiteral("number"),
                 QStringLiteral("customAction_heading:"));
    formatAction(format_, QStringLiteral("text.Bold"), false, QStringLiteral("bold"),
                 QStringLiteral("customAction_bold:"));
    formatAction(format_, QStringLiteral("text.Italic"), false, QStringLiteral("italic"),
                 QStringLiteral("customAction_italic:"));
    formatAction(format_, QStringLiteral("text.Link"), true, QStringLiteral("link"),
                 QStringLiteral("customAction_linkRecipe:"));

    recipe_ = bar->addMenu(localized::text(QStringLiteral(".Recipe")));
    recipe_->setObjectName(QStringLiteral("Recipe"));
    add(recipe_, Command::save, QKeySequence(Qt::CTRL | Qt::Key_S));
    add(recipe_, Command::edit, QKeySequence(Qt::CTRL | Qt::Key_E));
    recipe_->addSeparator();
    add(recipe_, Command::wantToCook, QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_C));
    add(recipe_, Command::favorite, QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_F));
    recipe_->addSeparator();
    add(recipe_, Command::print, QKeySequence(Qt::CTRL | Qt::Key_P));
    add(recipe_, Command::copyNimoLink, QKeySequence(Qt::CTRL | Qt::Key_Y));
    add(recipe_, Command::openInBrowser, QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_L));
    recipe_->addSeparator();
    add(recipe_, Command::delete_, QKeySequence(Qt::Key_Backspace));
    connect(recipe_, &QMenu::aboutToShow, this, [this] { validateAll(true); });
    connect(recipe_, &QMenu::aboutToHide, this, [this] { validateAll(false); });
}

QAction* MainMenu::formatAction(QMenu* menu, const QString& titleKey, bool ellipsis, const QString& symbol,
                                const QString& command)
{
    QAction* made = menu->addAction(platform::Symbols::icon(symbol), title(titleKey, ellipsis));
    made->setShortcut(pantry::TextViewBase::formattingKey(command));
    made->setAutoRepeat(false);
    // The recipe text that has the keyboard, while it is edited and takes the command.
    const auto target = [command]() -> pantry::TextViewBase* {
        auto* text = qobject_cast<pantry::TextViewBase*>(QApplication::focusWidget());
        return text && text->canPerformAction(command) ? text : nullptr;
    };
    connect(menu, &QMenu::aboutToShow, made, [made, target] { made->setEnabled(target() != nullptr); });
    // Outside the shown menu the key stays reachable, and finds its text when it is pressed.
    connect(menu, &QMenu::aboutToHide, made, [made] { made->setEnabled(true); });
    connect(made, &QAction::triggered, this, [target, command] {
        if (pantry::TextViewBase* text = target())
            text->perform(command);
    });
    return made;
}

QAction* MainMenu::add(QMenu* menu, Command command, const QKeySequence& shortcut)
{
    const CommandSpec& each = commandSpec(command);
    QAction* made = menu->addAction(platform::Symbols::icon(QString::fromLatin1(each.symbol)),
                                    title(QString::fromLatin1(each.titleKey), each.ellipsis));
    made->setShortcut(shortcut);
    made->setAutoRepeat(false);
    made->setCheckable(command == Command::favorite || command == Command::wantToCook);
    connect(made, &QAction::triggered, this, [this, command] {
        if (validate(command, currentFacts()).enabled)
            perform(command);
    });
    actions_.insert(int(command), made);
    return made;
}

QAction* MainMenu::action(Command command) const
{
    return actions_.value(int(command));
}

void MainMenu::validateAll(bool shown)
{
    const Facts facts = currentFacts();
    for (auto it = actions_.constBegin(); it != actions_.constEnd(); ++it) {
        const Command command = Command(it.key());
        QAction* each = it.value();
        const Validation result = validate(command, facts);
        const CommandSpec& base = commandSpec(command);
        each->setText(title(result.titleKey.value_or(QString::fromLatin1(base.titleKey)),
                            result.titleKey ? result.ellipsis : base.ellipsis));
        each->setIcon(platform::Symbols::icon(result.symbol.value_or(QString::fromLatin1(base.symbol))));
        if (result.checked)
            each->setChecked(*result.checked);
        // Outside a shown menu every command stays reachable by its key and checks itself.
        each->setEnabled(!shown || result.enabled);
    }
}

void MainMenu::perform(Command command)
{
    RecipeScreen* screen = Content::currentRecipeController();
    const auto recipe = screen ? screen->recipe() : nullptr;
    if (command == Command::delete_) {
        performDelete();
        return;
    }
    if (!screen)
        return;
    switch (command) {
    case Command::save:
        screen->save();
        break;
    case Command::edit:
        screen->add();
        break;
    case Command::print:
        screen->print();
        break;
    case Command::openInBrowser:
        screen->openInBrowser();
        break;
    case Command::copyNimoLink:
        if (const auto link = recipe ? recipe->nimoLink() : std::nullopt)
            pantry::URL::writeToPastebaord(*link);
        break;
    case Command::favorite:
    case Command::wantToCook:
        if (const auto object = recipe ? std::dynamic_pointer_cast<RecipeObject>(recipe->store()) : nullptr) {
            if (command == Command::favorite)
                markReporting({object->objectID()}, Mark::favorite, !object->favorite(), root_);
            else
                markReporting({object->objectID()}, Mark::wantToCook, !object->wantToCook(), root_);
        }
        break;
    case Command::delete_:
        break;
    }
}

void MainMenu::fillExportMenu()
{
    export_->clear();
    delete exportSource_.data();
    const auto& services = AppServices::shared();
    // Recipes picked in the list go out together; otherwise the recipe on the screen does.
    const auto chosen = Content::current().selectedRecipes();
    RecipeScreen* screen = Content::currentRecipeController();
    const auto shown = screen ? screen->recipe() : nullptr;
    const Facts facts = currentFacts();
    if (chosen.size() > 1 && services.exportRecipes && !facts.presenting)
        exportSource_ = services.exportRecipes(chosen, root_);
    else if (chosen.size() == 1 && services.exportRecipe && !facts.presenting)
        exportSource_ = services.exportRecipe(chosen.first(), root_);
    else if (chosen.isEmpty() && validate(Command::print, facts).enabled && services.exportRecipe && shown)
        exportSource_ = services.exportRecipe(shown, root_);
    if (exportSource_)
        export_->addActions(exportSource_->actions());
    export_->menuAction()->setEnabled(!export_->isEmpty());
}

void MainMenu::performDelete()
{
    // A planned meal goes only once the user confirmed: the bare key is easily hit.
    if (&Content::current() == &Content::calendar()) {
        const std::shared_ptr<platform::Event> event = Content::calendar().selectedEvent();
        if (!event)
            return;
        pantry::Alert::confirm(root_, localized::text(QStringLiteral("plan.RemoveQuestion")),
                               event->title.value_or(QString()), localized::text(QStringLiteral(".Cancel")),
                               localized::text(QStringLiteral("plan.DeleteRecipe")), true, [event](bool confirmed) {
                                   if (confirmed)
                                       pantry::Planning::shared().delete_(*event);
                               });
        return;
    }
    RecipeScreen* screen = Content::currentRecipeController();
    const auto recipe = screen ? screen->recipe() : nullptr;
    if (!recipe || !std::dynamic_pointer_cast<platform::ManagedObject>(recipe->store()))
        return;
    // The delete acts on the recipe the question named, whatever the screen shows by then.
    QPointer<QWidget> shownBy(screen->screenWidget());
    QPointer<RootViewController> root = root_;
    const bool unsavedEdit = screen->hasUnsavedEdit();
    pantry::Alert::confirmRecipeDelete(
        root_, storedTitle(*recipe),
        [recipe, shownBy, root](bool confirmed) {
            if (!confirmed)
                return;
            RecipeScreen* now = shownBy ? dynamic_cast<RecipeScreen*>(shownBy.data()) : nullptr;
            if (now && now->recipe() == recipe) {
                now->deleteRecipe();
                return;
            }
            // A library recipe goes on the store's background, and a failure is told once known.
            if (const auto object = std::dynamic_pointer_cast<RecipeObject>(recipe->store())) {
                deleteReporting({object->objectID()}, root);
                return;
            }
            pantry::RecipeSaving* saving = pantry::Recipe::saving();
            if (saving && !saving->delete_(recipe))
                pantry::Alert::inform(root, localized::text(QStringLiteral("recipe.DeleteFailed")), QString(),
                                      localized::text(QStringLiteral(".OK")));
        },
        unsavedEdit);
}

} // namespace nimo
