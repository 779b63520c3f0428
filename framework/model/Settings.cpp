/*
 * Reads and writes the user's choices in a Defaults store and tells observers about changes.
 * Getters convert whatever the store holds on every call and fall back to a default when the value
 * is missing or, for some keys, unusable; no value is cached here. Setters that announce a change
 * write the store first and then call notifyObservers, because handlers get no value and have to
 * read the setting again. shared() and replaceShared() work on one process-wide slot, while
 * observers belong to the instance they were added to and do not move to its replacement.
 */
#include "framework/model/Settings.h"

#include "framework/model/SharedDefaults.h"
#include "framework/model/Whitespace.h"
#include "platform/defaults/Defaults.h"
#include "platform/dispatch/Queue.h"

#include <QCoreApplication>
#include <QMutex>
#include <QObject>
#include <QPointer>
#include <cmath>
#include <limits>
#include <variant>

namespace pantry {

namespace {

// The slot behind shared() and replaceShared(). It stays empty until one of them fills it.
std::unique_ptr<Settings>& sharedInstance()
{
    static std::unique_ptr<Settings> instance;
    return instance;
}

// Tells whether a stored list element can serve as an hour or minute. A double counts when it has
// no fraction, so 8.0 passes and 8.5 does not; NaN fails the first comparison and infinity the
// second. The bound of 1e9 keeps an accepted double within the range of int, to which mealTime
// narrows it.
bool isInteger(const QVariant& value)
{
    switch (value.typeId()) {
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Long:
    case QMetaType::ULong:
    case QMetaType::Short:
    case QMetaType::UShort:
        return true;
    case QMetaType::Double: {
        const double number = value.toDouble();
        return std::trunc(number) == number && std::fabs(number) < 1e9;
    }
    default:
        return false;
    }
}

} // namespace

// One registration: a handler tied to the life of either a QObject or an object held by
// shared_ptr. Neither form keeps its owner alive between calls.
struct Settings::Observer {
    std::variant<QPointer<const QObject>, std::weak_ptr<const void>> object;
    std::function<void()> handler;

