#pragma once

// Checking the write-ahead log of a store file before the database engine opens it. The
// engine replays a log only up to its first frame that does not validate and deletes the
// log when the last connection closes, so committed saves behind a damaged frame, a damaged
// log header or a missing log would be lost without a trace.

#include <QString>

namespace platform::WriteAheadLog {

// What is wrong with the log of the database file at the path: committed saves it holds (or
// that the shared index says it held) that opening would not replay. Empty when the log is
// sound, absent after a clean close, or in use by another process, which keeps it itself.
QString damage(const QString& databasePath);

} // namespace platform::WriteAheadLog
