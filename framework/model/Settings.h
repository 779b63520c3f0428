#pragma once

#include "framework/model/DateTime.h"
#include "framework/ui/Appearance.h"

#include <QHash>
#include <QList>
#include <QString>
#include <QUrl>
#include <functional>
#include <memory>
#include <optional>

class QObject;

namespace platform {
class Defaults;
}

namespace pantry {

// The user's choices, kept in the app group's shared defaults so that the app and both
// extensions see the same values. Observers of a key run inside the setter that wrote it on
// the main thread, and on the main queue soon after a write from any other thread, since they
// redraw screens. Writes by another process are seen by the next read but notify no one.
class Settings {
public:
    // The values of iCloudContainer.
    struct Container {
        static constexpr int private_ = 0;
        static constexpr int owner = 1;
        static constexpr int shared = 2;
    };

    enum class RecipeSort { title = 1, newest = 2, oldest = 3 };
    static std::optional<RecipeSort> recipeSort(qint64 rawValue);

    struct SearchEngine {
        QString title;
        // The bare web host: no scheme, no path.
        QString url;
        QString path;
        QString query;
    };
    static const QList<SearchEngine>& availableSearchEngines();

    static inline const QString iCloudSyncEnabledKey = QStringLiteral("sync.icloud");
    static inline const QString iCloudContainerKey = QStringLiteral("sync.icloud.container");
    static inline const QString remindersListKey = QStringLiteral("groceries.reminders.list");
    static inline const QString calendarKey = QStringLiteral("planning.calender");
    // The CalDAV account of the meal plan and the grocery list; none: local calendar files.
    static inline const QString calendarAccountServerKey = QStringLiteral("calendar.account.server");
    static inline const QString calendarAccountUserKey = QStringLiteral("calendar.account.user");
    static inline const QString calendarBreakfastKey = QStringLiteral("calendar.breakfast");
    static inline const QString calendarLunchKey = QStringLiteral("calendar.lunch");
    static inline const QString calendarDinnerKey = QStringLiteral("calendar.dinner");
    static inline const QString calendarDisplayInRecipeListsKey = QStringLiteral("calendar.display.recipe-lists");
    static inline const QString calendarDisplayInDishviewKey = QStringLiteral("calendar.display.recipe-viewer");
    static inline const QString searchEngineKey = QStringLiteral("browser.search-engine");
    static inline const QString fullscreenCookModeKey = QStringLiteral("recipe.cooker.fullscreen");
    static inline const QString cookModeDisablesAutoLockKey = QStringLiteral("recipe.cooker.disable.auto.lock");
    static inline const QString dishviewDisablesAutoLockKey = QStringLiteral("recipe.viewer.disable.auto.lock");
    static inline const QString appAppearanceKey = QStringLiteral("app.appearance");
    static inline const QString appAppearanceReduceColorsKey = QStringLiteral("app.appearance.reduce-colors");
    static inline const QString appAppearanceIncreaseContrastKey = QStringLiteral("app.appearance.increase-contrast");
    static inline const QString appAppearanceFontStyleKey = QStringLiteral("app.appearance.font-style");
    static inline const QString recipeListThumbnailKey = QStringLiteral("recipe.list.thumbnail");
    static inline const QString dishviewTintIngredientsKey = QStringLiteral("recipe.viewer.ingrdients.tint");
    static inline const QString printFontSizeKey = QStringLiteral("recipes.print.font-size");
    static inline const QString recipesSortingKey = QStringLiteral("recipes.sort");
    static inline const QString feedRecipesSortingKey = QStringLiteral("feeds.recipes.sort");
    // The makers' online help page, and their page for a review of the app.
    static inline const QString helpAddressKey = QStringLiteral("app.help.address");
    static inline const QString reviewAddressKey = QStringLiteral("app.review.address");

    // The one instance, over the app group's shared defaults.
    static Settings& shared();
    // Tests put an instance over defaults of their own in its place.
    static void replaceShared(std::unique_ptr<Settings> settings);

    explicit Settings(platform::Defaults& defaults);
    ~Settings();
    Settings(const Settings&) = delete;
    Settings& operator=(const Settings&) = delete;

