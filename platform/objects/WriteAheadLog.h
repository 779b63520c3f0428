#pragma once

// Checking the write-ahead log of a store file before the database engine opens it, and
// giving back the room of saves that failed. The engine replays a log only up to its first
// frame that does not validate and deletes the log when the last connection closes, so
// committed saves behind a damaged frame, a damaged log header or a missing log would be lost
// without a trace.

#include <QString>
#include <optional>

namespace platform::WriteAheadLog {

// What is wrong with the log of the database file at the path: committed saves it holds (or
// that the shared index says it held) that opening would not replay. Empty when the log is
// sound, absent after a clean close, or in use by another process, which keeps it itself.
QString damage(const QString& databasePath);

// Cuts the log of the database file at the path after the last frame that the engine replays:
// what a save that failed wrote there (for lack of room, most often), which the engine keeps
// in the file until it starts the log over, and that only once every save in it is copied into
// the database file, which takes more room. Nothing is cut from a log that does not validate.
// The caller holds the log's write lock, so that no save is written meanwhile. False when
// nothing could be cut.
bool trim(const QString& databasePath);

// The number at that offset of the database file's first page as the log of the file at the path
// begins: its first frame, when that is the first page and of the log's current run (its salts);
// none when the log holds no such frame.
std::optional<quint32> firstPageNumberAtStart(const QString& databasePath, int offset);

} // namespace platform::WriteAheadLog
