#pragma once

#include "tests/support/TempFolder.h"

#include <QCoreApplication>
#include <QFile>
#include <QProcess>
#include <QString>
#include <gtest/gtest.h>

namespace nimo::test {

// The offscreen screen as the configuration of the offscreen display describes it.
struct OffscreenScreen {
    QString name;
    QRect geometry;
};

// Runs the tests of this very program that the filter names in a child program drawn on
// offscreen screens of its own at the scale (both are read once, when an application starts).
// The child finds the variable set to the value, which tells it apart from its parent.
inline void runOnScreens(const QList<OffscreenScreen>& screens, double scale, const QString& filter,
                         const char* variable, const QString& value)
{
    const TempFolder folder;
    QString described;
    for (const OffscreenScreen& screen : screens)
        described += QStringLiteral(R"(%1{"name": "%2", "x": %3, "y": %4, "width": %5, "height": %6,)"
                                    R"( "logicalDpi": 96, "logicalBaseDpi": 96, "dpr": 1})")
                         .arg(described.isEmpty() ? QString() : QStringLiteral(", "), screen.name)
                         .arg(screen.geometry.x())
                         .arg(screen.geometry.y())
                         .arg(screen.geometry.width())
                         .arg(screen.geometry.height());
    const QString configuration = folder.file(QStringLiteral("screens.json"));
    QFile file(configuration);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(QStringLiteral(R"({"screens": [%1]})").arg(described).toUtf8());
    file.close();
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen:configfile=") + configuration);
    environment.insert(QStringLiteral("QT_SCALE_FACTOR"), QString::number(scale));
    environment.remove(QStringLiteral("QT_SCREEN_SCALE_FACTORS"));
    environment.insert(QString::fromLatin1(variable), value);
    QProcess child;
    child.setProcessEnvironment(environment);
    child.setProcessChannelMode(QProcess::MergedChannels);
    child.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--gtest_filter=") + filter});
    ASSERT_TRUE(child.waitForFinished(10 * 60 * 1000));
    const QString output = QString::fromLocal8Bit(child.readAll());
    EXPECT_TRUE(child.exitStatus() == QProcess::NormalExit && child.exitCode() == 0) << output.toStdString();
    EXPECT_TRUE(output.contains(QStringLiteral("[  PASSED  ]"))) << output.toStdString();
    EXPECT_FALSE(output.contains(QStringLiteral("[  SKIPPED ]"))) << output.toStdString();
}

} // namespace nimo::test
