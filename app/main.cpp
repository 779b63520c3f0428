// The nimo program: hands its arguments to a running one, or becomes it.
#include "app/Features.h"
#include "app/shell/Program.h"
#include "platform/log/Categories.h"
#include "platform/web/WebEngine.h"

#include <QApplication>
#include <cstdio>

int main(int argc, char** argv)
{
    platform::setDefaultLoggingRules();
    QApplication app(argc, argv);
    nimo::Program::nameApplication();
    const QStringList arguments = app.arguments().mid(1);
    if (const auto refusal = nimo::Program::refusal(arguments)) {
        std::fprintf(stderr, "nimo: %s\n", qPrintable(*refusal));
        return 2;
    }
    nimo::Program program;
    switch (program.claim(arguments)) {
    case nimo::Program::Start::handedOver:
        return 0;
    case nimo::Program::Start::busy:
        nimo::Program::tellBusy();
        return 3;
    case nimo::Program::Start::takesNothing:
        program.tellTakesNothing();
        return 3;
    case nimo::Program::Start::noLock:
        program.tellNoLock();
        return 4;
    case nimo::Program::Start::running:
        break;
    }
    // A web engine that fails to start ends the program with a line of its own: say why first.
    if (const auto problem = platform::WebEngine::startProblem()) {
        std::fprintf(stderr, "nimo: the web engine could not start: %s\n", qPrintable(*problem));
        return 1;
    }
    platform::WebEngine::addProgramFlags();
    nimo::installFeatures();
    program.start(arguments);
    const int status = app.exec();
    program.end();
    return status;
}
