// Every test program starts here: the user's own folders are never touched, Qt draws
// offscreen, and an application object exists before any test runs.
#include "tests/support/QtEnvironment.h"
#include "tests/support/TempFolder.h"

#include <QApplication>
#include <gtest/gtest.h>

int main(int argc, char** argv)
{
    static nimo::test::TempFolder home;
    nimo::test::prepareQtEnvironment(home.path());
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("nimo-tests"));
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
