#pragma once

#include "tests/support/TempFolder.h"

#include <QByteArray>
#include <QFile>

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

} // namespace nimo::test
