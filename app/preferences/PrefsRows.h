#pragma once

#include "app/preferences/PrefsEntry.h"

#include <QString>
#include <functional>
#include <memory>

namespace nimo {

// Rows that the pages make the same way.
namespace PrefsRows {

// The localized text of a key.
QString text(const QString& key);
// The text of a key followed by the localized ellipsis, for rows that open a further step.
QString textWithEllipsis(const QString& key);

// A switch over a boolean of the shared settings; `after` runs once the value is stored.
std::shared_ptr<PrefsEntry::Toggle> toggle(const QString& id, const QString& titleKey, std::function<bool()> read,
                                           std::function<void(bool)> write, std::function<void()> after = {});
std::shared_ptr<PrefsEntry::Info> info(const QString& id, const QString& titleKey);

} // namespace PrefsRows

} // namespace nimo
