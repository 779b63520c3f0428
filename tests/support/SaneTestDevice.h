#pragma once

#include "tests/support/TempFolder.h"

#include <QByteArray>
#include <QFile>

namespace nimo::test {

enum class SaneTestDevice {
    // No backend installed: scanning is not offered.
    absent,
    // A backend installed whose scanner (an old USB flatbed) no machine of the tests has:
    // scanning is offered, but no scanner answers.
    none,
    // Small pages of the colour pattern, so that a scan takes moments.
    quick,
    // A byte at a time with a pause before each: a page that never ends within a test.
    stalling,
};

// A SANE configuration of our own, with or without the backends' "test" device; the sessions
// the program starts read it. False when the files cannot be written.
inline bool useSaneTestDevice(SaneTestDevice device)
{
    static TempFolder folder;
    qputenv("SANE_CONFIG_DIR", folder.path().toUtf8());
    QFile test(folder.file(QStringLiteral("test.conf")));
    QByteArray settings =
        "number_of_devices 1\ntest-picture \"Color pattern\"\ntl_x 0.0\ntl_y 0.0\nbr_x 20.0\nbr_y 30.0\n";
    if (device == SaneTestDevice::stalling)
        settings += "read-limit true\nread-limit-size 1\nread-delay true\nread-delay-duration 200000\n";
    if (!test.open(QIODevice::WriteOnly) || test.write(settings) != settings.size())
        return false;
    QFile dll(folder.file(QStringLiteral("dll.conf")));
    if (!dll.open(QIODevice::WriteOnly))
        return false;
    const char* backends = device == SaneTestDevice::absent ? ""
                           : device == SaneTestDevice::none ? "hp3500\n"
                                                            : "test\n";
    return dll.write(backends) >= 0;
}

inline bool useSaneTestDevice(bool present)
{
    return useSaneTestDevice(present ? SaneTestDevice::quick : SaneTestDevice::absent);
}

} // namespace nimo::test
