#pragma once

#include "tests/support/TempFolder.h"

#include <QByteArray>
#include <QFile>

namespace nimo::test {

// A SANE configuration of our own, with or without the backends' "test" device. SANE reads
// where its configuration lives once per process, so one folder serves every test; which
// backends to load it reads again each time. False when the files cannot be written.
inline bool useSaneTestDevice(bool present)
{
    static TempFolder folder;
    if (qgetenv("SANE_CONFIG_DIR") != folder.path().toUtf8()) {
        // Small pages of the colour pattern, so that a scan takes moments.
        QFile test(folder.file(QStringLiteral("test.conf")));
        if (!test.open(QIODevice::WriteOnly))
            return false;
        test.write("number_of_devices 1\ntest-picture \"Color pattern\"\ntl_x 0.0\ntl_y 0.0\nbr_x 20.0\nbr_y 30.0\n");
        qputenv("SANE_CONFIG_DIR", folder.path().toUtf8());
    }
    QFile dll(folder.file(QStringLiteral("dll.conf")));
    if (!dll.open(QIODevice::WriteOnly))
        return false;
    return dll.write(present ? "test\n" : "") >= 0;
}

} // namespace nimo::test
