/*
 * Makes settings rows out of localization keys, looking the title up once, at the moment the row
 * is made.
 */
#include "app/preferences/PrefsRows.h"

#include "framework/ui/Localized.h"

namespace nimo::PrefsRows {

QString text(const QString& key)
{
    return pantry::localized::text(key);
}

QString textWithEllipsis(const QString& key)
{
    return text(key) + text(QStringLiteral("..."));
}

std::shared_ptr<PrefsEntry::Toggle> toggle(const QString& id, const QString& titleKey, std::function<bool()> read,
                                           std::function<void(bool)> write, std::function<void()> after)
{
    return std::make_shared<PrefsEntry::Toggle>(
        id, text(titleKey), std::move(read), [write = std::move(write), after = std::move(after)](QWidget*, bool on) {
            // The value is stored first, so `after` can already read the new setting. An empty
            // `after` is skipped because calling an empty std::function throws.
            write(on);
            if (after)
                after();
        });
}

std::shared_ptr<PrefsEntry::Info> info(const QString& id, const QString& titleKey)
{
    return std::make_shared<PrefsEntry::Info>(id, text(titleKey));
}

} // namespace nimo::PrefsRows
