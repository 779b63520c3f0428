#pragma once
// Screen tests start every window as on a first launch: the section in front, the chosen
// entries and the sidebar's folded groups that an earlier test left in the defaults are dropped.
#include "platform/defaults/Defaults.h"

#include <QString>

namespace nimo::test {

inline void forgetWindowState()
{
    auto& defaults = platform::Defaults::standard();
    for (const QString& key : defaults.dictionaryRepresentation().keys())
        if (key.startsWith(QStringLiteral("state.")) || key.startsWith(QStringLiteral("source.")))
            defaults.remove(key);
}

} // namespace nimo::test
