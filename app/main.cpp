// The nimo program: hands its arguments to a running one, or becomes it.
#include "app/scanner/Install.h"
#include "app/shell/Program.h"

#include <QApplication>

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("nimo"));
    QGuiApplication::setApplicationDisplayName(QStringLiteral("Nimo"));
    QGuiApplication::setDesktopFileName(QStringLiteral("nimo"));
    const QStringList arguments = app.arguments().mid(1);
    if (nimo::Program::handOver(arguments))
        return 0;
    nimo::installScanner();
    nimo::Program program;
    if (!program.start(arguments))
        return 0;
    return app.exec();
}
