#pragma once

#include "app/shell/Source.h"

#include <QList>
#include <QString>
#include <QUrl>
#include <functional>
#include <memory>
#include <optional>

class QMenu;
class QMimeData;
class QWidget;

namespace pantry {
class Recipe;
}

namespace platform {
class ManagedObject;
}

namespace nimo {

// What the shell asks of the parts of the app that bring their own screens and services
// (timers, feeds, files, preferences, scanner, meal plan, groceries). The program fills the
// slots as it starts; tests fill their own. An empty slot is a part this program does not
// carry yet: the shell leaves its commands out or tells the user.
struct AppServices {
    static AppServices& shared();

    // Start-up, in the order the launch runs them.
    // Removes what imports of an earlier run that was killed left unpacked.
    std::function<void()> removeImportLeftovers;
    std::function<void()> startTimers;
    std::function<void()> startDayTracker;
    std::function<void()> refreshFeeds;

    // Readies the window, before it is first shown, for what the parts draw in it: a window is
    // made anew when something in it needs a surface of another kind.
    std::function<void(QWidget* window)> prepareWindow;

    // Activation of the window.
    std::function<void()> removeDeliveredNotifications;
    std::function<void()> updateLiveActivities;

    // The settings screen, showing one page ("sync") or its index (empty).
    std::function<QWidget*(const QString& page)> makePreferences;
    // What the settings ask of other parts: the screen-lock policy, and the review of the
    // user's own recipes for a shared collection (false: there are none).
    std::function<void()> updateIdleTimer;
    std::function<bool(QWidget* presenter)> reviewMyRecipes;
    // The scanner; it hands what it read to the recipes section itself.
    std::function<QWidget*()> makeScanner;

    // Opens recipe files for review; `done` runs once the files are no longer needed.
    std::function<void(const QList<QUrl>& files, QWidget* presenter, std::function<void()> done)> importDocuments;
    // The largest file of this one's kind that the import reads: a larger one is refused.
    std::function<qint64(const QString& path)> largestImport;
    // Installs the exporter's progress hook (recipes written so far) and end hook.
    std::function<void(std::function<void(int written)> progress, std::function<void()> finish)> setExportHandlers;
    // Sidebar entries as recipe collection files.
    std::function<bool(const Source::Item& item)> canExport;
    std::function<void(QWidget* presenter, const Source::Item& item, bool share, QWidget* anchor)> exportItem;
    std::function<QMimeData*(const Source::Item& item)> dragData;
    // The file picker of the Import action; what is picked goes to importDocuments.
    std::function<void(QWidget* presenter)> pickDocuments;
    // A recipe's ways out, for the recipe screen's menu and the lists' context menus: the
    // print panel, and the Share and Export submenus (owned by the caller).
    std::function<void(const std::shared_ptr<const pantry::Recipe>& recipe, QWidget* presenter)> printRecipe;
    std::function<QMenu*(const std::shared_ptr<const pantry::Recipe>& recipe, QWidget* presenter, QWidget* anchor)>
        shareRecipe;
    std::function<QMenu*(const std::shared_ptr<const pantry::Recipe>& recipe, QWidget* presenter)> exportRecipe;
    // The same Export submenu for several recipes at once, each written into one folder.
    std::function<QMenu*(const QList<std::shared_ptr<const pantry::Recipe>>& recipes, QWidget* presenter)>
        exportRecipes;
    // A web page's ways out (the browser's Share Link): copy, open elsewhere, e-mail.
    std::function<QMenu*(const QUrl& url, const QString& subject, QWidget* presenter)> shareLink;

    // Editors of categories and feeds, and the screen that subscribes to a feed.
    std::function<QWidget*(const std::shared_ptr<platform::ManagedObject>& category, std::function<void()> willSave)>
        makeCategoryEditor;
    std::function<QWidget*(const std::shared_ptr<platform::ManagedObject>& feed)> makeFeedEditor;
    std::function<QWidget*()> makeAddFeed;

    // Recipe actions shared with the lists. The browser opens at once: every caller asks about
    // an unsaved edit first, and a question asked inside another is dropped.
    std::function<void(const QUrl& url)> openURLInBrowser;
    std::function<void(const QString& ingredients, const std::optional<QString>& language)> addToGroceries;
    std::function<void(const std::shared_ptr<platform::ManagedObject>& recipe)> addToCalendar;

    // Cook mode on a recipe, which the recipe screen's menu opens.
    std::function<void(const std::shared_ptr<pantry::Recipe>& recipe, QWidget* presenter)> cookRecipe;
};

// Runs the screen-lock policy (the updateIdleTimer slot) when the program has one: the recipe
// screens and the cook pages call it whenever what they show changes.
void runScreenLockPolicy();

} // namespace nimo
