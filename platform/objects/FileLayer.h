#pragma once

// The database engine's file layer for a store's file, chosen by where the file is. The engine's
// write-ahead log keeps its shared index in a file beside the database, which every connection of
// every program maps into memory: the one index all programs on the file find and share. On a
// folder of another machine (a network mount, or a file system served by a program, which may
// stop answering) touching a mapped page whose server went away ends the process; there the
// engine's own "unix-excl" layer is used instead, which keeps the index in the process's memory,
// shared by its connections, and holds the file for the process: another program that opens it
// (a second of ours, or the engine's shell) is told that it is locked, and none shares it unseen.

#include <QString>

namespace platform::FileLayer {

// The layer every connection to the database file at the path names (for sqlite3_open_v2): none,
// the engine's default, on a folder of this machine's own disks; "unix-excl" on any other, a file
// system not known to keep its files on this machine being taken as one that may stop answering.
const char* forFile(const QString& databasePath);

} // namespace platform::FileLayer
