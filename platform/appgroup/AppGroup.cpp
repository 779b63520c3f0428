#include "platform/appgroup/AppGroup.h"

#include <QDir>

namespace platform {

namespace {

QString xdgFolder(const char* variable, const QString& fallbackBelowHome)
{
    const QString set = qEnvironmentVariable(variable);
    if (!set.isEmpty() && QDir::isAbsolutePath(set))
        return QDir::cleanPath(set);
    return QDir::homePath() + QLatin1Char('/') + fallbackBelowHome;
}

QString ensured(const QString& path)
{
    return QDir().mkpath(path) ? path : QString();
}

} // namespace

QString Xdg::dataHome()
{
    return xdgFolder("XDG_DATA_HOME", QStringLiteral(".local/share"));
}
QString Xdg::configHome()
{
    return xdgFolder("XDG_CONFIG_HOME", QStringLiteral(".config"));
}
QString Xdg::cacheHome()
{
    return xdgFolder("XDG_CACHE_HOME", QStringLiteral(".cache"));
}

QString AppGroup::containerPath(const QString& groupId)
{
    if (groupId.isEmpty() || groupId.contains(QLatin1Char('/')) || groupId.startsWith(QLatin1Char('.')))
        return {};
    return ensured(Xdg::dataHome() + QLatin1Char('/') + groupId);
}

QString AppGroup::dataPath(const QString& groupId)
{
    const QString container = containerPath(groupId);
    return container.isEmpty() ? QString() : ensured(container + QStringLiteral("/Data"));
}

} // namespace platform