    platform::Defaults& defaults() const { return defaults_; }
    const QString defaultRemindersList = QStringLiteral("Nimo");
    const QString defaultCalendar = QStringLiteral("Nimo");
    const QString defaultSearchEngine = QStringLiteral("Google");
    const QString defaultHelpAddress = QStringLiteral("https://nimo.app/help");
    const QString defaultReviewAddress = QStringLiteral("https://nimo.app/review?action=write-review");

    // The stored value read as a boolean; the default only when nothing is stored.
    bool bool_(const QString& key, bool defaultValue) const;

    // Calls the handler after every write to the key through this object, for as long as
    // the observer lives. Registrations cannot be removed; they end with their observer.
    void add(const QObject* observer, const QString& key, std::function<void()> handler);
    void add(std::weak_ptr<const void> observer, const QString& key, std::function<void()> handler);

    bool iCloudSyncEnabled() const;
    void setICloudSyncEnabled(bool value);
    int iCloudContainer() const;
    void setICloudContainer(int value);
    QString remindersList() const;
    void setRemindersList(const QString& value);
    QString calendar() const;
    void setCalendar(const QString& value);
    // Empty when no account is named.
    QString calendarAccountServer() const;
    void setCalendarAccountServer(const QString& value);
    QString calendarAccountUser() const;
    void setCalendarAccountUser(const QString& value);
    Date::Time calendarBreakfast() const;
    void setCalendarBreakfast(Date::Time value);
    Date::Time calendarLunch() const;
    void setCalendarLunch(Date::Time value);
    Date::Time calendarDinner() const;
    void setCalendarDinner(Date::Time value);
    bool calendarDisplayInRecipeLists() const;
    void setCalendarDisplayInRecipeLists(bool value);
    bool calendarDisplayInDishview() const;
    void setCalendarDisplayInDishview(bool value);
    bool hasPreferredSearchEngine() const;
    QString searchEngine() const;
    void setSearchEngine(const QString& value);
    // The chosen engine's search address for the query, or its home page without one.
    QUrl searchUrl(const std::optional<QString>& query) const;
    bool fullscreenCookMode() const;
    void setFullscreenCookMode(bool value);
    bool cookModeDisablesAutoLock() const;
    void setCookModeDisablesAutoLock(bool value);
    bool dishviewDisablesAutoLock() const;
    void setDishviewDisablesAutoLock(bool value);
    int appAppearance() const;
    void setAppAppearance(int value);
    bool prefersLightAppearance() const;
    bool prefersDarkAppearance() const;
    bool appAppearanceReduceColors() const;
    void setAppAppearanceReduceColors(bool value);
    bool appAppearanceIncreaseContrast() const;
    void setAppAppearanceIncreaseContrast(bool value);
    UIFontDescriptorSystemDesign appAppearanceFontStyle() const;
    void setAppAppearanceFontStyle(UIFontDescriptorSystemDesign value);
    Appearance::ThumbnailPosition recipeListThumbnail() const;
    void setRecipeListThumbnail(Appearance::ThumbnailPosition value);
    bool dishviewTintIngredients() const;
    void setDishviewTintIngredients(bool value);
    double printFontSize() const;
    void setPrintFontSize(double value);
    // The sort of the "recipes" or "feeds" list; 1 for any other context.
    int sorting(const std::optional<QString>& context) const;
    void setSorting(int value, const std::optional<QString>& context);
    int recipesSorting() const;
    void setRecipesSorting(int value);
    int feedRecipesSorting() const;
    void setFeedRecipesSorting(int value);
    // The stored address, or the default when none is stored or it is no web address.
    QUrl helpAddress() const;
    void setHelpAddress(const QUrl& value);
    QUrl reviewAddress() const;
    void setReviewAddress(const QUrl& value);

private:
    struct Observer;
    void add(std::shared_ptr<Observer> observer, const QString& key);
    void notifyObservers(const QString& key);
    qint64 integer(const QString& key) const;
    std::optional<QString> string(const QString& key) const;
    Date::Time mealTime(const QString& key, Date::Time defaultTime) const;
    void setMealTime(const QString& key, Date::Time value);
    void setCompared(const QString& key, bool current, bool value);

    platform::Defaults& defaults_;
    QHash<QString, QList<std::shared_ptr<Observer>>> observers_;
    // Tells work queued for the main queue whether this object still exists.
    std::shared_ptr<const bool> alive_ = std::make_shared<const bool>(true);
};

} // namespace pantry
