#pragma once

#include <QString>

namespace platform {

// Lines for the system log: standard error, and the journal (through syslog) when the
// machine has one. Callers write their own fixed prefixes ("NIMO-ERROR: ").
namespace Log {
void info(const QString& line);
void error(const QString& line);
} // namespace Log

} // namespace platform
