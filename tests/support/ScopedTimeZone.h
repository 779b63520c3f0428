#pragma once

#include <QByteArray>
#include <QtGlobal>
#include <ctime>

namespace nimo::test {

// Runs a test in a time zone of its own (TZ), and puts the previous one back after.
class ScopedTimeZone {
public:
    explicit ScopedTimeZone(const char* zone) : saved_(qgetenv("TZ"))
    {
        qputenv("TZ", zone);
        tzset();
    }
    ~ScopedTimeZone()
    {
        if (saved_.isEmpty())
            qunsetenv("TZ");
        else
            qputenv("TZ", saved_);
        tzset();
    }
    ScopedTimeZone(const ScopedTimeZone&) = delete;
    ScopedTimeZone& operator=(const ScopedTimeZone&) = delete;

private:
    QByteArray saved_;
};

} // namespace nimo::test
