#include "platform/archive/ArchiveLimits.h"

#include <QStringList>

namespace platform {

std::optional<QString> safeRelativePath(const QString& entryName)
{
    QString name = entryName;
    name.replace(QLatin1Char('\\'), QLatin1Char('/'));
    if (name.startsWith(QLatin1Char('/')) || (name.size() >= 2 && name.at(1) == QLatin1Char(':')))
        return std::nullopt;
    for (const QChar c : name)
        if (c.category() == QChar::Other_Control)
            return std::nullopt;
    QStringList kept;
    for (const QString& part : name.split(QLatin1Char('/'))) {
        if (part.isEmpty() || part == QLatin1String("."))
            continue;
        if (part == QLatin1String(".."))
            return std::nullopt;
        kept << part;
    }
    if (kept.isEmpty())
        return std::nullopt;
    return kept.join(QLatin1Char('/'));
}

} // namespace platform
