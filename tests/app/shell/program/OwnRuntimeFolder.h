#pragma once

#include "tests/support/TempFolder.h"
#include "tests/support/Wait.h"

#include <QByteArray>
#include <QFile>
#include <QProcess>
#include <QStringList>

namespace nimo::test {

// A runtime folder of the test's own, where the single program keeps its socket, set as the
// user's for as long as it lives.
class OwnRuntimeFolder {
public:
    OwnRuntimeFolder() : saved_(qgetenv("XDG_RUNTIME_DIR"))
    {
        QFile::setPermissions(folder_.path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        qputenv("XDG_RUNTIME_DIR", folder_.path().toLocal8Bit());
    }
    ~OwnRuntimeFolder() { qputenv("XDG_RUNTIME_DIR", saved_); }
    QString path() const { return folder_.path(); }

private:
    TempFolder folder_;
    QByteArray saved_;
};

// Starts the built program with the arguments in the runtime folder, where the running one
// listens; true when it handed them over and ended.
inline bool secondStart(const OwnRuntimeFolder& runtime, const QStringList& arguments)
{
    QProcess second;
    second.setProcessEnvironment(QProcessEnvironment::systemEnvironment());
    second.setWorkingDirectory(runtime.path());
    second.start(QStringLiteral(NIMO_PROGRAM), arguments);
    if (!second.waitForStarted())
        return false;
    // The first program answers on this thread, so the wait keeps its events running.
    waitFor([&] { return second.state() == QProcess::NotRunning; }, 20000);
    return second.state() == QProcess::NotRunning && second.exitStatus() == QProcess::NormalExit &&
           second.exitCode() == 0;
}

} // namespace nimo::test
