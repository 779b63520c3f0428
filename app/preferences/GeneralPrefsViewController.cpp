/*
 * Builds the page of general settings out of rows that are closures over the shared settings.
 * Small functions make the choice rows, and viewDidLoad adds toggles, an information row and the
 * export button, sorts them into sections and displays the result as one snapshot. Choice rows
 * deal in names shown to the user, so their setters first turn a name back into the stored value,
 * except for search engines, where the title itself is passed on. Work that belongs to other parts
 * of the program is reached through PreferencesHooks, whose functions are looked up when a row
 * needs them.
 */
#include "app/preferences/GeneralPrefsViewController.h"

#include "app/preferences/PreferencesHooks.h"
#include "app/preferences/PrefsRows.h"
#include "framework/model/Settings.h"
#include "framework/ui/Font.h"
#include "framework/ui/NavigationController.h"

namespace nimo {

using pantry::Settings;
using namespace PrefsRows;

namespace {

Settings& settings()
{
    return Settings::shared();
}

// The position in this list is the stored number: 0 is Automatic, 1 is Dark and 2 is Light.
// Changing the order would give settings that are already saved another meaning.
QStringList appearanceNames()
{
    return {text(QStringLiteral("prefs.appearance.Automatic")), text(QStringLiteral("prefs.appearance.Dark")),
            text(QStringLiteral("prefs.appearance.Light"))};
}

// The thumbnail positions in the order the list offers them, with their names.
const QList<pantry::Appearance::ThumbnailPosition>& thumbnailPositions()
{
    using Position = pantry::Appearance::ThumbnailPosition;
    // The order must match thumbnailNames(), since a position found in one list is used in the
    // other: index 1 is Position::right here and the name for Right there.
    static const QList<Position> positions = {Position::left, Position::right, Position::none};
    return positions;
}

QStringList thumbnailNames()
{
    return {text(QStringLiteral("prefs.imagepreviews.Left")), text(QStringLiteral("prefs.imagepreviews.Right")),
            text(QStringLiteral("prefs.imagepreviews.None"))};
}

std::shared_ptr<PrefsEntry> appearance()
{
    // The getter uses value(), which gives an empty string for a stored number outside the list
    // instead of reading past its end.
    return std::make_shared<PrefsEntry::Select>(
        Settings::appAppearanceKey, text(QStringLiteral("prefs.Appearance")),
        [] { return appearanceNames().value(settings().appAppearance()); }, [] { return appearanceNames(); }, nullptr,
        [](const QString& value) {
            // The chosen name is looked up in a freshly made list, so choosing the name for Dark
            // finds 1 and stores 1. A name that isn't in the list gives -1 and leaves the setting
            // as it was.
            const qsizetype index = appearanceNames().indexOf(value);
            if (index >= 0)
                settings().setAppAppearance(int(index));
        });
}

std::shared_ptr<PrefsEntry> fontStyle()
{
    // Names and fonts are both built by walking Font::all(), so the font at a position belongs to
    // the name at that position. Skipping a design in only one of the loops would break the
    // pairing.
    const auto names = [] {
        QStringList list;
        for (const auto design : pantry::Font::all())
            list.append(pantry::Font::localizedName(design));
        return list;
    };
    return std::make_shared<PrefsEntry::Select>(
        Settings::appAppearanceFontStyleKey, text(QStringLiteral(".FontStyle")),
        [] { return pantry::Font::localizedName(settings().appAppearanceFontStyle()); }, names,
        [] {
            QList<QFont> fonts;
            for (const auto design : pantry::Font::all())
                fonts.append(
                    pantry::Font::preferredFont(pantry::TextStyle::body, pantry::FontWeight::semibold, design));
            return fonts;
        },
        [](const QString& value) {
            // The name is the only thing handed back, so the design is found by comparing
            // localized names. The first match is stored and ends the search; without a match
            // nothing changes.
            for (const auto design : pantry::Font::all()) {
                if (pantry::Font::localizedName(design) == value) {
                    settings().setAppAppearanceFontStyle(design);
                    return;
                }
            }
        });
}

std::shared_ptr<PrefsEntry> recipeListThumbnail()
{
    // The stored position becomes a name by way of its index: Position::none is at 2, which gives
    // the third name. A position missing from the list gives -1, for which value() returns an
    // empty string.
    return std::make_shared<PrefsEntry::Select>(
        Settings::recipeListThumbnailKey, text(QStringLiteral("prefs.imagepreviews.Label")),
        [] { return thumbnailNames().value(thumbnailPositions().indexOf(settings().recipeListThumbnail())); },
        [] { return thumbnailNames(); }, nullptr,
        [](const QString& value) {
            const qsizetype index = thumbnailNames().indexOf(value);
            if (index >= 0)
                settings().setRecipeListThumbnail(thumbnailPositions()[index]);
        });
}

std::shared_ptr<PrefsEntry> searchEngines()
{
    // This row needs no index: the getter's string is shown as it is, and the chosen title goes
    // straight to the setter.
    return std::make_shared<PrefsEntry::Select>(
        Settings::searchEngineKey, text(QStringLiteral("prefs.browser.SearchEngine")),
        [] { return settings().searchEngine(); },
        [] {
            QStringList titles;
            for (const auto& engine : Settings::availableSearchEngines())
                titles.append(engine.title);
            return titles;
        },
        nullptr, [](const QString& value) { settings().setSearchEngine(value); });
}

// Calling an empty std::function throws, so a hook that nobody has filled in is skipped here.
void runHook(const std::function<void()>& hook)
{
    if (hook)
        hook();
}

} // namespace

GeneralPrefsViewController::GeneralPrefsViewController(QWidget* parent) : PrefsViewController(parent)
{
}

SourceItem GeneralPrefsViewController::item()
{
    // The closure makes a new page on each call, without a parent; whoever calls it has to take
    // the page over.
    return {QStringLiteral("GeneralPrefsViewController"), text(QStringLiteral("prefs.General")),
            QStringLiteral("gearshape"), SourceItem::Kind::page, [] { return new GeneralPrefsViewController; }};
}

void GeneralPrefsViewController::viewDidLoad()
{
    PrefsViewController::viewDidLoad();
    // The hook is fetched inside the closure, when a toggle runs it. A hook replaced after the
    // page was built is therefore still the one that gets called.
    const auto idleTimer = [] { runHook(PreferencesHooks::shared().updateIdleTimer); };
    QPointer<GeneralPrefsViewController> guard(this);
    // The row's closure may outlive the page, so it checks the guarded pointer first. The export
    // also needs a navigation controller, which is handed over as the presenter, and a filled
    // hook; if one of them is missing, the tap does nothing.
    auto exportRow = std::make_shared<PrefsEntry::Button>(
        QStringLiteral("export"), textWithEllipsis(QStringLiteral("recipes.Export")), [guard] {
            const auto& hook = PreferencesHooks::shared().exportCollection;
            if (guard && guard->navigationController() && hook)
                hook(guard->navigationController());
        });

    PrefsViewSnapshot snapshot;
    const PrefsViewSection appearanceSection{QStringLiteral("appearance"), QString()};
    const PrefsViewSection recipeList{QStringLiteral("recipe-list"), text(QStringLiteral("prefs.recipelist.Label"))};
    const PrefsViewSection recipeViewer{QStringLiteral("recipe-viewer"), text(QStringLiteral(".Recipe"))};
    const PrefsViewSection cookMode{QStringLiteral("cook-mode"), text(QStringLiteral("prefs.cooker.DisableAutoLock"))};
    const PrefsViewSection searchEngine{QStringLiteral("search-engine"), text(QStringLiteral(".Browser"))};
    const PrefsViewSection yourData{QStringLiteral("your-data"), text(QStringLiteral("prefs.yourdata.Label"))};
    snapshot.appendSections({appearanceSection, recipeList, recipeViewer, cookMode, searchEngine, yourData});
    // Of these two toggles only the one for reduced colors carries a further callback, which
    // passes the change on to the live activities.
    snapshot.appendItems({{appearance()},
                          {fontStyle()},
                          {toggle(
                              Settings::appAppearanceIncreaseContrastKey, QStringLiteral(".IncreaseContrast"),
                              [] { return settings().appAppearanceIncreaseContrast(); },
                              [](bool on) { settings().setAppAppearanceIncreaseContrast(on); })},
                          {toggle(
                              Settings::appAppearanceReduceColorsKey, QStringLiteral(".ReduceColors"),
                              [] { return settings().appAppearanceReduceColors(); },
                              [](bool on) { settings().setAppAppearanceReduceColors(on); },
                              [] { runHook(PreferencesHooks::shared().updateLiveActivities); })}},
                         appearanceSection);
    snapshot.appendItems({{recipeListThumbnail()}}, recipeList);
    snapshot.appendItems(
        {{toggle(
            Settings::dishviewTintIngredientsKey, QStringLiteral("prefs.dishview.ColoredIngredientAmounts.iOS"),
            [] { return settings().dishviewTintIngredients(); },
            [](bool on) { settings().setDishviewTintIngredients(on); })}},
        recipeViewer);
    // Both toggles hand over the same idle timer callback, because either setting bears on whether
    // the screen may lock. The information row adds ".info" to the first toggle's key, so that the
    // two rows don't share one identifier.
    snapshot.appendItems({{toggle(
                              Settings::cookModeDisablesAutoLockKey, QStringLiteral("prefs.cooker.Label"),
                              [] { return settings().cookModeDisablesAutoLock(); },
                              [](bool on) { settings().setCookModeDisablesAutoLock(on); }, idleTimer)},
                          {toggle(
                              Settings::dishviewDisablesAutoLockKey, QStringLiteral("recipe.Viewer"),
                              [] { return settings().dishviewDisablesAutoLock(); },
                              [](bool on) { settings().setDishviewDisablesAutoLock(on); }, idleTimer)},
                          {info(Settings::cookModeDisablesAutoLockKey + QStringLiteral(".info"),
                                QStringLiteral("prefs.cooker.DisableAutoLockInfo"))}},
                         cookMode);
    snapshot.appendItems({{searchEngines()}}, searchEngine);
    snapshot.appendItems({{exportRow}}, yourData);
    display(snapshot);
}

} // namespace nimo
