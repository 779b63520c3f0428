#pragma once

#include "platform/web/WebEngine.h"

#include <QByteArray>
#include <QString>
#include <unistd.h>

namespace nimo::test {

// Keeps test and benchmark programs off the user's own folders and on the offscreen display;
// the web engine refuses to start its sandbox as root.
inline void prepareQtEnvironment(const QString& home)
{
    qputenv("XDG_DATA_HOME", (home + "/data").toUtf8());
    qputenv("XDG_CONFIG_HOME", (home + "/config").toUtf8());
    qputenv("XDG_CACHE_HOME", (home + "/cache").toUtf8());
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    if (getuid() == 0 && qEnvironmentVariableIsEmpty("QTWEBENGINE_CHROMIUM_FLAGS"))
        qputenv("QTWEBENGINE_CHROMIUM_FLAGS", "--no-sandbox");
    platform::WebEngine::addProgramFlags();
}

} // namespace nimo::test
