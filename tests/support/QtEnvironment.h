#pragma once

#include "platform/web/WebEngine.h"

#include <QByteArray>
#include <QFile>
#include <QString>
#include <unistd.h>

namespace nimo::test {

// The offscreen display's own screen is 800x600, smaller than the desktops the program opens
// its first window on: unless a test asks for a screen of its own, it draws on a common
// desktop's screen.
inline void useDesktopSizedScreen(const QString& home)
{
    const QString configuration = home + "/screen.json";
    QFile file(configuration);
    if (!file.open(QIODevice::WriteOnly) ||
        file.write(R"({"screens": [{"name": "Screen", "x": 0, "y": 0, "width": 1920, "height": 1080,)"
                   R"( "logicalDpi": 96, "logicalBaseDpi": 96, "dpr": 1}]})") < 0)
        return;
    qputenv("QT_QPA_PLATFORM", ("offscreen:configfile=" + configuration).toUtf8());
}

// Keeps test and benchmark programs off the user's own folders and on the offscreen display;
// the web engine refuses to start its sandbox as root.
inline void prepareQtEnvironment(const QString& home)
{
    qputenv("XDG_DATA_HOME", (home + "/data").toUtf8());
    qputenv("XDG_CONFIG_HOME", (home + "/config").toUtf8());
    qputenv("XDG_CACHE_HOME", (home + "/cache").toUtf8());
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    if (qgetenv("QT_QPA_PLATFORM") == "offscreen")
        useDesktopSizedScreen(home);
    if (getuid() == 0 && qEnvironmentVariableIsEmpty("QTWEBENGINE_CHROMIUM_FLAGS"))
        qputenv("QTWEBENGINE_CHROMIUM_FLAGS", "--no-sandbox");
    platform::WebEngine::addProgramFlags();
}

} // namespace nimo::test
