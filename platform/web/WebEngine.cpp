#include "platform/web/WebEngine.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QLibraryInfo>
#include <unistd.h>

namespace platform::WebEngine {

namespace {

const QString helperName = QStringLiteral("QtWebEngineProcess");
const QString noSandbox = QStringLiteral("--no-sandbox");

bool isProgram(const QString& path)
{
    const QFileInfo info(path);
    return info.isFile() && info.isExecutable();
}

// The engine's sandbox can be switched off through its flags, through its own variable, or
// on the command line after --webEngineArgs.
bool sandboxSwitchedOff(const StartConditions& conditions)
{
    const QString disabled = conditions.environment.value(QStringLiteral("QTWEBENGINE_DISABLE_SANDBOX"));
    if (!disabled.isEmpty() && disabled != u"0")
        return true;
    if (conditions.environment.value(QStringLiteral("QTWEBENGINE_CHROMIUM_FLAGS"))
            .split(QLatin1Char(' '), Qt::SkipEmptyParts)
            .contains(noSandbox))
        return true;
    const qsizetype engineArguments = conditions.arguments.indexOf(QStringLiteral("--webEngineArgs"));
    return engineArguments >= 0 && conditions.arguments.mid(engineArguments + 1).contains(noSandbox);
}

} // namespace

StartConditions StartConditions::current()
{
    StartConditions conditions;
    conditions.runsAsRoot = ::geteuid() == 0;
    conditions.environment = QProcessEnvironment::systemEnvironment();
    conditions.arguments = QCoreApplication::arguments();
    conditions.helperFolders = {QLibraryInfo::path(QLibraryInfo::LibraryExecutablesPath),
                                QCoreApplication::applicationDirPath()};
    return conditions;
}

std::optional<QString> startProblem(const StartConditions& conditions)
{
    if (conditions.runsAsRoot && !sandboxSwitchedOff(conditions))
        return QStringLiteral("it does not run for the system administrator (root) with its sandbox on; start the "
                              "program as an ordinary user");
    const QString named = conditions.environment.value(QStringLiteral("QTWEBENGINEPROCESS_PATH"));
    if (!named.isEmpty())
        return isProgram(named) ? std::nullopt
                                : std::optional<QString>(QStringLiteral("its helper program %1 is missing").arg(named));
    for (const QString& folder : conditions.helperFolders)
        if (isProgram(folder + QLatin1Char('/') + helperName))
            return std::nullopt;
    return QStringLiteral("its helper program %1 is not installed").arg(helperName);
}

void addProgramFlags()
{
    // The engine keeps a second, unsandboxed launcher process for helpers that run without a
    // sandbox; the program starts none (its network and drawing run inside the program), so
    // the launcher would only hold memory.
    const QByteArray noUnsandboxedLauncher = "--no-unsandboxed-zygote";
    QByteArray flags = qgetenv("QTWEBENGINE_CHROMIUM_FLAGS");
    if (flags.split(' ').contains(noUnsandboxedLauncher))
        return;
    if (!flags.isEmpty())
        flags += ' ';
    qputenv("QTWEBENGINE_CHROMIUM_FLAGS", flags + noUnsandboxedLauncher);
}

} // namespace platform::WebEngine
