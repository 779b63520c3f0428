#pragma once

#include "app/shell/Source.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <functional>
#include <memory>
#include <optional>

class QUrl;
class QWidget;

namespace pantry {
class Recipe;
}

namespace platform {
class Event;
}

namespace nimo {

class RecipeScreen;

// One top-level area of the app: recipes, feeds, browser, meal plan, groceries and opened
// documents. Each is one object for the life of the process. A section names itself, builds
// its sidebar section, remembers the item selected in it across launches, creates its screens
// on demand and hands them to the layouts. The section in front is Content::current().
//
// The screens of a section come from the subsystem that owns it: that subsystem registers a
// factory for its section's class before the section is first used; a section without one is
// the shell's stand-in, which shows its sidebar entries and a message in place of its screens.
class Content : public QObject {
    Q_OBJECT
public:
    static inline const QString selectedItemWillChangeNotification = QStringLiteral("Content.selectedItemWillChange");
    static inline const QString selectedItemDidChangeNotification = QStringLiteral("Content.selectedItemDidChange");
    static inline const QString selectionDidChangeNotification = QStringLiteral("Content.selectionDidChange");
    static inline const QString didChangeNotification = QStringLiteral("Content.didChange");
    static inline const QString currentKey = QStringLiteral("state.content");

    struct Id {
        static inline const QString recipes = QStringLiteral("recipes");
        static inline const QString feeds = QStringLiteral("sites");
        static inline const QString browser = QStringLiteral("browser");
        static inline const QString calendar = QStringLiteral("calendar");
        static inline const QString shopping = QStringLiteral("shopping");
        static inline const QString documents = QStringLiteral("documents");
    };
    // The ids of the sections' fixed sidebar entries.
    struct EntryId {
        static inline const QString allRecipes = QStringLiteral("recipes.all");
        static inline const QString recentRecipes = QStringLiteral("recipes.recent");
        static inline const QString wantToCook = QStringLiteral("recipes.want-to-cook");
        static inline const QString favorites = QStringLiteral("recipes.favorites");
        static inline const QString uncategorized = QStringLiteral("recipes.uncategorized");
        static inline const QString allFeeds = QStringLiteral("feeds.all");
        static inline const QString browser = QStringLiteral("browser-browser");
        static inline const QString plan = QStringLiteral("calendar-plan");
        static inline const QString groceries = QStringLiteral("shopping-list");
    };

    using Factory = std::function<std::unique_ptr<Content>()>;
    // Gives a section its class; takes effect for a section not created yet.
    static void registerSection(const QString& identifier, Factory factory);

    static Content& recipes();
    static Content& feeds();
    static Content& browser();
    static Content& calendar();
    static Content& shopping();
    static Content& documents();
    // The section with the identifier, or none for an unknown one.
    static Content* section(const QString& identifier);
    // Drops every section and the current one, so that the next use starts afresh (tests).
    static void reset();

    // The section in front, restored from the standard defaults on first use.
    static Content& current();
    // Makes a section current, whether or not it already is: persists it, runs the change
    // handler and posts "Content.didChange" and "Content.selectionDidChange".
    static void setCurrent(Content& content);
    // Run after every change of the current section; the root controller installs it.
    static std::function<void()>& changeHandler();
    // True while the current section is still the one restored at launch.
    static bool isRestoring();
    // The recipe screen of the current section: recipes, feeds, browser and plan have one.
    static RecipeScreen* currentRecipeController();
    // The object "Content.selectionDidChange" carries when the current section changed.
    static const void* classObject();

    ~Content() override;

    virtual QString identifier() const { return QStringLiteral("content"); }
    // The section's item with the identifier, or its default item; none in the base.
    virtual std::optional<Source::Item> item(const std::optional<QString>& id) const;
    const std::optional<Source::Item>& selectedItem() const { return selectedItem_; }
    // Posts "Content.selectedItemWillChange" always; when the id changed, persists it and posts
    // "Content.selectedItemDidChange" and "Content.selectionDidChange".
    void setSelectedItem(const Source::Item& item);
    // The title of what the section shows; none in the base.
    virtual std::optional<QString> title() const { return std::nullopt; }
    virtual Source::Section makeSourceRegular() const;
    const Source::Section& sourceRegular();
    void setSourceRegular(const Source::Section& section) { sourceRegular_ = section; }

    bool loaded = false;
    // Creates the section's screens; callers run it through loadIfNeeded().
    virtual void loadControllers() { }
    void loadIfNeeded();

    // The screens the layouts show. The section keeps them; a layout that is taken down hands
    // them back without deleting them.
    virtual QWidget* supplementaryViewController();
    virtual QWidget* secondaryViewController();
    virtual QWidget* compactViewController();
    virtual bool searchable() const { return false; }
    // The search field that the Search command focuses.
    virtual QWidget* searchController() { return nullptr; }
    // Ends a search running in the section (before another item is selected).
    virtual void deactivateSearch() { }
    virtual RecipeScreen* recipeController() const { return nullptr; }

    // The rows shown under the section's main entry (categories, feed subscriptions).
    virtual QList<Source::Item> childItems() const { return {}; }
    // The entry the child rows hang under, when the section has one.
    virtual std::optional<Source::Item> childParent() const { return std::nullopt; }
    // One observer of the child rows (the layout shown); a new one replaces it.
    void setChildrenObserver(const QObject* observer, std::function<void()> handler);

    // Operations other parts of the app ask of a section; the owner of the section gives them.
    // Brings the section in front.
    virtual void makeCurrent() { setCurrent(*this); }
    // Opens one of the section's links (a recipe link, a planned meal).
    virtual void openLink(const QUrl& url);
    // A new empty recipe in the section's recipe screen.
    virtual void newRecipe(bool animated) { Q_UNUSED(animated); }
    // The planned meal selected in the section's list (the meal plan).
    virtual std::shared_ptr<platform::Event> selectedEvent() const { return nullptr; }
    // The recipes the user picked in the section's list while selecting several, in the
    // list's order; none while the list is not selecting.
    virtual QList<std::shared_ptr<const pantry::Recipe>> selectedRecipes() const { return {}; }

protected:
    Content();
    void childrenDidChange();

private:
    static Content& sectionFor(const QString& identifier);
    void restoreSelection();
    // A chosen child row follows its object: a new title shows at once, and a row whose
    // object went gives way to the section's main entry.
    void keepSelectedChildValid();

    std::optional<Source::Item> selectedItem_;
    std::optional<Source::Section> sourceRegular_;
    QPointer<QWidget> supplementary_, secondary_, compact_;
    QPointer<const QObject> childrenObserver_;
    std::function<void()> childrenHandler_;
};

} // namespace nimo
