#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <optional>

class QAction;
class QMenu;
class QMenuBar;

namespace nimo {

class RootViewController;

// The window's menus: File with the window's key commands and the Export menu of the recipes
// picked in the list (else of the recipe in front), Format with the four commands of the recipe
// text being edited, Recipe with the commands on the recipe in front, and View.
// Recipe commands are checked against the recipe each time the menu opens and again when one
// is chosen, by menu or key.
class MainMenu : public QObject {
    Q_OBJECT
public:
    enum class Command { save, edit, wantToCook, favorite, print, copyNimoLink, openInBrowser, delete_ };

    // What validation reads of the app: whether something is shown over the window, the recipe
    // screen of the section in front, its recipe and that recipe's source.
    struct Facts {
        enum class Store { none, recipe, feedRecipe, otherManaged, notManaged };
        bool presenting = false;
        bool hasScreen = false;
        bool recipeEmpty = true;
        bool editing = false;
        // The recipe's delete waits for the store.
        bool deleting = false;
        Store store = Store::none;
        bool calendarCurrent = false;
        bool calendarHasSelectedEvent = false;
        bool favorite = false;
        bool wantToCook = false;
        bool canOpenInBrowser = false;
        bool linkIsWeb = false;
        bool hasNimoLink = false;
    };
    struct Validation {
        bool enabled = true;
        // A title key, and whether the ellipsis follows it.
        std::optional<QString> titleKey;
        bool ellipsis = false;
        std::optional<QString> symbol;
        std::optional<bool> checked;
    };

    static Validation validate(Command command, const Facts& facts);
    static Facts currentFacts();

    MainMenu(QMenuBar* bar, RootViewController* root);

    QMenu* formatMenu() const { return format_; }
    QMenu* recipeMenu() const { return recipe_; }
    QMenu* exportMenu() const { return export_; }
    QAction* action(Command command) const;

    void perform(Command command);

private:
    QAction* add(QMenu* menu, Command command, const QKeySequence& shortcut);
    void validateAll(bool shown);
    QAction* formatAction(QMenu* menu, const QString& titleKey, bool ellipsis, const QString& symbol,
                          const QString& command);
    void performDelete();
    void fillExportMenu();

    QPointer<RootViewController> root_;
    QMenu* format_;
    QMenu* recipe_;
    QMenu* export_;
    // The recipe's own export menu whose actions the File menu shows.
    QPointer<QMenu> exportSource_;
    QHash<int, QAction*> actions_;
};

} // namespace nimo
