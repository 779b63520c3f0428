/*
 * Fetches interface texts from the string tables of the main bundle by two routes. text() serves
 * the program's own language from a cache that lasts as long as the process, while inLanguage()
 * asks for one language's table on each call and falls back to text() when the bundle has no such
 * table. The named functions below only fix the key and pick the route: those that take a language
 * go through inLanguage(), the others through text().
 */
#include "framework/ui/Localized.h"

#include "platform/bundle/Bundle.h"

#include <QHash>
#include <QMutex>
#include <QStringList>

namespace pantry::localized {

namespace {

// One of the four languages the recipe texts know, else the program's own language.
QString knownLanguage(const QString& code)
{
    static const QStringList known = {QStringLiteral("en"), QStringLiteral("de"), QStringLiteral("it"),
                                      QStringLiteral("fr")};
    if (known.contains(code))
        return code;
    // Reached for an empty or unlisted code. With "es" asked for, tables for "en" and "fr", and
    // "fr" first among the preferred languages, the result is "fr". Codes are compared as whole
    // strings, so "de-AT" does not match "de".
    const QStringList available = platform::Bundle::main().languages();
    for (const QString& preferred : platform::Bundle::preferredLanguages()) {
        if (available.contains(preferred))
            return preferred;
    }
    return QStringLiteral("en");
}

} // namespace

QString inLanguage(const QString& key, const QString& language)
{
    const QString code = knownLanguage(language);
    const platform::Bundle& bundle = platform::Bundle::main();
    // knownLanguage() returns a listed code without looking at the bundle: "it" comes back even
    // when only "en" and "de" have tables. This check catches that case and sends the key to
    // text().
    if (bundle.languages().contains(code))
        return bundle.localizedString(key, QString(), QString(), code);
    return text(key);
}

QString text(const QString& key)
{
    // The lock is held across the bundle lookup too, so two threads asking for a new key cannot
    // both load it. QMutex is not recursive, so nothing called from that lookup may come back into
    // text().
    static QMutex mutex;
    static QHash<QString, QString> loaded;
    QMutexLocker lock(&mutex);
    const auto found = loaded.constFind(key);
    // The string is copied out before the lock is released. Entries are not dropped, so a change
    // of language while the program runs does not reach keys already asked for.
    if (found != loaded.constEnd())
        return *found;
    return *loaded.insert(key, platform::Bundle::main().localizedString(key));
}

QString OK()
{
    return text(QStringLiteral(".OK"));
}

QString Cancel()
{
    return text(QStringLiteral(".Cancel"));
}

QString Save()
{
    return text(QStringLiteral(".Save"));
}

QString DontSave()
{
    return text(QStringLiteral(".DontSave"));
}

QString convertToMetric()
{
    return text(QStringLiteral("recipe.ConvertToMetric"));
}

QString convertToUS()
{
    return text(QStringLiteral("recipe.ConvertToUS"));
}

QString adjustIngredients(const QString& language)
{
    return inLanguage(QStringLiteral("recipe.AdjustIngredients"), language);
}

QString us(const QString& language)
{
    return inLanguage(QStringLiteral("recipe.US"), language);
}

QString metric(const QString& language)
{
    return inLanguage(QStringLiteral("recipe.Metric"), language);
}

QString cookMode(const QString& language)
{
    return inLanguage(QStringLiteral("recipe.CookMode"), language);
}

QString addToGroceriesCompact(const QString& language)
{
    return inLanguage(QStringLiteral("recipe.AddToGroceriesCompact"), language);
}

QString prep(const QString& language)
{
    return inLanguage(QStringLiteral("recipe.Prep"), language);
}

QString cook(const QString& language)
{
    return inLanguage(QStringLiteral("recipe.Cook"), language);
}

QString total(const QString& language)
{
    return inLanguage(QStringLiteral("recipe.Total"), language);
}

QString source(const QString& language)
{
    return inLanguage(QStringLiteral("recipe.Source"), language);
}

QString servings(const QString& language)
{
    return inLanguage(QStringLiteral("recipe.Servings"), language);
}

QString ingredients(const QString& language)
{
    return inLanguage(QStringLiteral("recipe.Ingredients"), language);
}

QString instructions(const QString& language)
{
    return inLanguage(QStringLiteral("recipe.Instructions"), language);
}

QString notes(const QString& language)
{
    return inLanguage(QStringLiteral("recipe.Notes"), language);
}

QString nutrition(const QString& language)
{
    return inLanguage(QStringLiteral("recipe.Nutrition"), language);
}

} // namespace pantry::localized
