#pragma once

#include <QProcessEnvironment>
#include <QString>
#include <QStringList>
#include <optional>

namespace platform::WebEngine {

// What decides whether the web engine can start in a process.
struct StartConditions {
    bool runsAsRoot = false;
    QProcessEnvironment environment;
    // The program's command line.
    QStringList arguments;
    // Where the engine looks for its helper program when the environment names none.
    QStringList helperFolders;

    // This process's.
    static StartConditions current();
};

// Why the web engine cannot start, found before it is asked to: an engine that fails to start
// ends the whole process, saying only a line of its own. None when nothing stands in its way.
std::optional<QString> startProblem(const StartConditions& conditions = StartConditions::current());

// Adds the program's own flags to those the environment gives the engine; call it before the
// engine first starts.
void addProgramFlags();

} // namespace platform::WebEngine