    // Runs the handler while holding the observer; false when the observer is gone.
    bool call() const
    {
        if (const auto* pointer = std::get_if<QPointer<const QObject>>(&object)) {
            if (pointer->isNull())
                return false;
            handler();
            return true;
        }
        // The lock holds a strong reference until the handler returns, so the owner cannot be
        // destroyed halfway through it, even if the handler drops the last other reference.
        const std::shared_ptr<const void> strong = std::get<std::weak_ptr<const void>>(object).lock();
        if (!strong)
            return false;
        handler();
        return true;
    }
};

std::optional<Settings::RecipeSort> Settings::recipeSort(qint64 rawValue)
{
    // The range is checked before the cast, since casting 0 or 4 would give a RecipeSort that
    // matches none of its names. A missing key read as 0 therefore gives none.
    if (rawValue < 1 || rawValue > 3)
        return std::nullopt;
    return RecipeSort(rawValue);
}

const QList<Settings::SearchEngine>& Settings::availableSearchEngines()
{
    // Order and titles both matter: searchUrl falls back to the first entry, and the title is the
    // text it compares with the stored choice, so a renamed engine is no longer found for users
    // who chose it. The last field is the name of the query parameter, which is not the same for
    // all engines.
    static const QList<SearchEngine> engines = {
        {QStringLiteral("Google"), QStringLiteral("www.google.com"), QStringLiteral("/search"), QStringLiteral("q")},
        {QStringLiteral("DuckDuckGo"), QStringLiteral("duckduckgo.com"), QStringLiteral("/"), QStringLiteral("q")},
        {QStringLiteral("Ecosia"), QStringLiteral("www.ecosia.org"), QStringLiteral("/search"), QStringLiteral("q")},
        {QStringLiteral("Yahoo"), QStringLiteral("search.yahoo.com"), QStringLiteral("/search"), QStringLiteral("p")},
        {QStringLiteral("Bing"), QStringLiteral("www.bing.com"), QStringLiteral("/search"), QStringLiteral("q")},
        {QStringLiteral("Kagi"), QStringLiteral("kagi.com"), QStringLiteral("/search"), QStringLiteral("q")},
    };
    return engines;
}

Settings& Settings::shared()
{
    // Makes threads that ask for the first time together agree on one instance. The lock covers
    // finding and creating it, not the later use of the returned reference.
    static QMutex mutex;
    QMutexLocker lock(&mutex);
    std::unique_ptr<Settings>& instance = sharedInstance();
    if (!instance)
        instance = std::make_unique<Settings>(NSUserDefaults::nimo());
    return *instance;
}

void Settings::replaceShared(std::unique_ptr<Settings> settings)
{
    // The previous instance is destroyed here, so references obtained from shared() before this
    // call must not be used afterwards. Passing null empties the slot, and the next shared()
    // builds a fresh instance over the app group's defaults.
    sharedInstance() = std::move(settings);
}

Settings::Settings(platform::Defaults& defaults) : defaults_(defaults)
{
}

Settings::~Settings() = default;

bool Settings::bool_(const QString& key, bool defaultValue) const
{
    return NSUserDefaults::boolForKey(defaults_, key, defaultValue);
}

void Settings::add(const QObject* observer, const QString& key, std::function<void()> handler)
{
    // A null or already destroyed observer is accepted, but its handler does not run: the first
    // notification for the key finds the pointer null and drops the entry.
    add(std::make_shared<Observer>(Observer{QPointer<const QObject>(observer), std::move(handler)}), key);
}

void Settings::add(std::weak_ptr<const void> observer, const QString& key, std::function<void()> handler)
{
    add(std::make_shared<Observer>(Observer{std::move(observer), std::move(handler)}), key);
}

void Settings::add(std::shared_ptr<Observer> observer, const QString& key)
{
    observers_[key].append(std::move(observer));
}

void Settings::notifyObservers(const QString& key)
{
    // Observers redraw screens: a value written off the main queue reaches them on it.
    if (QCoreApplication::instance() && !platform::Queue::main().isCurrent()) {
        // The queued work holds only a weak reference to alive_. A strong one would keep the flag
        // itself alive and the check would pass even after this object is gone. Handlers run later
        // than the write, so after two quick writes both rounds may read the second value.
        platform::Queue::main().async([alive = std::weak_ptr<const bool>(alive_), this, key] {
            if (alive.lock())
                notifyObservers(key);
        });
        return;
    }
    // A copy is walked, because a handler may call add for the same key and change the stored list
    // under the loop. Observers found gone are collected and removed by identity from the live
    // list afterwards; that list is looked up only then, since additions by handlers can also move
    // entries of the hash.
    const QList<std::shared_ptr<Observer>> current = observers_.value(key);
    QList<std::shared_ptr<Observer>> gone;
    for (const auto& observer : current) {
        if (!observer->call())
            gone << observer;
    }
    // Observers registered by a handler during the walk stay registered.
    QList<std::shared_ptr<Observer>>& list = observers_[key];
    list.removeIf([&gone](const std::shared_ptr<Observer>& observer) { return gone.contains(observer); });
}

qint64 Settings::integer(const QString& key) const
{
    // Gives 0 for a missing key, so callers that need to tell "missing" from a stored 0 must look
    // at the raw value instead.
    return NSUserDefaults::integerValue(defaults_.value(key));
}

std::optional<QString> Settings::string(const QString& key) const
{
    return NSUserDefaults::stringValue(defaults_.value(key));
}

// Compares with the effective value, default included. With nothing stored and a default of true,
// setting true writes nothing and the key stays absent; setting false stores it and runs the
// observers.
void Settings::setCompared(const QString& key, bool current, bool value)
{
    if (current == value)
        return;
    defaults_.set(key, value);
    notifyObservers(key);
}

Date::Time Settings::mealTime(const QString& key, Date::Time defaultTime) const
{
    // Expects a list such as [18, 30] for half past six in the evening. A value of another type,
    // one element that is not a whole number, or numbers that fromArray turns down make the whole
    // time fall back to the default; hour and minute are not repaired separately.
    const QVariant stored = defaults_.value(key);
    if (stored.typeId() != QMetaType::QVariantList)
        return defaultTime;
    QList<int> numbers;
    for (const QVariant& element : stored.toList()) {
        if (!isInteger(element))
            return defaultTime;
        numbers << int(NSUserDefaults::integerValue(element));
    }
    return Date::Time::fromArray(numbers).value_or(defaultTime);
}

void Settings::setMealTime(const QString& key, Date::Time value)
{
    // Hour first, then minute: mealTime passes the list to fromArray in this same order.
    defaults_.set(key, QVariantList{value.hour, value.minute});
}

bool Settings::iCloudSyncEnabled() const
{
    return bool_(iCloudSyncEnabledKey, true);
}

void Settings::setICloudSyncEnabled(bool value)
{
    setCompared(iCloudSyncEnabledKey, iCloudSyncEnabled(), value);
}

int Settings::iCloudContainer() const
{
    // A missing key reads as 0, which is Container::private_.
    return int(integer(iCloudContainerKey));
}

void Settings::setICloudContainer(int value)
{
    // Because a missing key also reads as 0, choosing the private container on a fresh store
    // writes nothing and notifies no one.
    if (integer(iCloudContainerKey) == value)
        return;
    defaults_.set(iCloudContainerKey, value);
    notifyObservers(iCloudContainerKey);
}

QString Settings::remindersList() const
{
    // The default replaces only a value that is missing or cannot be read as text. A stored empty
    // text is returned as it is.
    return string(remindersListKey).value_or(defaultRemindersList);
}

void Settings::setRemindersList(const QString& value)
{
    if (remindersList() == value)
        return;
    defaults_.set(remindersListKey, value);
    notifyObservers(remindersListKey);
}

QString Settings::calendar() const
{
    return string(calendarKey).value_or(defaultCalendar);
}

void Settings::setCalendar(const QString& value)
{
    if (calendar() == value)
        return;
    defaults_.set(calendarKey, value);
    notifyObservers(calendarKey);
}

QString Settings::calendarAccountServer() const
{
    return string(calendarAccountServerKey).value_or(QString());
}

void Settings::setCalendarAccountServer(const QString& value)
{
    if (calendarAccountServer() == value)
        return;
    defaults_.set(calendarAccountServerKey, value);
    notifyObservers(calendarAccountServerKey);
}

QString Settings::calendarAccountUser() const
{
    return string(calendarAccountUserKey).value_or(QString());
}

void Settings::setCalendarAccountUser(const QString& value)
{
    if (calendarAccountUser() == value)
        return;
    defaults_.set(calendarAccountUserKey, value);
    notifyObservers(calendarAccountUserKey);
}

Date::Time Settings::calendarBreakfast() const
{
    return mealTime(calendarBreakfastKey, Date::Time{8, 0});
}

void Settings::setCalendarBreakfast(Date::Time value)
{
    setMealTime(calendarBreakfastKey, value);
}

Date::Time Settings::calendarLunch() const
{
    return mealTime(calendarLunchKey, Date::Time{12, 0});
}

void Settings::setCalendarLunch(Date::Time value)
{
    setMealTime(calendarLunchKey, value);
}

Date::Time Settings::calendarDinner() const
{
    return mealTime(calendarDinnerKey, Date::Time{18, 0});
}

void Settings::setCalendarDinner(Date::Time value)
{
    setMealTime(calendarDinnerKey, value);
}

bool Settings::calendarDisplayInRecipeLists() const
{
    return bool_(calendarDisplayInRecipeListsKey, true);
}

void Settings::setCalendarDisplayInRecipeLists(bool value)
{
    // Written and announced without a comparison, so observers also run when the value stays the
    // same.
    defaults_.set(calendarDisplayInRecipeListsKey, value);
    notifyObservers(calendarDisplayInRecipeListsKey);
}

bool Settings::calendarDisplayInDishview() const
{
    return bool_(calendarDisplayInDishviewKey, true);
}

void Settings::setCalendarDisplayInDishview(bool value)
{
    defaults_.set(calendarDisplayInDishviewKey, value);
    notifyObservers(calendarDisplayInDishviewKey);
}

bool Settings::hasPreferredSearchEngine() const
{
    return string(searchEngineKey).has_value();
}

QString Settings::searchEngine() const
{
    return string(searchEngineKey).value_or(defaultSearchEngine);
}

void Settings::setSearchEngine(const QString& value)
{
    // Compared with the stored text, not with searchEngine(). Picking the default engine for the
    // first time is therefore written, and hasPreferredSearchEngine turns true although the engine
    // in use does not change.
    const std::optional<QString> stored = string(searchEngineKey);
    if (stored && *stored == value)
        return;
    defaults_.set(searchEngineKey, value);
    notifyObservers(searchEngineKey);
}

QUrl Settings::searchUrl(const std::optional<QString>& query) const
{
    const QString trimmed = Whitespace::trimmed(query.value_or(QString()));
    const QString title = searchEngine();
    const QList<SearchEngine>& engines = availableSearchEngines();
    // Covers a stored title that matches no engine in the list.
    SearchEngine engine = engines.first();
    for (const SearchEngine& candidate : engines) {
        if (candidate.title == title) {
            engine = candidate;
            break;
        }
    }
    // For an engine whose parameter is q, the query "mac & cheese" ends the address with
    // q=mac%20%26%20cheese; left bare, the "&" would cut the query short. A blank query, or an
    // address that fails strict parsing, leads to the engine's home page below.
    if (!trimmed.isEmpty()) {
        // Every character with a meaning in a query ("+", "&", "=", "#") is encoded, so the
        // engine receives the query as typed.
        const QByteArray address = "https://" + engine.url.toUtf8() + engine.path.toUtf8() + '?' +
                                   QUrl::toPercentEncoding(engine.query) + '=' + QUrl::toPercentEncoding(trimmed);
        const QUrl url = QUrl::fromEncoded(address, QUrl::StrictMode);
        if (url.isValid())
            return url;
    }
    return QUrl(QStringLiteral("https://") + engine.url);
}

bool Settings::fullscreenCookMode() const
{
    return bool_(fullscreenCookModeKey, true);
}

void Settings::setFullscreenCookMode(bool value)
{
    setCompared(fullscreenCookModeKey, fullscreenCookMode(), value);
}

bool Settings::cookModeDisablesAutoLock() const
{
    return bool_(cookModeDisablesAutoLockKey, true);
}

void Settings::setCookModeDisablesAutoLock(bool value)
{
    setCompared(cookModeDisablesAutoLockKey, cookModeDisablesAutoLock(), value);
}

bool Settings::dishviewDisablesAutoLock() const
{
    return bool_(dishviewDisablesAutoLockKey, false);
}

void Settings::setDishviewDisablesAutoLock(bool value)
{
    setCompared(dishviewDisablesAutoLockKey, dishviewDisablesAutoLock(), value);
}

int Settings::appAppearance() const
{
    // Numbers outside the range move to its nearest end: 7 becomes 2 and -1 becomes 0. A missing
    // key gives 0.
    return int(qBound(qint64(0), integer(appAppearanceKey), qint64(2)));
}

void Settings::setAppAppearance(int value)
{
    defaults_.set(appAppearanceKey, value);
    notifyObservers(appAppearanceKey);
}

bool Settings::prefersLightAppearance() const
{
    // Tests the number before clamping and still agrees with appAppearance: 1 is dark, 2 and above
    // are light, 0 and below prefer neither.
    return integer(appAppearanceKey) > 1;
}

bool Settings::prefersDarkAppearance() const
{
    return integer(appAppearanceKey) == 1;
}

bool Settings::appAppearanceReduceColors() const
{
    // True by default only on tablets, and a desktop is never one.
    return bool_(appAppearanceReduceColorsKey, false);
}

void Settings::setAppAppearanceReduceColors(bool value)
{
    defaults_.set(appAppearanceReduceColorsKey, value);
    notifyObservers(appAppearanceReduceColorsKey);
}

bool Settings::appAppearanceIncreaseContrast() const
{
    return bool_(appAppearanceIncreaseContrastKey, false);
}

void Settings::setAppAppearanceIncreaseContrast(bool value)
{
    defaults_.set(appAppearanceIncreaseContrastKey, value);
    notifyObservers(appAppearanceIncreaseContrastKey);
}

UIFontDescriptorSystemDesign Settings::appAppearanceFontStyle() const
{
    // A missing key is passed on as none, so the conversion picks the design for it. It has to
    // understand the texts that settingsValue produces in the setter.
    return systemDesignFromSettingsValue(string(appAppearanceFontStyleKey));
}

void Settings::setAppAppearanceFontStyle(UIFontDescriptorSystemDesign value)
{
    defaults_.set(appAppearanceFontStyleKey, settingsValue(value));
    notifyObservers(appAppearanceFontStyleKey);
}

Appearance::ThumbnailPosition Settings::recipeListThumbnail() const
{
    const QVariant stored = defaults_.value(recipeListThumbnailKey);
    // Checked first because integerValue would turn a missing value into 0, which would then be
    // looked up as if it had been chosen.
    if (!stored.isValid())
        return Appearance::ThumbnailPosition::left;
    return Appearance::thumbnailPosition(NSUserDefaults::integerValue(stored))
        .value_or(Appearance::ThumbnailPosition::left);
}

void Settings::setRecipeListThumbnail(Appearance::ThumbnailPosition value)
{
    if (recipeListThumbnail() == value)
        return;
    defaults_.set(recipeListThumbnailKey, int(value));
    notifyObservers(recipeListThumbnailKey);
}

bool Settings::dishviewTintIngredients() const
{
    return bool_(dishviewTintIngredientsKey, false);
}

void Settings::setDishviewTintIngredients(bool value)
{
    setCompared(dishviewTintIngredientsKey, dishviewTintIngredients(), value);
}

double Settings::printFontSize() const
{
    const double size = NSUserDefaults::doubleValue(defaults_.value(printFontSizeKey));
    // Zero, negative numbers, NaN and unreadable text, which doubleValue turns into 0, all end as
    // 12 points.
    return size > 0 ? size : 12;
}

void Settings::setPrintFontSize(double value)
{
    defaults_.set(printFontSizeKey, value);
}

int Settings::sorting(const std::optional<QString>& context) const
{
    if (context == QStringLiteral("feeds"))
        return feedRecipesSorting();
    if (context == QStringLiteral("recipes"))
        return recipesSorting();
    return 1;
}

void Settings::setSorting(int value, const std::optional<QString>& context)
{
    // A value for any other context, or for none, is dropped, matching the fixed 1 that sorting()
    // returns there.
    if (context == QStringLiteral("feeds"))
        setFeedRecipesSorting(value);
    else if (context == QStringLiteral("recipes"))
        setRecipesSorting(value);
}

int Settings::recipesSorting() const
{
    const qint64 stored = integer(recipesSortingKey);
    // A missing key reads as 0 and becomes 1. Larger numbers pass through, capped so that the
    // narrowing to int cannot wrap.
    return stored < 2 ? 1 : int(qMin<qint64>(stored, std::numeric_limits<int>::max()));
}

void Settings::setRecipesSorting(int value)
{
    defaults_.set(recipesSortingKey, value);
}

int Settings::feedRecipesSorting() const
{
    const qint64 stored = integer(feedRecipesSortingKey);
    // The default here is 2 rather than 1, and it replaces only values below 1, so a stored 1 is
    // kept.
    return stored < 1 ? 2 : int(qMin<qint64>(stored, std::numeric_limits<int>::max()));
}

void Settings::setFeedRecipesSorting(int value)
{
    defaults_.set(feedRecipesSortingKey, value);
}

namespace {

// A web address the user may have typed: http or https with a host, else none.
std::optional<QUrl> webAddress(const std::optional<QString>& text)
{
    if (!text)
        return std::nullopt;
    const QUrl url(text->trimmed(), QUrl::StrictMode);
    // A host typed without a scheme parses as a path, leaving the host empty, so it is refused
    // like an address with a foreign scheme, and the callers use their default.
    if (!url.isValid() || url.host().isEmpty() || (url.scheme() != u"https" && url.scheme() != u"http"))
        return std::nullopt;
    return url;
}

} // namespace

QUrl Settings::helpAddress() const
{
    return webAddress(string(helpAddressKey)).value_or(QUrl(defaultHelpAddress));
}

void Settings::setHelpAddress(const QUrl& value)
{
    // Stored fully encoded so that the strict parsing in webAddress can read it back. The value is
    // not checked here; one that is no web address is stored but passed over by the getter.
    defaults_.set(helpAddressKey, value.toString(QUrl::FullyEncoded));
    notifyObservers(helpAddressKey);
}

QUrl Settings::reviewAddress() const
{
    return webAddress(string(reviewAddressKey)).value_or(QUrl(defaultReviewAddress));
}

void Settings::setReviewAddress(const QUrl& value)
{
    defaults_.set(reviewAddressKey, value.toString(QUrl::FullyEncoded));
    notifyObservers(reviewAddressKey);
}

} // namespace pantry
